// Conversion of an image to another store type through the store's own row conversions.
#ifndef VIVI_TOOLS_CONVERT_H
#define VIVI_TOOLS_CONVERT_H

#include <vector>

#include "lib/image_types.h"
#include "vivi.h"

namespace vivi::tool {

// The palette a conversion into palette type `type` uses: the source's own palette when it has
// one that fits, a gray ramp (2, 16 or 256 levels) for gray sources, else black and white
// (type 0), the 16 basic colours (type 2) or a 6 x 6 x 6 colour cube with 40 grays (type 3).
std::vector<RGBQUAD> ConversionPalette(const PRuda& source, int type);

// Makes destination a copy of source in `type`, same size and resolution, row by row:
// GetGrayHorLine/PutGrayHorLine into gray types and from gray sources into palette types,
// Get24bitHorLine/Put24bitHorLine otherwise (the store picks the nearest palette entry and
// keeps the top bits of each channel). Where the working rows differ in width (three bytes a
// pixel up to 24 bits, six above), the extra bytes are made as the type wants them: 16-bit
// samples widened as value x 257, alpha opaque, the unused byte 0. The same type is a copy.
// Reports progress once a row. Returns 1, or 0 when cancelled or the store refuses.
int32_t ConvertImage(const PRuda& source, PRuda& destination, int type, ProgressCallback callback,
                     int32_t start, int32_t end);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_CONVERT_H

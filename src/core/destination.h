// How operations that produce a second image set it up: the destination is emptied and created
// afresh, and a palette passes from source to destination as a palette handle that is deleted
// once it has been handed over.
#ifndef VIVI_CORE_DESTINATION_H
#define VIVI_CORE_DESTINATION_H

#include "ruda/ruda.h"

namespace vivi {

// The geometry and header values a destination is created with.
struct DestinationShape {
    int type;
    int width;
    int height;
    int paletteColours;
    int dpmX;
    int dpmY;
    int memType;
};

// DeleteImage(1), then CreateImage with the shape, no palette and 0, 0. Nonzero when created.
int RecreateImage(PRuda& destination, const DestinationShape& shape);

// The shape of source itself (type, size, biClrUsed, resolution) with memory type 15.
DestinationShape ShapeOf(const PRuda& source);

// GetPalette(null) of source; when its type has a palette, SetPalette(handle, 1) on destination
// and DeleteObject of the handle. False when a palette type's palette could not be handed over
// (the store could not make the handle, or set no entry); true for types without a palette.
bool CopyPalette(const PRuda& source, PRuda& destination);

}  // namespace vivi

#endif  // VIVI_CORE_DESTINATION_H

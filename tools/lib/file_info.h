// What `vivi info` prints about a file, from its headers.
#ifndef VIVI_TOOLS_FILE_INFO_H
#define VIVI_TOOLS_FILE_INFO_H

#include <string>

#include "lib/formats.h"

namespace vivi::tool {

// The lines of `vivi info` (each ending in a newline) for a file read with headers only: format,
// type, size, bits, palette, resolution, pages, and the ICC profile, EXIF (with its orientation)
// and XMP the file carries.
std::string FileInfoText(const std::string& path, const Loaded& loaded);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FILE_INFO_H

// The text of `vivi info`.
#include "lib/file_info.h"

#include <cstdio>

namespace vivi::tool {
namespace {

// Pads the label to 13 columns so that the values line up. resize would also cut a longer label,
// so a label with its colon has to stay under 13 characters to keep a gap: "resolution:" has 11
// and gets two spaces.
std::string Line(const char* label, const std::string& text) {
    std::string line = label;
    line.resize(13, ' ');
    return line + text + "\n";
}

std::string Bytes(size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string FileInfoText(const std::string& path, const Loaded& loaded) {
    const int type = loaded.type;
    std::string text = Line("file:", path == "-" ? "standard input" : path);
    text += Line("format:", std::string(FormatName(loaded.format)) + " (" + loaded.details + ")");
    text += Line("type:", std::to_string(type) + " (" + TypeName(type) + ")");
    text += Line("size:",
                 std::to_string(loaded.width) + " x " + std::to_string(loaded.height) + " pixels");
    text += Line("bits:", std::to_string(TypeBits(type)) + " per pixel");
    text += Line("palette:",
                 IsPaletteType(type) ? std::to_string(loaded.paletteSize) + " colours" : "none");
    // One positive density is enough for the line, so the other may print as 0. An inch is 0.0254
    // m, so 2835 pixels per metre prints as 72.0 dpi.
    if (loaded.dpmX > 0 || loaded.dpmY > 0) {
        char dpi[64];
        std::snprintf(dpi, sizeof dpi, " (%.1f x %.1f dpi)", loaded.dpmX * 0.0254,
                      loaded.dpmY * 0.0254);
        text += Line("resolution:", std::to_string(loaded.dpmX) + " x " +
                                        std::to_string(loaded.dpmY) + " pixels per metre" + dpi);
    } else {
        text += Line("resolution:", "not given");
    }
    if (loaded.pages > 1) text += Line("pages:", std::to_string(loaded.pages));
    const Metadata& m = loaded.metadata;
    text += Line("icc:", m.icc.empty() ? "none" : Bytes(m.icc.size()));
    // The conditional covers the whole expression, so without EXIF the text is just "none".
    // Orientation 1 is EXIF's upright position, which needs no turning and gets no note.
    text +=
        Line("exif:", m.exif.empty() ? "none"
                                     : Bytes(m.exif.size()) + ", orientation " +
                                           std::to_string(loaded.orientation) +
                                           (loaded.orientation != 1 ? " (applied on load)" : ""));
    text += Line("xmp:", m.xmp.empty() ? "none" : Bytes(m.xmp.size()));
    return text;
}

}  // namespace vivi::tool

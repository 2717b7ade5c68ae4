// The PNG writer: the header facts of an image (PngLayout) and the file made from them and the
// image's rows (WritePngInStrips): libpng writes the chunks before the image data, png_deflate.h
// the image data on several threads.
#ifndef RUDA_IO_PNG_STREAM_H
#define RUDA_IO_PNG_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/codec.h"

namespace ruda_io {

// What goes into the PNG header chunks.
struct PngLayout {
    uint32_t width = 0, height = 0;
    int depth = 8;
    int colour = 0;                // PNG colour type
    std::vector<uint8_t> palette;  // R, G, B triples (palette images)
    bool sbit = false;             // sBIT with the bits below (5-5-5 and 5-6-5 sources)
    uint8_t sbitRed = 0, sbitGreen = 0, sbitBlue = 0;
    int dpmX = 0, dpmY = 0;              // pHYs per metre when both are positive
    const Metadata* metadata = nullptr;  // iCCP, eXIf, iTXt XMP; null: none
    int level = -1;                      // zlib level, -1 the default
    size_t rowBytes = 0;                 // bytes of a PNG row (no filter byte)
};

// Writes the whole file into sink, the image data filtered and deflated in strips on the
// library's threads, reporting rows through context.
void WritePngInStrips(const PngLayout& layout, const PRuda& image, Sink& sink,
                      const WriteContext& context);

}  // namespace ruda_io

#endif  // RUDA_IO_PNG_STREAM_H

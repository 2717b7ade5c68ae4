// The PNG writer in two parts: PngRows makes each row of an image in PNG form (png.cpp), and a
// PngStreamWriter turns the header facts and those rows into the file. The libpng writer
// (WritePngWithLibpng) is the one in use; another (several threads deflating strips) can take
// its place behind the same call.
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

// Row y in PNG form (rowBytes bytes), rows asked for in order from 0.
class PngRows {
  public:
    virtual ~PngRows() = default;
    virtual const uint8_t* Row(uint32_t y) = 0;
};

// Writes the whole file into sink, reporting rows through context.
void WritePngWithLibpng(const PngLayout& layout, PngRows& rows, Sink& sink,
                        const WriteContext& context);

}  // namespace ruda_io

#endif  // RUDA_IO_PNG_STREAM_H

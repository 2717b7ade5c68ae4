// The image data of a PNG file (its IDAT chunks) filtered and compressed on several threads.
//
// The rows are cut into strips. Each strip is filtered and deflated by one thread on its own
// zlib stream, primed with the last 32 KiB of the filtered bytes before it (the data a single
// stream would have in its window there, so the strips compress almost as well as one stream),
// and ended with a full flush so that the raw deflate streams, joined in order, are one valid
// deflate stream. The Adler-32 checksums of the strips are combined into the zlib trailer. The
// strips are written as they finish, in order, so the memory held is a few strips' worth, never
// the whole image. With one thread the same strips are made one after another: the bytes of the
// file do not depend on the number of threads.
//
// Each strip is deflated with Z_RLE or Z_FILTERED, whichever codes a sample of the strip better
// (Z_RLE when within 3 %: it is much the cheaper), see ChooseStrategy.
//
// Row filters: kAdaptive chooses per row the filter whose output has the smallest sum of
// absolute values taken as signed bytes (the heuristic the PNG format's authors recommend and
// libpng uses); the fixed choices apply one filter to every row. Rows of palette images and of
// images under 8 bits a pixel are best left unfiltered (kNone), which the writer decides.
#ifndef VIVI_IO_PNG_DEFLATE_H
#define VIVI_IO_PNG_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vivi_io {

enum class PngFilter { kAdaptive, kNone, kSub, kUp, kAverage, kPaeth };

// The default zlib level. Measured on photographs and their turned copies (6000 x 4000 and
// 3000 x 2000, adaptive filters, Z_FILTERED): level 4 writes files as small as level 6 (7.99
// against 8.06 MB; Pillow's default 8.35 MB) in 0.41 of the time (0.72 against 1.74 s); levels
// 1 to 3 are faster still but 19 % larger (deflate's fast matcher ignores the strategy).
constexpr int kDefaultPngLevel = 4;

struct PngDeflateOptions {
    int level = kDefaultPngLevel;  // zlib level 0..9
    PngFilter filter = PngFilter::kAdaptive;
    int threads = 1;                      // 1 or more
    size_t stripBytes = size_t{1} << 19;  // raw bytes a strip holds, at least one row
    size_t chunkBytes = size_t{1} << 20;  // the most data an IDAT chunk carries
};

// Row y (0 = top) of the image in PNG's own sample layout, rowBytes bytes, without the filter
// byte. Called from several threads at once, for different rows; may be called more than once
// for a row (a strip filters the row before its first). Returns false to stop the write.
using PngRowFill = std::function<bool(int32_t y, uint8_t* row)>;

// Bytes of the file, in order. Returns false to stop the write.
using PngSink = std::function<bool(const uint8_t* data, size_t size)>;

// Writes the IDAT chunks of an image of height rows of rowBytes bytes, bytesPerPixel bytes a
// pixel for the filters (1 for images under 8 bits a pixel), then the IEND chunk. progress, when
// given, is told the rows whose compressed data has been written so far, on the calling thread;
// it returns false to stop the write. false on a failure, with error saying what failed.
bool WritePngImageData(int32_t height, size_t rowBytes, int bytesPerPixel,
                       const PngDeflateOptions& options, const PngRowFill& fill,
                       const PngSink& sink, std::string* error,
                       const std::function<bool(int32_t rowsDone)>& progress = {});

}  // namespace vivi_io

#endif  // VIVI_IO_PNG_DEFLATE_H

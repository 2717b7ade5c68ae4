// Supersampled rotation of 24-bit colour (type 1) and 8-bit gray (type 5) images:
// Rotate24bitImageWithBKClr, Rotate24bitImage and RotateGrayImage.
//
// The whole source is turned about its centre by a whole number of degrees, counter-clockwise as
// displayed for a positive angle, into a destination just large enough to hold it. Each
// destination pixel is the mean, truncated, of an n x n grid of point samples, n being the grid
// factor (at most 256, so one channel's sum stays within 32 bits). A sample outside the source
// contributes the background colour (given as 0x00BBGGRR), the nearest edge pixel of the source,
// or the background gray level, by operation. Any other image type is refused. The source is
// only read. The destination is emptied and created afresh: type 1 or 5, no palette, resolution
// 0 (the source's is not carried over), memory type 15. A turn by a multiple of 360 degrees is a
// plain copy made by the store; every other angle, quarter and half turns included, takes the
// sampling path.
//
// The three operations are one template over the way a source pixel is read (GetPixelBGR or
// GetPixel) and over what a sample outside the source gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/destination.h"
#include "core/progress.h"
#include "core/row_kernels.h"
#include "core/scratch.h"
#include "supersample/supersample_geometry.h"
#include "vivi.h"

namespace vivi {
namespace {

using supersample::Box;
using supersample::DestinationBox;
using supersample::kRadiansPerDegree;
using supersample::SampleIndex;

// How a source pixel is read, and how many sums (bytes) a destination pixel has.
struct ColourPixels {
    static constexpr int kImageType = 1;
    static constexpr uint32_t kChannels = 3;  // blue, green, red: bits 0-7, 8-15, 16-23
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixelBGR(x, y); }
};

struct GrayPixels {
    static constexpr int kImageType = 5;
    static constexpr uint32_t kChannels = 1;  // the gray level, added whole
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixel(x, y, nullptr); }
};

// What a sample outside the source contributes.
enum class Outside {
    kBackground,   // the caller's colour or gray level
    kNearestEdge,  // the source pixel at the sample's column and row limited to the source
};

// The source pixel read last and its value. Neighbouring samples of a sub-row mostly fall on the
// same source pixel when n > 1, so this saves most calls into the store. It is primed with pixel
// (0, 0) before the first row.
template <class Pixels>
class LastReadPixel {
  public:
    LastReadPixel(const PRuda& image, int width, int height) : image_(image) {
        if (width > 0 && height > 0) value_ = Pixels::Read(image_, 0, 0);
    }

    uint32_t At(int x, int y) {
        if (x != x_ || y != y_) {
            value_ = Pixels::Read(image_, x, y);
            x_ = x;
            y_ = y;
        }
        return value_;
    }

  private:
    const PRuda& image_;
    int x_ = 0;
    int y_ = 0;
    uint32_t value_ = 0;
};

// One sub-row of samples across the whole destination row: n samples per destination pixel,
// the position advancing by (dx, dy) after every sample. The position is carried across pixel
// boundaries and never recomputed: the drift of these additions is part of the result.
template <class Pixels, Outside kOutside>
struct SubRowSampler {
    LastReadPixel<Pixels>& pixels;
    int64_t width;   // source
    int64_t height;  // source
    int64_t cx;
    int64_t cy;
    uint32_t background[3];  // per channel; unused for kNearestEdge

    void Run(uint32_t* sums, int64_t columns, int n, double sx, double sy, double dx,
             double dy) const {
        for (int64_t k = 0; k < columns; ++k) {
            uint32_t a0 = 0, a1 = 0, a2 = 0;
            uint32_t outside = 0;
            for (int i = 0; i < n; ++i) {
                int64_t ix = SampleIndex(sx) + cx;
                int64_t iy = SampleIndex(sy) + cy;
                sx += dx;
                sy += dy;
                if (kOutside == Outside::kNearestEdge) {
                    ix = std::min(std::max<int64_t>(ix, 0), width - 1);
                    iy = std::min(std::max<int64_t>(iy, 0), height - 1);
                } else if (static_cast<uint64_t>(ix) >= static_cast<uint64_t>(width) ||
                           static_cast<uint64_t>(iy) >= static_cast<uint64_t>(height)) {
                    ++outside;
                    continue;
                }
                const uint32_t v = pixels.At(static_cast<int>(ix), static_cast<int>(iy));
                if (Pixels::kChannels == 3) {
                    a0 += v & 0xFF;
                    a1 += (v >> 8) & 0xFF;
                    a2 += (v >> 16) & 0xFF;
                } else {
                    a0 += v;
                }
            }
            uint32_t* sum = sums + k * Pixels::kChannels;
            if (kOutside == Outside::kBackground) {
                a0 += outside * background[0];
                a1 += outside * background[1];
                a2 += outside * background[2];
            }
            sum[0] += a0;
            if (Pixels::kChannels == 3) {
                sum[1] += a1;
                sum[2] += a2;
            }
        }
    }
};

// background: the bytes a sample outside the source adds, in destination byte order (blue,
// green, red for colour; the gray level first for gray).
template <class Pixels, Outside kOutside>
int32_t RotateSupersampled(PRuda* source, PRuda* destination, int32_t angle, int32_t gridFactor,
                           const uint8_t (&background)[3], ProgressCallback callback, int32_t start,
                           int32_t end) {
    if (!source || !destination || source == destination) return 0;
    if (source->GetImageType() != Pixels::kImageType) return 0;

    // A whole number of full turns (the remainder truncates, so -360 and 720 count) is a copy.
    if (angle % 360 == 0) {
        destination->DeleteImage(1);
        return destination->GenerateImage(source, 15, 0, 0);
    }

    // No samples to average: refused before the destination is touched.
    if (gridFactor <= 0) return 0;
    const int n = std::min(gridFactor, 256);

    const int w = source->GetImageWidth();
    const int h = source->GetImageHeight();
    const double theta = angle * kRadiansPerDegree;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const int64_t cx = (static_cast<int64_t>(w) + 1) / 2;
    const int64_t cy = (static_cast<int64_t>(h) + 1) / 2;

    const Box box = DestinationBox(w, h, s, c);
    if (box.width() > std::numeric_limits<int>::max() ||
        box.height() > std::numeric_limits<int>::max()) {
        destination->DeleteImage(1);  // as for a failed creation: emptied, 0
        return 0;
    }
    const int columns = static_cast<int>(box.width());
    const int rows = static_cast<int>(box.height());

    const DestinationShape shape{Pixels::kImageType, columns, rows, 0, 0, 0, 15};
    if (!RecreateImage(*destination, shape)) return 0;

    // One sum per byte of a destination row. After the in-place division the buffer's first
    // bytes are the finished row, which the whole-row PutHorLine reads GetLineBytes() of: the
    // buffer is never shorter than that.
    const uint64_t count = static_cast<uint64_t>(columns) * Pixels::kChannels;
    const int lineBytes = destination->GetLineBytes();
    if (count > std::numeric_limits<uint32_t>::max() || lineBytes < 0) return 0;
    const size_t words =
        std::max<size_t>(static_cast<size_t>(count), (static_cast<size_t>(lineBytes) + 3) / 4);
    Scratch<uint32_t> sums;
    if (!sums.Allocate(words)) return 0;
    uint8_t* const row = reinterpret_cast<uint8_t*>(sums.get());

    LastReadPixel<Pixels> pixels(*source, w, h);
    const SubRowSampler<Pixels, kOutside> sampler{
        pixels, w, h, cx, cy, {background[0], background[1], background[2]}};

    const double x0 = 0.5 / n + static_cast<double>(box.minX);
    const double dx = c / n;
    const double dy = s / n;
    const uint32_t divisor = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);

    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const double yy = static_cast<double>(box.minY + r);
        sums.Zero();
        for (int j = 0; j < n; ++j) {
            const double ys = (j + 0.5) / n + yy;
            const double sx = x0 * c - ys * s;
            const double sy = ys * c + x0 * s;
            sampler.Run(sums.get(), columns, n, sx, sy, dx, dy);
        }
        // Truncating division, narrowing the row in place to its first count bytes.
        DivideRowToBytes(row, sums.get(), static_cast<uint32_t>(count), divisor);
        if (static_cast<uint64_t>(lineBytes) > count) {
            // The row's padding: clear what is left of the last sums.
            std::memset(row + count, 0, static_cast<size_t>(lineBytes - count));
        }
        destination->PutHorLine(r, row);
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL Rotate24bitImageWithBKClr(PRuda* source, PRuda* destination,
                                                                int32_t angle, int32_t gridFactor,
                                                                uint32_t background,
                                                                ProgressCallback callback,
                                                                int32_t start, int32_t end) {
    using namespace vivi;
    // 0x00BBGGRR: blue is the first byte of a pixel, red the third; bits 24-31 are ignored.
    const uint8_t bgr[3] = {static_cast<uint8_t>(background >> 16),
                            static_cast<uint8_t>(background >> 8),
                            static_cast<uint8_t>(background)};
    return RotateSupersampled<ColourPixels, Outside::kBackground>(
        source, destination, angle, gridFactor, bgr, callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL Rotate24bitImage(PRuda* source, PRuda* destination,
                                                       int32_t angle, int32_t gridFactor,
                                                       ProgressCallback callback, int32_t start,
                                                       int32_t end) {
    using namespace vivi;
    const uint8_t none[3] = {0, 0, 0};
    return RotateSupersampled<ColourPixels, Outside::kNearestEdge>(
        source, destination, angle, gridFactor, none, callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL RotateGrayImage(PRuda* source, PRuda* destination,
                                                      int32_t angle, int32_t gridFactor,
                                                      int32_t backgroundGray,
                                                      ProgressCallback callback, int32_t start,
                                                      int32_t end) {
    using namespace vivi;
    const uint8_t gray[3] = {static_cast<uint8_t>(backgroundGray & 0xFF), 0, 0};
    return RotateSupersampled<GrayPixels, Outside::kBackground>(
        source, destination, angle, gridFactor, gray, callback, start, end);
}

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

#include "common/scratch.h"
#include "core/destination.h"
#include "core/progress.h"
#include "core/row_kernels.h"
#include "supersample/supersample_geometry.h"
#include "vivi.h"

#if defined(_MSC_VER)
#define VIVI_NOINLINE __declspec(noinline)
#else
#define VIVI_NOINLINE __attribute__((noinline))
#endif

namespace vivi {
namespace {

using supersample::Box;
using supersample::DestinationBox;
using supersample::kRadiansPerDegree;
using supersample::SampleIndex;

// How a source pixel is read and summed. Within one sub-row a destination pixel gets n <= 256
// samples, so each channel's part of it is at most 256 x 255 = 65280: the channels of a sample
// are spread into 16-bit lanes of one 64-bit word and summed with one addition per sample.
struct ColourPixels {
    static constexpr int kImageType = ruda::kBgr24;
    static constexpr uint32_t kChannels = 3;
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixelBGR(x, y); }
    // Bits 0-7 (blue), 8-15 (green) and 16-23 (red) to lanes 0, 1 and 2; bits 24-31 dropped.
    static uint64_t Spread(uint32_t v) {
        return (v & 0xFFu) | static_cast<uint64_t>(v & 0xFF00u) << 8 |
               static_cast<uint64_t>(v & 0xFF0000u) << 16;
    }
    static void AddTo(uint32_t* sum, uint64_t lanes) {
        sum[0] += static_cast<uint32_t>(lanes & 0xFFFF);
        sum[1] += static_cast<uint32_t>(lanes >> 16 & 0xFFFF);
        sum[2] += static_cast<uint32_t>(lanes >> 32 & 0xFFFF);
    }
};

struct GrayPixels {
    static constexpr int kImageType = ruda::kGray8;
    static constexpr uint32_t kChannels = 1;
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixel(x, y, nullptr); }
    static uint64_t Spread(uint32_t v) { return v; }  // the gray level, added whole
    static void AddTo(uint32_t* sum, uint64_t total) { sum[0] += static_cast<uint32_t>(total); }
};

// What a sample outside the source contributes.
enum class Outside {
    kBackground,   // the caller's colour or gray level
    kNearestEdge,  // the source pixel at the sample's column and row limited to the source
};

// A source position as one key, column in the low half and row in the high half, so that the
// last-read test is a single comparison. Positions inside the source are never negative, so no
// key of one equals kOutsideKey.
inline uint64_t PositionKey(int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) | static_cast<uint64_t>(y) << 32;
}
constexpr uint64_t kOutsideKey = ~uint64_t{0};

// The source as the sampler sees it: its size and the centred frame's origin.
struct SourceFrame {
    int64_t width;
    int64_t height;
    int64_t cx;
    int64_t cy;
};

// The running sample position along one sub-row and its step per sample.
struct SamplePath {
    double sx;
    double sy;
    double dx;
    double dy;
};

// The source positions of the next count samples of a sub-row, as keys, advancing the path by
// one step per sample. The position is carried across destination pixels and never recomputed:
// the drift of these additions is part of the result. Kept out of line, away from the store
// calls, so that the running position stays in registers.
template <Outside kOutside>
VIVI_NOINLINE void LocateSamples(uint64_t* keys, size_t count, SamplePath& path,
                                 const SourceFrame& source) {
    double sx = path.sx;
    double sy = path.sy;
    const double dx = path.dx;
    const double dy = path.dy;
    for (size_t m = 0; m < count; ++m) {
        int64_t ix = SampleIndex(sx) + source.cx;
        int64_t iy = SampleIndex(sy) + source.cy;
        sx += dx;
        sy += dy;
        if (kOutside == Outside::kNearestEdge) {
            ix = std::min(std::max<int64_t>(ix, 0), source.width - 1);
            iy = std::min(std::max<int64_t>(iy, 0), source.height - 1);
            keys[m] = PositionKey(ix, iy);
        } else {
            const bool inside = static_cast<uint64_t>(ix) < static_cast<uint64_t>(source.width) &&
                                static_cast<uint64_t>(iy) < static_cast<uint64_t>(source.height);
            keys[m] = inside ? PositionKey(ix, iy) : kOutsideKey;
        }
    }
    path.sx = sx;
    path.sy = sy;
}

// Adds sub-rows of samples, n per destination pixel, into a row of sums. The samples of a chunk
// of pixels are located first, then read and summed. A sample reads the store only when it
// falls on another source pixel than the sample read before it (the last-read pixel, kept for
// the whole call): for n > 1 neighbouring samples mostly share a pixel.
template <class Pixels, Outside kOutside>
class SubRowSampler {
  public:
    // background: the value a sample outside the source adds, spread like a pixel.
    SubRowSampler(const PRuda& image, const SourceFrame& source, uint64_t background)
        : image_(image), source_(source), background_(background) {}

    bool Allocate(int n) {
        n_ = n;
        chunkPixels_ = std::max(1, kChunkSamples / n);
        return keys_.Allocate(static_cast<size_t>(chunkPixels_) * static_cast<size_t>(n));
    }

    // The last-read pixel starts as pixel (0, 0), read once.
    void Prime() {
        if (source_.width > 0 && source_.height > 0) {
            lastValue_ = Pixels::Spread(Pixels::Read(image_, 0, 0));
        }
    }

    void Run(uint32_t* sums, int64_t columns, SamplePath path) {
        const int n = n_;
        const uint64_t background = background_;
        uint64_t lastKey = lastKey_;
        uint64_t lastValue = lastValue_;
        for (int64_t first = 0; first < columns; first += chunkPixels_) {
            const int64_t pixels = std::min<int64_t>(chunkPixels_, columns - first);
            LocateSamples<kOutside>(keys_.get(), static_cast<size_t>(pixels * n), path, source_);
            const uint64_t* key = keys_.get();
            uint32_t* sum = sums + first * Pixels::kChannels;
            for (int64_t k = 0; k < pixels; ++k, sum += Pixels::kChannels) {
                uint64_t total = 0;
                for (const uint64_t* end = key + n; key != end; ++key) {
                    if (kOutside == Outside::kBackground && *key == kOutsideKey) {
                        total += background;
                        continue;
                    }
                    if (*key != lastKey) {
                        lastKey = *key;
                        lastValue = Pixels::Spread(
                            Pixels::Read(image_, static_cast<int>(lastKey & 0xFFFFFFFFu),
                                         static_cast<int>(lastKey >> 32)));
                    }
                    total += lastValue;
                }
                Pixels::AddTo(sum, total);
            }
        }
        lastKey_ = lastKey;
        lastValue_ = lastValue;
    }

  private:
    static constexpr int kChunkSamples = 2048;

    const PRuda& image_;
    SourceFrame source_;
    uint64_t background_;
    int n_ = 1;
    int chunkPixels_ = 1;
    uint64_t lastKey_ = PositionKey(0, 0);
    uint64_t lastValue_ = 0;
    Scratch<uint64_t> keys_;
};

template <class Pixels, Outside kOutside>
int32_t RotateSupersampled(PRuda* source, PRuda* destination, int32_t angle, int32_t gridFactor,
                           uint64_t background, ProgressCallback callback, int32_t start,
                           int32_t end) {
    if (!source || !destination || source == destination) return 0;
    if (source->GetImageType() != Pixels::kImageType) return 0;

    // A whole number of full turns (the remainder truncates, so -360 and 720 count) is a copy.
    if (angle % 360 == 0) {
        destination->DeleteImage(1);
        return destination->GenerateImage(source, ruda::kMemDefault, 0, 0);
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
    // bytes are the finished row, which the whole-row PutHorLine may read GetLineBytes() of: the
    // buffer is never shorter than that.
    const uint64_t count = static_cast<uint64_t>(columns) * Pixels::kChannels;
    const int lineBytes = destination->GetLineBytes();
    if (count > std::numeric_limits<uint32_t>::max() || lineBytes < 0) return 0;
    const size_t words =
        std::max<size_t>(static_cast<size_t>(count), (static_cast<size_t>(lineBytes) + 3) / 4);
    Scratch<uint32_t> sums;
    if (!sums.Allocate(words)) return 0;
    uint8_t* const row = reinterpret_cast<uint8_t*>(sums.get());

    SubRowSampler<Pixels, kOutside> sampler(*source, SourceFrame{w, h, cx, cy}, background);
    if (!sampler.Allocate(n)) return 0;
    sampler.Prime();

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
            sampler.Run(sums.get(), columns, SamplePath{x0 * c - ys * s, ys * c + x0 * s, dx, dy});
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
    const uint32_t bgr =
        (background >> 16 & 0xFFu) | (background & 0xFF00u) | (background & 0xFFu) << 16;
    return RotateSupersampled<ColourPixels, Outside::kBackground>(
        source, destination, angle, gridFactor, ColourPixels::Spread(bgr), callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL Rotate24bitImage(PRuda* source, PRuda* destination,
                                                       int32_t angle, int32_t gridFactor,
                                                       ProgressCallback callback, int32_t start,
                                                       int32_t end) {
    using namespace vivi;
    return RotateSupersampled<ColourPixels, Outside::kNearestEdge>(
        source, destination, angle, gridFactor, 0, callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL RotateGrayImage(PRuda* source, PRuda* destination,
                                                      int32_t angle, int32_t gridFactor,
                                                      int32_t backgroundGray,
                                                      ProgressCallback callback, int32_t start,
                                                      int32_t end) {
    using namespace vivi;
    const uint32_t gray = static_cast<uint32_t>(backgroundGray) & 0xFFu;  // bits 0-7 only
    return RotateSupersampled<GrayPixels, Outside::kBackground>(
        source, destination, angle, gridFactor, gray, callback, start, end);
}

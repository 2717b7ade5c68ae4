#include "supersample/store_sampler.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/scratch.h"
#include "core/parallel.h"
#include "kernels/rescale_kernels.h"
#include "supersample/supersample_geometry.h"

#if defined(_MSC_VER)
#define VIVI_NOINLINE __declspec(noinline)
#else
#define VIVI_NOINLINE __attribute__((noinline))
#endif

namespace vivi {
namespace supersample {
namespace {

// How a source pixel is read and summed. Within one sub-row a destination pixel gets n <= 256
// samples, so each channel's part of it is at most 256 x 255 = 65280: the channels of a sample
// are spread into 16-bit fields of one 64-bit word and summed with one addition per sample.
struct ColourPixels {
    static constexpr int kImageType = ruda::kBgr24;
    static constexpr uint32_t kChannels = 3;
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixelBGR(x, y); }
    // Bits 0-7 (blue), 8-15 (green) and 16-23 (red) to fields 0, 1 and 2; bits 24-31 dropped.
    static uint64_t Spread(uint32_t v) {
        return (v & 0xFFu) | static_cast<uint64_t>(v & 0xFF00u) << 8 |
               static_cast<uint64_t>(v & 0xFF0000u) << 16;
    }
    static void AddTo(uint32_t* sum, uint64_t fields) {
        sum[0] += static_cast<uint32_t>(fields & 0xFFFF);
        sum[1] += static_cast<uint32_t>(fields >> 16 & 0xFFFF);
        sum[2] += static_cast<uint32_t>(fields >> 32 & 0xFFFF);
    }
};

struct GrayPixels {
    static constexpr int kImageType = ruda::kGray8;
    static constexpr uint32_t kChannels = 1;
    static uint32_t Read(const PRuda& image, int x, int y) { return image.GetPixel(x, y, nullptr); }
    static uint64_t Spread(uint32_t v) { return v; }  // the gray level, added whole
    static void AddTo(uint32_t* sum, uint64_t total) { sum[0] += static_cast<uint32_t>(total); }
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

// Every sample read through the store. background: B | G << 8 | R << 16, or the gray level.
template <class Pixels, Outside kOutside>
int32_t SampleRows(const PRuda& source, RowWriter& destination, const Turn& turn,
                   uint32_t background, Progress& progress) {
    const int w = source.GetImageWidth();
    const int h = source.GetImageHeight();
    const int n = turn.n;
    // One sum per byte of a destination row. After the in-place division the buffer's first
    // bytes are the finished row, which is written with its padding, GetLineBytes() bytes: the
    // buffer is never shorter than that.
    const size_t words =
        std::max<size_t>(turn.count, (static_cast<size_t>(turn.lineBytes) + 3) / 4);
    // Sums and a sampler per lane. A sampler's last-read pixel only saves reads: each lane's
    // samples are the same whichever pixels it read before.
    int lanes = LanesFor(turn.rows);
    destination.Prepare(lanes, turn.rows);
    LaneScratch<uint32_t> sums;
    if (!sums.Allocate(lanes, words)) return 0;
    std::optional<SubRowSampler<Pixels, kOutside>> samplers[kMaxLanes];
    for (int lane = 0; lane < lanes; ++lane) {
        samplers[lane].emplace(
            source,
            SourceFrame{w, h, (static_cast<int64_t>(w) + 1) / 2, (static_cast<int64_t>(h) + 1) / 2},
            Pixels::Spread(background));
        if (!samplers[lane]->Allocate(n)) return 0;
        samplers[lane]->Prime();
    }

    const uint32_t divisor = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    return RunUnits(progress, turn.rows, lanes, [&](int lane, int32_t r) {
        uint32_t* const laneSums = sums.get(lane);
        uint8_t* const row = reinterpret_cast<uint8_t*>(laneSums);
        std::memset(laneSums, 0, words * sizeof(uint32_t));
        for (int j = 0; j < n; ++j) {
            SamplePath path{0, 0, turn.dx, turn.dy};
            ChainStart(turn, r, j, &path.sx, &path.sy);
            samplers[lane]->Run(laneSums, turn.columns, path);
        }
        // Truncating division, narrowing the row in place to its first count bytes.
        vivi_kernels::DivideRowToBytes(row, laneSums, turn.count, divisor);
        if (static_cast<uint32_t>(turn.lineBytes) > turn.count) {
            // The row's padding: clear what is left of the last sums.
            std::memset(row + turn.count, 0, static_cast<size_t>(turn.lineBytes) - turn.count);
        }
        destination.Put(r, row);
    });
}

}  // namespace

int32_t SampleThroughStore(const PRuda& source, RowWriter& destination, const Turn& turn,
                           const Sampling& sampling, Progress& progress) {
    const bool edge = sampling.outside == Outside::kNearestEdge;
    if (sampling.channels == 3) {
        return edge ? SampleRows<ColourPixels, Outside::kNearestEdge>(source, destination, turn, 0,
                                                                      progress)
                    : SampleRows<ColourPixels, Outside::kBackground>(source, destination, turn,
                                                                     sampling.background, progress);
    }
    return edge ? SampleRows<GrayPixels, Outside::kNearestEdge>(source, destination, turn, 0,
                                                                progress)
                : SampleRows<GrayPixels, Outside::kBackground>(source, destination, turn,
                                                               sampling.background, progress);
}

}  // namespace supersample
}  // namespace vivi

// Supersampled rotation of 24-bit colour (type 1) and 8-bit gray (type 5) images:
// Rotate24bitImageWithBKClr, Rotate24bitImage and RotateGrayImage.
//
// The whole source is turned about its centre by a whole number of degrees, counter-clockwise as
// displayed for a positive angle, into a destination just large enough to hold it. Each
// destination pixel is the mean, truncated, of an n x n grid of point samples, n being the grid
// factor (at most 256, so one channel's sum stays within 32 bits). A sample outside the source
// contributes the background colour (given as 0x00BBGGRR), the nearest edge pixel of the source,
// or the background gray level, by operation. Any other image type is refused. The source is
// only read. The destination ends as one created afresh: type 1 or 5, no palette, resolution 0
// (the source's is not carried over), memory type 15. One that already has that type, size and
// memory type keeps its block (the pages of a new block would fault in on every call): every
// finished row is written whole, padding as zeros, straight into its memory, and when a run ends
// early the rows it did not reach are cleared, as a new image would have them. A turn by a
// multiple of 360 degrees is a plain copy made by the store; every other angle, quarter and half
// turns included, takes the sampling path.
//
// The three operations are one template over the way a source pixel is read (GetPixelBGR or
// GetPixel) and over what a sample outside the source gives. The plain sampler reads every pixel
// through the store and is the reference; where the processor has SSE2 or AVX2 and the source's
// pixel memory may be addressed, a kernel reads that memory directly and runs the sub-rows' chains
// of additions side by side (supersample_kernels.h), with the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "common/simd.h"
#include "common/scratch.h"
#include "core/destination.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "kernels/rescale_kernels.h"
#include "supersample/supersample_geometry.h"
#include "supersample/supersample_kernels.h"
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

using supersample::Outside;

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

// Where finished rows go. Each row is handed over whole, its padding cleared, and copied into the
// destination's memory, padding included; the store's row call, which writes the pixels alone,
// is used only when that memory cannot be addressed (then the destination is a new image, whose
// padding is zero already). For a kept destination the rows written are remembered, so that
// those a cancelled or failed run did not reach can be cleared.
class RowWriter {
  public:
    RowWriter(PRuda& destination, bool kept) : destination_(destination), kept_(kept) {
        if (memory_.Open(destination)) rows_ = memory_.Rows();
    }

    // Whether the rows can be written: a kept destination's memory must be addressable.
    bool Ready() const { return !kept_ || rows_; }

    // Before a run on this many lanes over rows destination rows; lanes drops to 1 when the
    // record of rows written cannot be had for more.
    void Prepare(int& lanes, int32_t rows) {
        if (kept_ && !written_.Prepare(lanes, rows)) lanes = 1;
    }

    // Row y of the destination from bytes, which hold its stored length (padding zeroed).
    void Put(int32_t y, const uint8_t* bytes) {
        if (rows_) {
            std::memcpy(rows_.Row(y), bytes, static_cast<size_t>(rows_.lineBytes));
        } else {
            destination_.PutHorLine(y, bytes);
        }
        if (kept_) written_.Mark(y);
    }

    // After a run that did not finish: the rows of a kept destination that no lane wrote are
    // zeroed, stored bytes and padding alike.
    void ClearUnwritten() {
        if (!kept_) return;
        const int32_t height = rows_.height;
        for (int32_t y = 0; y < height;) {
            int32_t last = y;  // rows y .. last - 1 not written
            while (last < height && !written_.Done(last))
                ++last;
            ClearStoredRows(destination_, y, last - 1, 0);
            y = last + 1;
        }
    }

  private:
    PRuda& destination_;
    bool kept_;
    PixelMemory memory_;
    vivi_common::RowView rows_{};
    UnitsDone written_;
};

// What both samplers share: the turn, the destination's rows and the reporting.
struct Turn {
    int n;
    double c;
    double s;
    double x0;  // the first sample's column in the centred frame
    double dx;  // steps per sample along a sub-row
    double dy;
    int64_t minY;
    int columns;
    int rows;
    uint32_t count;  // bytes of pixels in a destination row
    int lineBytes;
};

// The start of sub-row j of destination row r: the position of its first sample.
inline void ChainStart(const Turn& turn, int r, int j, double* sx, double* sy) {
    const double yy = static_cast<double>(turn.minY + r);
    const double ys = (j + 0.5) / turn.n + yy;
    *sx = turn.x0 * turn.c - ys * turn.s;
    *sy = ys * turn.c + turn.x0 * turn.s;
}

// Every sample read through the store. background: B | G << 8 | R << 16, or the gray level.
template <class Pixels, Outside kOutside>
int32_t SampleThroughStore(const PRuda& source, RowWriter& destination, const Turn& turn,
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
    progress.Begin(static_cast<uint32_t>(turn.rows));
    const bool done = RunRows(turn.rows, lanes, progress, [&](int lane, int32_t r) {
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
    if (!done) return 0;
    progress.Finish();
    return 1;
}

// Whether the kernels may read the source's pixel memory: a kernel chosen, a source with pixels,
// memory that may be addressed and is revealed, a block with room before the first stored row
// for the kernels' word reads, and extents within the kernels' range. Opens memory on success.
bool KernelFits(const PRuda& source, const Turn& turn, const supersample::BandKernel& kernel,
                PixelMemory& memory) {
    using supersample::kMaxKernelExtent;
    if (!kernel.sample) return false;
    if (source.GetImageWidth() < 1 || source.GetImageHeight() < 1) return false;
    if (source.GetImageWidth() >= kMaxKernelExtent || source.GetImageHeight() >= kMaxKernelExtent ||
        turn.columns >= kMaxKernelExtent || turn.rows >= kMaxKernelExtent) {
        return false;
    }
    if (source.GetMemType() == ruda::kMemNoDirectAccess || source.GetZelOffset() < 3) return false;
    return memory.Open(source);
}

// The kernels over blocks of destination rows. A turned row walks across many source rows, so
// for whole pixels a block of rows is sampled in strips of columns, band after band: the source
// pixels under one strip of the block stay in the first-level cache while the block's rows, close
// together in the source, read them again. Every chain still takes its additions in order. The
// rows of a block are written and reported one by one, in order, once the block is done.
constexpr int kBandsPerBlock = 8;
constexpr int kMaxBlockRows = kBandsPerBlock * 4;  // bands hold at most four rows

template <class Pixels, Outside kOutside>
int32_t SampleInBands(const supersample::BandKernel& kernel, const PRuda& source,
                      const PixelMemory& memory, RowWriter& destination, const Turn& turn,
                      uint32_t background, Progress& progress) {
    using namespace supersample;
    const int n = turn.n;
    const bool whole = WholePixels(n, kernel.lanes);
    const int bandRows = BandRows(n, kernel.lanes);
    const int blockRows = whole ? kBandsPerBlock * bandRows : 1;
    const int32_t strip = whole ? 128 : turn.columns;
    // Row buffers: the finished bytes (and the row's padding, cleared) with 4 bytes to spare.
    // Blocks go out over the lanes whole, each lane with buffers of its own. They are not
    // cleared up front (that would be one pass over every lane's buffers on the calling thread):
    // every byte of a row is written, by the kernel or as padding, before the row is stored.
    const size_t rowBytes = std::max<size_t>(turn.count, static_cast<size_t>(turn.lineBytes)) + 4;
    int lanes = LanesFor((static_cast<int64_t>(turn.rows) + blockRows - 1) / blockRows);
    destination.Prepare(lanes, turn.rows);
    LaneScratch<uint8_t> rowMemory;
    if (!rowMemory.Allocate(lanes, rowBytes * static_cast<size_t>(blockRows))) return 0;
    LaneScratch<uint32_t> sums;  // single rows of sums: one per byte, one to spare
    if (!whole && !sums.Allocate(lanes, static_cast<size_t>(turn.count) + 1)) return 0;
    const size_t chainCount = static_cast<size_t>(blockRows) * static_cast<size_t>(n);
    LaneScratch<double> chains;
    if (!chains.Allocate(lanes, 2 * chainCount)) return 0;

    const int32_t width = source.GetImageWidth();
    const int32_t height = source.GetImageHeight();
    const SourceRows rows{memory.Rows().Row(0),
                          memory.Rows().lineBytes,
                          width,
                          height,
                          static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2),
                          static_cast<int32_t>((static_cast<int64_t>(height) + 1) / 2),
                          static_cast<int64_t>(height) * memory.Rows().lineBytes <=
                              std::numeric_limits<int32_t>::max()};
    const uint32_t divisor = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);

    progress.Begin(static_cast<uint32_t>(turn.rows));
    // A block is sampled at its first row; each of its rows is then written, and reported, in
    // turn (a grain of blockRows keeps a block on one lane).
    const bool done = RunRows(
        turn.rows, lanes, progress,
        [&](int lane, int32_t row) {
            uint8_t* rowsOut[kMaxBlockRows];
            for (int b = 0; b < blockRows; ++b)
                rowsOut[b] = rowMemory.get(lane) + rowBytes * static_cast<size_t>(b);
            const int r = row - row % blockRows;
            const int count = std::min(blockRows, turn.rows - r);
            if (row != r) {
                destination.Put(row, rowsOut[row - r]);
                return;
            }
            double* const chainX = chains.get(lane);
            double* const chainY = chains.get(lane) + chainCount;
            uint32_t* const laneSums = whole ? nullptr : sums.get(lane);
            for (int b = 0; b < count; ++b) {
                for (int j = 0; j < n; ++j)
                    ChainStart(turn, r + b, j, &chainX[b * n + j], &chainY[b * n + j]);
            }
            if (!whole) std::memset(laneSums, 0, (static_cast<size_t>(turn.count) + 1) * 4);
            for (int32_t first = 0; first < turn.columns; first += strip) {
                const int32_t end = std::min(turn.columns, first + strip);
                for (int b = 0; b < count; b += bandRows) {
                    const Band band{n,
                                    std::min(bandRows, count - b),
                                    first,
                                    end,
                                    turn.dx,
                                    turn.dy,
                                    chainX + b * n,
                                    chainY + b * n};
                    kernel.sample(rows, band, static_cast<int>(Pixels::kChannels), kOutside,
                                  background, BandOutput{rowsOut + b, laneSums});
                }
            }
            if (!whole) vivi_kernels::DivideRowToBytes(rowsOut[0], laneSums, turn.count, divisor);
            for (int b = 0; b < count; ++b) {
                // The kernel's spare byte, and the row's padding, are cleared.
                std::memset(rowsOut[b] + turn.count, 0, rowBytes - turn.count);
            }
            destination.Put(r, rowsOut[0]);
        },
        blockRows);
    if (!done) return 0;
    progress.Finish();
    return 1;
}

template <class Pixels, Outside kOutside>
int32_t RotateSupersampled(PRuda* source, PRuda* destination, int32_t angle, int32_t gridFactor,
                           uint32_t background, ProgressCallback callback, int32_t start,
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

    const Box box = DestinationBox(w, h, s, c);
    if (box.width() > std::numeric_limits<int>::max() ||
        box.height() > std::numeric_limits<int>::max()) {
        destination->DeleteImage(1);  // as for a failed creation: emptied, 0
        return 0;
    }
    const int columns = static_cast<int>(box.width());
    const int rows = static_cast<int>(box.height());

    const DestinationShape shape{Pixels::kImageType, columns, rows, 0, 0, 0, ruda::kMemDefault};
    const Prepared made = KeepOrRecreate(*destination, shape);
    if (made == Prepared::kFailed) return 0;
    std::optional<RowWriter> writer;
    writer.emplace(*destination, made == Prepared::kKept);
    if (!writer->Ready()) {  // a kept block that cannot be addressed: a new one instead
        writer.reset();
        if (!RecreateImage(*destination, shape)) return 0;
        writer.emplace(*destination, false);
    }

    const uint64_t count = static_cast<uint64_t>(columns) * Pixels::kChannels;
    const int lineBytes = destination->GetLineBytes();
    if (count > std::numeric_limits<uint32_t>::max() || lineBytes < 0) {
        writer->ClearUnwritten();
        return 0;
    }

    Turn turn{};
    turn.n = n;
    turn.c = c;
    turn.s = s;
    turn.x0 = 0.5 / n + static_cast<double>(box.minX);
    turn.dx = c / n;
    turn.dy = s / n;
    turn.minY = box.minY;
    turn.columns = columns;
    turn.rows = rows;
    turn.count = static_cast<uint32_t>(count);
    turn.lineBytes = lineBytes;

    Progress progress(callback, start, end);
    const supersample::BandKernel kernel = supersample::BandKernelFor();
    PixelMemory memory;
    const int32_t result =
        KernelFits(*source, turn, kernel, memory)
            ? SampleInBands<Pixels, kOutside>(kernel, *source, memory, *writer, turn, background,
                                              progress)
            : SampleThroughStore<Pixels, kOutside>(*source, *writer, turn, background, progress);
    if (!result) writer->ClearUnwritten();
    return result;
}

}  // namespace

namespace supersample {

BandKernel BandKernelFor() {
    switch (vivi_common::ActiveCpuPath()) {
        case vivi_common::CpuPath::kAvx2:
            return {SampleBandAvx2, 4};
        case vivi_common::CpuPath::kSse2:
            return {SampleBandSse2, 2};
        default:
            return {nullptr, 0};
    }
}

}  // namespace supersample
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
        source, destination, angle, gridFactor, bgr, callback, start, end);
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

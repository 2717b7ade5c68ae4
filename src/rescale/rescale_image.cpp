// RescaleImage: the source resampled into a destination that the caller has created at the
// wanted type, width and height. Only the destination's pixels are written; its type, size and
// palette stay as the caller made them, and the source is only read.
//
// Same type and size: the store's copy, with no progress reports. Type pairs: the
// destination's type equals the source's, or is 1 (24-bit colour, from any type), or is 5
// (gray, from gray or bilevel); any other pair fails. Palette types 2 and 3 take nearest rows
// and the store's nearest columns; every other type is resampled separably: the store's row
// fetch resamples along each row, and the rows are then shrunk by area averaging (each
// destination row the mean of the source rows it covers, partial rows weighted by their share)
// or enlarged by linear interpolation between neighbouring rows, in 32-bit integer arithmetic
// with truncating division. The working rows hold 1, 3 or 6 bytes a pixel by the
// destination's bit count, each byte mixed as a channel value of its own. Gray and 24-bit rows
// are made in the destination's pixel memory, and a source of the same type is resampled along
// its rows here where a kernel of kernels/rescale_kernels.h takes them (the same bytes as the
// store's row fetch, on every CPU path).
#include "rescale/rescale_image.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/row_view.h"
#include "common/scratch.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "kernels/rescale_kernels.h"
#include "rescale/resample_tables.h"

namespace vivi {
namespace {

constexpr unsigned kMovableZeroed = 0x42;  // GMEM_MOVEABLE | GMEM_ZEROINIT

// What the three vertical walks of the smoothing path share: the sizes, the tables (one block,
// all zero where not built), the kernels of the call's CPU path, and the row fetch and store.
struct SmoothRows {
    PRuda* source;
    PRuda* destination;
    int hs, wd, hd;
    int bitCount;  // the destination's
    int b;         // working bytes a pixel
    uint32_t n;    // b x Wd channel values a working row
    size_t verticalEntries;
    const int32_t *hStep, *hFirst, *hSecond, *vStep, *vFirst, *vSecond;
    const vivi_kernels::RescaleKernels* kernels;
    // Rows of the source and the destination in their pixel memory where this file reaches them
    // itself (null rows: through the store). The source's are read only where a kernel here
    // resamples them: an enlargement (planned once where the path's kernels use a plan), or a
    // whole factor f (Ws = f x Wd).
    vivi_common::RowView sourceRows;
    vivi_common::RowView destinationRows;
    const vivi_kernels::EnlargePlan* plan;
    bool enlarge;
    uint32_t wholeFactor;

    // Source row y resampled along the row into the working form; 0 on failure. Resampled here,
    // rows take the same kernels as the store's row fetch, without its check of the tables
    // against the whole-factor pattern (the tables were built here, so the pattern holds).
    int Fetch(int y, uint8_t* row) const {
        if (sourceRows) {
            const uint8_t* in = sourceRows.Row(y);
            // A lane fetches its rows in order: the next one is asked for now, to be in the
            // cache when its turn comes (a hint, with no effect on any result).
            if (y + 1 < hs) PrefetchRow(sourceRows.Row(y + 1));
            const uint32_t ws = static_cast<uint32_t>(sourceRows.width);
            const uint32_t width = static_cast<uint32_t>(wd);
            if (plan) {
                kernels->enlargePlanned(row, in, *plan);
            } else if (enlarge) {
                (b == 1 ? kernels->enlargeGray : kernels->enlargeBgr)(row, in, ws, width, hStep,
                                                                      hFirst, hSecond);
            } else {
                kernels->shrinkWholeFactor(row, in, width, wholeFactor, static_cast<uint32_t>(b));
            }
            return 1;
        }
        return source->GetRescaleLine(wd, y, row, hStep, hFirst, hSecond, bitCount);
    }
    // Asks for the bytes of a source row to be brought into the second-level cache, one request
    // a cache line, without waiting for them.
    void PrefetchRow(const uint8_t* row) const {
        const size_t bytes = static_cast<size_t>(b) * static_cast<size_t>(sourceRows.width);
        for (size_t offset = 0; offset < bytes; offset += 64)
            __builtin_prefetch(row + offset, 0, 2);
    }
    // Where destination row y is made: in place when the destination's rows are reached here,
    // else in the given scratch row, for Store to hand over.
    uint8_t* Out(int y, uint8_t* scratch) const {
        return destinationRows ? destinationRows.Row(y) : scratch;
    }
    // Working row y over columns 0 to Wd - 1 (gray bytes, or three or six bytes a pixel); a row
    // made in place is already there.
    void Store(int y, const uint8_t* row) const {
        if (destinationRows && row == destinationRows.Row(y)) return;
        if (b == 1) {
            destination->PutGrayHorLine(0, wd - 1, y, row);
        } else {
            destination->Put24bitHorLine(0, wd - 1, y, row);
        }
    }
};

// The row kernels read and write whole vectors: rows that start on a cache line never have one
// split over two lines.
constexpr size_t kLine = 64;

template <typename T>
T* OnLine(T* p) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((address + kLine - 1) & ~uintptr_t{kLine - 1});
}

// Rows for the lanes of a run: per lane a made row and two fetched source rows, with which
// source row each holds, each starting on a cache line. Source rows are fetched again wherever a
// lane starts a band, so lanes share nothing; on one lane the walk fetches every source row once,
// in order.
class LaneRows {
  public:
    bool Allocate(int lanes, size_t rowLength) {
        rowLength_ = (rowLength + kLine - 1) & ~(kLine - 1);
        for (int i = 0; i < lanes; ++i)
            held_[i][0] = held_[i][1] = -1;
        return rows_.Allocate(lanes, 3 * rowLength_ + kLine, true);
    }
    uint8_t* Output(int lane) const { return Base(lane) + 2 * rowLength_; }
    // Source row y in one of the lane's two buffers, fetched unless there already; keep is the
    // buffer that must not be overwritten (-1: none). Null when the fetch failed.
    uint8_t* Row(const SmoothRows& r, int lane, int y, int keep) {
        for (int i = 0; i < 2; ++i)
            if (held_[lane][i] == y) return Base(lane) + static_cast<size_t>(i) * rowLength_;
        const int i = keep == 0 ? 1 : 0;
        uint8_t* row = Base(lane) + static_cast<size_t>(i) * rowLength_;
        held_[lane][i] = -1;
        if (!r.Fetch(y, row)) return nullptr;
        held_[lane][i] = y;
        return row;
    }
    int Slot(int lane, const uint8_t* row) const { return row == Base(lane) ? 0 : 1; }

  private:
    uint8_t* Base(int lane) const { return OnLine(rows_.get(lane)); }

    LaneScratch<uint8_t> rows_;
    size_t rowLength_ = 0;
    int held_[kMaxLanes][2];
};

// The frame of a walk: Begin over its units, the progress units that come before any row, the
// rows through RunRows (reports[d] units after row d, one each when null), then the end. Work
// returns false only when a row fetch failed. Unlike RunUnits, a failed fetch ends with Finish
// too, as include/vivi.h documents for RescaleImage; a cancel reports nothing more. Returns 1
// when every row was made (the store's row fetch returns 1 on success), else 0.
template <typename Work>
int32_t RunWalk(Progress& progress, uint32_t units, uint32_t leading, int32_t rows, int lanes,
                Work&& work, const uint32_t* reports = nullptr) {
    progress.Begin(units);
    for (uint32_t i = 0; i < leading; ++i)
        if (progress.Advance()) return 0;
    std::atomic<bool> failed{false};
    const bool done = RunRows(
        rows, lanes, progress,
        [&](int lane, int32_t row) {
            if (work(lane, row)) return true;
            failed = true;
            return false;
        },
        1, reports);
    if (done || failed) progress.Finish();
    return done ? 1 : 0;
}

// Shrinking (Hs > Hd), by the reading rule of the vertical tables: one source row at a time, a
// nonzero weight adds weight x the row to the sums, step 1 makes a destination row of the sums
// divided by Hs (truncated) and clears them, step 0 moves to the next source row; only a move
// counts as a unit of work. The walk is made first without pixels: for each destination row the
// run of table entries it sums (and the source row current at the first), and how many source
// rows the walk moves past after storing it (its progress units; those before the first row are
// reported before any work). Each lane then sums its rows' runs on its own, fetching source rows
// as it needs them; the sums are whole numbers, so the same.
int32_t ShrinkRows(const SmoothRows& r, int lanes, size_t rowLength, Progress& progress) {
    const size_t hd = static_cast<size_t>(r.hd);
    Scratch<int32_t> plan;  // first entry, last entry and first source row of each row
    Scratch<uint32_t> reports;
    LaneRows rows;
    LaneScratch<uint32_t> sums;
    if (!plan.Allocate(3 * hd) || !reports.Allocate(hd, true) || !rows.Allocate(lanes, rowLength) ||
        !sums.Allocate(lanes, static_cast<size_t>(r.n) + kLine / sizeof(uint32_t)))
        return 0;
    int32_t stored = 0;  // destination rows the walk stores
    uint32_t leading = 0;
    int sourceRow = 0;
    int32_t runStart = 0;
    int runSource = 0;
    for (size_t k = 0; sourceRow < r.hs && k < r.verticalEntries; ++k) {
        if (r.vStep[k] == 1) {
            if (stored < r.hd) {
                plan[3 * static_cast<size_t>(stored)] = runStart;
                plan[3 * static_cast<size_t>(stored) + 1] = static_cast<int32_t>(k);
                plan[3 * static_cast<size_t>(stored) + 2] = runSource;
                ++stored;
            }
            runStart = static_cast<int32_t>(k) + 1;
            runSource = sourceRow;
        } else if (r.vStep[k] == 0) {
            ++sourceRow;
            if (stored == 0)
                ++leading;
            else
                ++reports[static_cast<size_t>(stored) - 1];
        }
    }
    // A destination row that sums exactly two source rows is their blend, which the kernels make
    // in one pass, without the 32-bit sums: (first x w1 + second x w2) / Hs is the very sum and
    // quotient that the accumulating walk works out (a halving gives every row this shape).
    Scratch<int32_t> two;  // each row's two weighted source rows and their weights, or -1
    if (!two.Allocate(4 * static_cast<size_t>(std::max(stored, 1)))) return 0;
    for (int32_t d = 0; d < stored; ++d) {
        int32_t* entry = &two[4 * static_cast<size_t>(d)];
        int found = 0;
        int source = plan[3 * static_cast<size_t>(d) + 2];
        const size_t last = static_cast<size_t>(plan[3 * static_cast<size_t>(d) + 1]);
        for (size_t k = static_cast<size_t>(plan[3 * static_cast<size_t>(d)]); k <= last; ++k) {
            if (r.vFirst[k] != 0) {
                if (found < 2) {
                    entry[found] = source;
                    entry[2 + found] = r.vFirst[k];
                }
                ++found;
            }
            if (r.vStep[k] == 0) ++source;
        }
        if (found != 2) entry[0] = -1;
    }
    const vivi_kernels::RescaleKernels& kernels = *r.kernels;
    return RunWalk(
        progress, static_cast<uint32_t>(r.hs), leading, stored, lanes,
        [&](int lane, int32_t d) {
            const int32_t* pair = &two[4 * static_cast<size_t>(d)];
            if (pair[0] >= 0) {
                const uint8_t* first = rows.Row(r, lane, pair[0], -1);
                if (!first) return false;
                const uint8_t* second = rows.Row(r, lane, pair[1], rows.Slot(lane, first));
                if (!second) return false;
                uint8_t* out = r.Out(d, rows.Output(lane));
                kernels.blend(out, first, second, r.n, static_cast<uint32_t>(r.hs),
                              static_cast<uint32_t>(pair[2]), static_cast<uint32_t>(pair[3]));
                r.Store(d, out);
                return true;
            }
            uint32_t* accumulators = OnLine(sums.get(lane));
            std::memset(accumulators, 0, static_cast<size_t>(r.n) * sizeof(uint32_t));
            int source = plan[3 * static_cast<size_t>(d) + 2];
            const size_t last = static_cast<size_t>(plan[3 * static_cast<size_t>(d) + 1]);
            for (size_t k = static_cast<size_t>(plan[3 * static_cast<size_t>(d)]); k <= last; ++k) {
                const uint32_t weight = static_cast<uint32_t>(r.vFirst[k]);
                if (weight != 0) {
                    const uint8_t* row = rows.Row(r, lane, source, -1);
                    if (!row) return false;
                    kernels.accumulate(accumulators, row, r.n, weight);
                }
                if (r.vStep[k] == 0) ++source;
            }
            uint8_t* out = r.Out(d, rows.Output(lane));
            kernels.divide(out, accumulators, r.n, static_cast<uint32_t>(r.hs));
            r.Store(d, out);
            return true;
        },
        reports.get());
}

// Enlarging (Hs < Hd): each destination row blends the pair of source rows (A, B); a nonzero
// step moves the pair on to the next source row. A one-row source pairs row 0 with itself (B is
// never weighted then) instead of asking for a row past the last one. Which source rows A and B
// hold at each destination row is worked out first (past the last source row a step only
// exchanges the two), so that any row can be made on its own.
int32_t EnlargeRows(const SmoothRows& r, int lanes, size_t rowLength, Progress& progress) {
    Scratch<int32_t> pairs;  // A's and B's source rows at destination row y: 2y and 2y + 1
    LaneRows rows;
    if (!pairs.Allocate(2 * static_cast<size_t>(r.hd)) || !rows.Allocate(lanes, rowLength))
        return 0;
    int32_t a = 0;
    int32_t b = r.hs > 1 ? 1 : 0;
    int32_t nextRow = 2;
    for (int y = 0; y < r.hd; ++y) {
        pairs[2 * static_cast<size_t>(y)] = a;
        pairs[2 * static_cast<size_t>(y) + 1] = b;
        if (r.vStep[y] != 0) {
            std::swap(a, b);
            if (nextRow < r.hs) b = nextRow;
            ++nextRow;
        }
    }
    const vivi_kernels::RescaleKernels& kernels = *r.kernels;
    return RunWalk(progress, static_cast<uint32_t>(r.hd), 0, r.hd, lanes, [&](int lane, int32_t y) {
        uint8_t* rowA = rows.Row(r, lane, pairs[2 * static_cast<size_t>(y)], -1);
        uint8_t* rowB =
            rowA ? rows.Row(r, lane, pairs[2 * static_cast<size_t>(y) + 1], rows.Slot(lane, rowA))
                 : nullptr;
        if (!rowB) return false;
        uint8_t* out = r.Out(y, rows.Output(lane));
        kernels.blend(out, rowA, rowB, r.n, static_cast<uint32_t>(r.hd),
                      static_cast<uint32_t>(r.vFirst[y]), static_cast<uint32_t>(r.vSecond[y]));
        r.Store(y, out);
        return true;
    });
}

// Equal heights: every row converted (and resampled along the row), last row first.
int32_t KeepRows(const SmoothRows& r, int lanes, size_t rowLength, Progress& progress) {
    LaneRows rows;
    if (!rows.Allocate(lanes, rowLength)) return 0;
    return RunWalk(progress, static_cast<uint32_t>(r.hd), 0, r.hd, lanes, [&](int lane, int32_t k) {
        const int y = r.hd - 1 - k;
        uint8_t* row = rows.Row(r, lane, y, -1);
        if (!row) return false;
        r.Store(y, row);
        return true;
    });
}

}  // namespace

int32_t RescaleSmooth(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                      int32_t end) {
    if (!source || destination->IsEmpty()) return 0;
    const int ws = source->GetImageWidth();
    const int hs = source->GetImageHeight();
    const int wd = destination->GetImageWidth();
    const int hd = destination->GetImageHeight();
    const int b = ruda::QueryFormat(destination->GetImageType())->workBytes;
    const uint32_t n = static_cast<uint32_t>(b) * static_cast<uint32_t>(wd);

    // One block for the tables, all 32-bit values: three horizontal tables of 2 x max(Ws, Wd)
    // entries and three vertical ones of 2 x max(Hs, Hd). Sizes are worked out in 64 bits so that
    // no product can wrap.
    const size_t horizontalEntries = 2 * static_cast<size_t>(std::max(ws, wd));
    const size_t verticalEntries = 2 * static_cast<size_t>(std::max(hs, hd));
    const uint64_t tableBytes = 4 * (3 * static_cast<uint64_t>(horizontalEntries) +
                                     3 * static_cast<uint64_t>(verticalEntries));
    // Each lane's rows are L bytes long. Besides the 3 x Wd + 7 rounded down to a multiple of 4
    // and the destination's stored row, L covers b x Wd: a six-byte working row of a 32-bit image
    // is longer than both.
    const uint64_t workingRow = (static_cast<uint64_t>(n) + 3) & ~uint64_t{3};
    const uint64_t rowLength =
        std::max({(3 * static_cast<uint64_t>(wd) + 7) & ~uint64_t{3},
                  static_cast<uint64_t>(std::max(destination->GetLineBytes(), 0)), workingRow});
    if (tableBytes > SIZE_MAX || 3 * rowLength + 4 * kLine > SIZE_MAX) return 0;

    PMem tableBlock;
    auto* tables = static_cast<int32_t*>(tableBlock.AllocMemory(tableBytes, kMovableZeroed));
    if (!tables) return 0;

    int32_t* hStep = tables;
    int32_t* hFirst = hStep + horizontalEntries;
    int32_t* hSecond = hFirst + horizontalEntries;
    int32_t* vStep = hSecond + horizontalEntries;
    int32_t* vFirst = vStep + verticalEntries;
    int32_t* vSecond = vFirst + verticalEntries;
    if (ws != wd) BuildResampleTables(ws, wd, hStep, hFirst, hSecond);
    if (hs != hd) BuildResampleTables(hs, hd, vStep, vFirst, vSecond);

    const vivi_kernels::RescaleKernels& kernels =
        vivi_kernels::RescaleKernelsFor(vivi_common::ActiveCpuPath());
    SmoothRows r{};
    r.source = source;
    r.destination = destination;
    r.hs = hs;
    r.wd = wd;
    r.hd = hd;
    r.bitCount = destination->GetBitCount();
    r.b = b;
    r.n = n;
    r.verticalEntries = verticalEntries;
    r.hStep = hStep;
    r.hFirst = hFirst;
    r.hSecond = hSecond;
    r.vStep = vStep;
    r.vFirst = vFirst;
    r.vSecond = vSecond;
    r.kernels = &kernels;
    r.sourceRows = {};
    r.destinationRows = {};
    r.plan = nullptr;
    r.enlarge = false;
    r.wholeFactor = 0;

    // Gray and 24-bit destinations are written in place: their working row is their stored row.
    // A source of the same type is read in place too where this file has a kernel for its rows:
    // an enlargement that the split form holds (planned once for all rows where the path's
    // kernels use a plan), or a whole-factor shrink. The store's row calls take over only where
    // the memory cannot be addressed, or where a test sends the rows through them.
    const int destinationType = destination->GetImageType();
    const bool direct = !testing::StoreRowsForced();
    PixelMemory sourceMemory, destinationMemory;
    vivi_kernels::EnlargePlan plan;
    const bool bytesInPlace =
        (destinationType == ruda::kGray8 && b == 1) || (destinationType == ruda::kBgr24 && b == 3);
    if (direct && bytesInPlace && destination->GetMemType() != ruda::kMemNoDirectAccess &&
        destinationMemory.Open(*destination)) {
        r.destinationRows = destinationMemory.Rows();
    }
    if (direct && bytesInPlace && source->GetImageType() == destinationType &&
        source->GetMemType() != ruda::kMemNoDirectAccess) {
        const uint32_t channels = static_cast<uint32_t>(b);
        const uint32_t sourceWidth = static_cast<uint32_t>(ws);
        const uint32_t width = static_cast<uint32_t>(wd);
        if (vivi_kernels::EnlargePlan::Takes(sourceWidth, width)) {
            // A plan that cannot get its scratch fails the call like any other scratch.
            if (kernels.plans) {
                if (!plan.Build(channels, sourceWidth, width, hStep, hFirst, hSecond)) return 0;
                r.plan = &plan;
            }
            r.enlarge = true;
        } else if (ws > wd && ws % wd == 0) {
            r.wholeFactor = static_cast<uint32_t>(ws / wd);
        }
        if ((r.enlarge || r.wholeFactor) && sourceMemory.Open(*source)) {
            r.sourceRows = sourceMemory.Rows();
        }
    }

    // Advance reports the running total truncated, not limited to end. Every destination row
    // can be made on its own, from its source rows: on several threads the rows go out over the
    // lanes, on one the walk runs on the calling thread.
    Progress progress(callback, start, end, Progress::Limit::kNone);
    const int lanes =
        LanesFor(hd, StoredBytes(*source) + StoredBytes(*destination), kMovingSerialBelow);
    const size_t length = static_cast<size_t>(rowLength);
    if (hs > hd) return ShrinkRows(r, lanes, length, progress);
    if (hs < hd) return EnlargeRows(r, lanes, length, progress);
    return KeepRows(r, lanes, length, progress);
}

int32_t RescaleNearest(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                       int32_t end) {
    const int hs = source->GetImageHeight();
    const int wd = destination->GetImageWidth();
    const int hd = destination->GetImageHeight();
    const int bitCount = destination->GetBitCount();

    // The fetch fills the run of Wd pixels; the whole-row store reads a full stored row, so the
    // buffer covers that too, its padding zero.
    const int runBytes = destination->GetHorLineSize(0, wd - 1);
    const int rowBytes = std::max(runBytes, destination->GetLineBytes());
    // Destination row i takes source row ((Hd - 1) / 2 + i x (Hs - 1)) / (Hd - 1), truncated:
    // the first and last rows meet, the others take the nearest row of the even spacing. The
    // numerator is kept in 64 bits so that tall images cannot wrap it. Every row is made on its
    // own, its source row fetched unless the lane's last row had the same one; a failed fetch
    // (its scratch row could not be had) ends the call like one of the smoothing path: the rows
    // stored so far stay, Finish, and 0.
    Progress progress(callback, start, end, Progress::Limit::kNone);
    const int lanes = LanesFor(hd);
    LaneScratch<uint8_t> rows;
    if (!rows.AllocateSigned(lanes, rowBytes, true)) return 0;
    int64_t held[kMaxLanes];
    for (int lane = 0; lane < lanes; ++lane)
        held[lane] = -1;
    return RunWalk(progress, static_cast<uint32_t>(hd), 0, hd, lanes, [&](int lane, int32_t i) {
        const int64_t numerator = (hd - 1) / 2 + static_cast<int64_t>(i) * (hs - 1);
        const int64_t e = hd == 1 ? 0 : numerator / (hd - 1);
        if (e != held[lane]) {
            held[lane] = -1;
            if (!source->GetRescaleLine(wd, static_cast<int>(e), rows.get(lane), nullptr, nullptr,
                                        nullptr, bitCount))
                return false;
            held[lane] = e;
        }
        destination->PutHorLine(i, rows.get(lane));
        return true;
    });
}

}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL RescaleImage(PRuda* source, PRuda* destination,
                                                   ProgressCallback callback, int32_t start,
                                                   int32_t end) {
    using namespace vivi;
    if (!source) return 0;
    // No destination, or the source itself as destination: nothing to write into.
    if (!destination || destination == source) return 0;

    const int sourceType = source->GetImageType();
    const int destinationType = destination->GetImageType();
    if (sourceType == destinationType && source->GetImageWidth() == destination->GetImageWidth() &&
        source->GetImageHeight() == destination->GetImageHeight()) {
        return destination->CopyImage(source);  // no progress in this case
    }
    // An empty source has no rows to resample (and no length to build tables for).
    if (source->IsEmpty()) return 0;

    // The source is not empty, so a destination type equal to its type lies in 0..10 as well.
    const bool allowed = destinationType == sourceType || destinationType == ruda::kBgr24 ||
                         (destinationType == ruda::kGray8 &&
                          (sourceType == ruda::kGray8 || sourceType == ruda::kBilevel));
    if (!allowed) return 0;

    // Palette indices must not be mixed; the bilevel type is smoothed and thresholded by the
    // store's conversion into it.
    if (destinationType == ruda::kPalette4 || destinationType == ruda::kPalette8) {
        return RescaleNearest(source, destination, callback, start, end);
    }
    return RescaleSmooth(source, destination, callback, start, end);
}

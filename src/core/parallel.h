// Rows of one operation shared out over several threads, with the progress reports of one.
//
// The thread setting (ViviSetThreads, core/settings.h; VIVI_THREADS gives its initial value) says
// how many threads an operation may use; with one, RunRows is the plain loop every operation had:
// work(row), then one Advance, row after row, stopping at the first cancel. No thread, lock or
// pool is touched on that path.
//
// With more, the rows are cut into bands that the calling thread and the workers of a pool
// (made on first use, kept for the life of the process) take in turn. The calling thread alone
// reports progress: one Advance per row, in row order, as soon as the bands up to that row are
// done, so the callback sees the same values in the same order as with one thread. A cancel
// stops handing out bands; bands already started still finish, so more rows than the last
// report may be done. RunRows returns only once no worker is left in the run.
//
// A grain of g rows keeps g-row groups (0 .. g - 1, g .. 2g - 1, ...) within one band, done in
// order by one lane, for work that computes a group of rows at its first row. A table of report
// counts, when given, makes row y report reports[y] times (0 or more) instead of once, for
// operations whose progress units are not their rows.
//
// Work may return bool: false (a failure, such as scratch that could not be had) stops the run
// as a cancel does, without that row's report, and RunRows returns false.
//
// Each band of work runs on one thread and is given a lane, 0 for the calling thread and
// 1 .. lanes - 1 for helpers, that no other band running at the same time has: scratch kept per
// lane (LaneScratch) is never shared. The work must not throw, and must write only what its own
// rows own.
#ifndef VIVI_CORE_PARALLEL_H
#define VIVI_CORE_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/scratch.h"
#include "core/progress.h"

class PRuda;

namespace vivi {

// The most lanes a run uses, whatever the thread setting asks.
constexpr int kMaxLanes = 64;

// How many lanes a run over this many units would use: the thread setting read now (one atomic
// load), at most one per unit and at most kMaxLanes.
int LanesFor(int64_t units);

// The same for a run that moves bytes through memory with little work a byte: one lane below
// serialBelow bytes. Waking the pool's threads and gathering them again costs a few hundred
// microseconds, more than one thread needs to stream an image of several megabytes (one in the
// cache above all). Tests that compare lanes on small images lift the rule
// (testing::ShareSmallRuns).
int LanesFor(int64_t units, uint64_t bytes, uint64_t serialBelow);

// serialBelow for operations that pass once over the pixels in place (invert, composite, the
// vertical mirror), and for those that also move bytes around in a row or between images.
// The bytes of an image's stored rows, for the rule above.
uint64_t StoredBytes(const PRuda& image);

constexpr uint64_t kInPlaceSerialBelow = uint64_t{16} << 20;
constexpr uint64_t kMovingSerialBelow = uint64_t{8} << 20;

namespace detail {
// Does rows first .. last - 1; false when a row failed.
using BandFn = bool (*)(void* context, int lane, int32_t first, int32_t last);
// The pooled run: lanes >= 2. Returns false when progress asked to cancel or a band failed.
bool RunBands(int32_t rows, int lanes, int32_t grain, const uint32_t* reports, Progress& progress,
              BandFn band, void* context);

// One row of work; work that returns nothing cannot fail.
template <typename Work>
bool RunOne(Work& work, int lane, int32_t y) {
    if constexpr (std::is_same<decltype(work(lane, y)), bool>::value) {
        return work(lane, y);
    } else {
        work(lane, y);
        return true;
    }
}
}  // namespace detail

// work(lane, row) for every row in 0 .. rows - 1 over the given number of lanes (from LanesFor;
// 1 runs the plain loop). Returns false when progress asked to cancel or the work failed.
template <typename Work>
bool RunRows(int32_t rows, int lanes, Progress& progress, Work&& work, int32_t grain = 1,
             const uint32_t* reports = nullptr) {
    if (lanes <= 1 || rows <= 1) {
        for (int32_t y = 0; y < rows; ++y) {
            if (!detail::RunOne(work, 0, y)) return false;
            for (uint32_t i = 0, n = reports ? reports[y] : 1; i < n; ++i)
                if (progress.Advance()) return false;
        }
        return true;
    }
    using WorkType = typename std::remove_reference<Work>::type;
    auto band = [](void* context, int lane, int32_t first, int32_t last) {
        WorkType& w = *static_cast<WorkType*>(context);
        for (int32_t y = first; y < last; ++y)
            if (!detail::RunOne(w, lane, y)) return false;
        return true;
    };
    return detail::RunBands(rows, lanes, grain, reports, progress, band, &work);
}

// The progress units of a run, for RunUnits, when they are not its rows one for one: the count
// Begin is given, and per row the reports it makes (as RunRows' table; null: one each).
struct Units {
    uint32_t count;
    const uint32_t* reports = nullptr;
};

// The frame of an export: Begin over the units, the rows through RunRows, then Finish. Returns
// the export's result: 1 when every row was done, 0 on a cancel or a failed row, and then
// without Finish (a cancelled call reports nothing more).
template <typename Work>
int32_t RunUnits(Progress& progress, const Units& units, int32_t rows, int lanes, Work&& work,
                 int32_t grain = 1) {
    progress.Begin(units.count);
    if (!RunRows(rows, lanes, progress, std::forward<Work>(work), grain, units.reports)) return 0;
    progress.Finish();
    return 1;
}

// The same, for an export whose progress units are its rows.
template <typename Work>
int32_t RunUnits(Progress& progress, int32_t rows, int lanes, Work&& work, int32_t grain = 1) {
    return RunUnits(progress, Units{static_cast<uint32_t>(rows)}, rows, lanes,
                    std::forward<Work>(work), grain);
}

// The same again, for a front end that makes its row scratch after Begin: ready() runs between
// Begin and the first row, and false from it (the scratch could not be had) ends the call with 0.
template <typename Ready, typename Work>
int32_t RunUnitsAfterBegin(Progress& progress, int32_t rows, int lanes, Ready&& ready,
                           Work&& work) {
    progress.Begin(static_cast<uint32_t>(rows));
    if (!ready()) return 0;
    if (!RunRows(rows, lanes, progress, std::forward<Work>(work))) return 0;
    progress.Finish();
    return 1;
}

// One scratch block per lane, all of one size. With one lane it is a single allocation, as the
// operations made before they ran on several threads.
template <typename T>
class LaneScratch {
  public:
    bool Allocate(int lanes, size_t count, bool zeroed = false) {
        for (int i = 0; i < lanes && i < kMaxLanes; ++i)
            if (!blocks_[i].Allocate(count, zeroed)) return false;
        return true;
    }
    bool AllocateSigned(int lanes, int64_t count, bool zeroed = false) {
        for (int i = 0; i < lanes && i < kMaxLanes; ++i)
            if (!blocks_[i].AllocateSigned(count, zeroed)) return false;
        return true;
    }
    T* get(int lane) const { return blocks_[lane].get(); }

  private:
    Scratch<T> blocks_[kMaxLanes];
};

// Which units of a run were done, for operations that clear what a cancelled run did not reach.
// With one lane the units are done in order and a count is enough (no allocation); with more,
// each unit has a flag, written only by the lane that did it.
class UnitsDone {
  public:
    // False when the flags cannot be had (the caller may then run on one lane).
    bool Prepare(int lanes, int32_t units) {
        return lanes <= 1 || flags_.AllocateSigned(units, true);
    }
    void Mark(int32_t unit) {
        if (flags_)
            flags_[static_cast<size_t>(unit)] = 1;
        else
            count_ = unit + 1;
    }
    bool Done(int32_t unit) const {
        return flags_ ? flags_[static_cast<size_t>(unit)] != 0 : unit < count_;
    }

  private:
    Scratch<uint8_t> flags_;
    int32_t count_ = 0;
};

}  // namespace vivi

#endif  // VIVI_CORE_PARALLEL_H

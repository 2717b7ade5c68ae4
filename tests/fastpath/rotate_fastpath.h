// Support for the rotations' fast-path tests: the CPU paths this machine has, each forced in turn
// through VIVI_CPU, and the seed of a case, which VIVI_FASTPATH_SEED can pick to rerun it alone.
#ifndef VIVI_TESTS_FASTPATH_ROTATE_FASTPATH_H
#define VIVI_TESTS_FASTPATH_ROTATE_FASTPATH_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/simd.h"
#include "core/test_switches.h"
#include "support/cpu_paths.h"
#include "support/images.h"

namespace rotatefastpath {

using vivi_common::CpuPath;

inline std::vector<CpuPath> FastPaths() {
    return testsupport::FastCpuPaths();
}
using testsupport::ForcedCpuPath;

using testsupport::CaseSeeds;

// The store's row calls forced on for its lifetime, off again after.
class StoreRowsScope {
  public:
    explicit StoreRowsScope(bool on) { vivi::testing::ForceStoreRows(on); }
    ~StoreRowsScope() { vivi::testing::ForceStoreRows(false); }
    StoreRowsScope(const StoreRowsScope&) = delete;
    StoreRowsScope& operator=(const StoreRowsScope&) = delete;
};

// The plain path and the paths above it that the processor has.
inline std::vector<CpuPath> EveryPath() {
    std::vector<CpuPath> paths = {CpuPath::kPlain};
    for (CpuPath path : FastPaths())
        paths.push_back(path);
    return paths;
}

// What one run of an operation gave.
struct Outcome {
    int32_t result;
    std::unique_ptr<PRuda> image;
    std::vector<int32_t> reports;  // progress values, in order
};

// Runs call(destination) with VIVI_CPU set to path (and the store's row calls forced when
// storeRows) and a progress recorder that cancels at report cancelAt (0: never); call passes
// testsupport::ProgressRecorder::Callback on.
template <typename Call>
Outcome RunOn(CpuPath path, int cancelAt, Call call, bool storeRows = false) {
    ForcedCpuPath forced(path);
    StoreRowsScope rows(storeRows);
    testsupport::ProgressRecorder recorder(cancelAt);
    Outcome out;
    out.image = std::make_unique<PRuda>();
    out.result = call(out.image.get());
    out.reports = recorder.values;
    return out;
}

// Result, progress reports and destination pixels all equal.
inline ::testing::AssertionResult SameOutcome(const Outcome& plain, const Outcome& fast) {
    if (fast.result != plain.result) {
        return ::testing::AssertionFailure()
               << "result " << fast.result << ", plain path " << plain.result;
    }
    if (fast.reports != plain.reports) {
        return ::testing::AssertionFailure() << "progress reports differ from the plain path's";
    }
    return testsupport::SamePixels(*plain.image, *fast.image);
}

// Draws the parameters of one case from its seed.
class CaseDraw {
  public:
    explicit CaseDraw(uint32_t seed) : seed_(seed), random_(seed) {}

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    uint32_t Bits() { return static_cast<uint32_t>(random_()); }

    struct Extent {
        int width;
        int height;
    };

    // Mostly small images, some of a few hundred columns, a few up to 4096 columns and a row or
    // three; the width's residue modulo 4 (and so the row padding) is the seed's.
    Extent Size(int smallRows, int mediumRows, int wideRows) {
        const int residue = static_cast<int>(seed_ % 4);
        const int shape = Pick(0, 9);
        Extent e{};
        if (shape < 6) {
            e = {4 * Pick(0, 12) + residue, Pick(1, smallRows)};
        } else if (shape < 9) {
            e = {4 * Pick(0, 90) + residue, Pick(1, mediumRows)};
        } else {
            e = {4 * Pick(0, 1023) + residue, Pick(1, wideRows)};
        }
        e.width = std::max(e.width, 1);
        return e;
    }

    // -720 to 720, with extra weight on quarter turns and on angles next to full turns.
    int Angle() {
        const int kind = Pick(0, 9);
        if (kind == 0) return 90 * Pick(-8, 8);
        if (kind == 1) return Pick(-3, 3) + 360 * Pick(-2, 1);
        return Pick(-720, 720);
    }

    // Both kinds of addressable pixel memory: a plain block, or a global handle to lock.
    int MemType() { return Pick(0, 3) == 0 ? 1 : 15; }

    // A cancellation at one of the first reports in one case of seven, else 0 (none).
    int CancelAt() { return Pick(0, 6) == 0 ? Pick(1, 8) : 0; }

  private:
    uint32_t seed_;
    std::mt19937 random_;
};

}  // namespace rotatefastpath

#endif  // VIVI_TESTS_FASTPATH_ROTATE_FASTPATH_H

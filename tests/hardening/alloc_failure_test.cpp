// The allocation-failure sweep: each export runs once to count the allocations that the store
// and the library make for it, then once more for every one of them, with that allocation
// failing. On one thread every such run returns 0 without a crash; the inputs it only reads, and
// the image an in-place export changes, are left as they were. On several threads a run may also
// do without the allocation that failed (one a helper would have used, or the flags that let the
// units be shared out: the run then goes on with fewer threads); then it must return what the
// full run returned, with the same reports and the same output. Leaks show under the sanitizer
// build, which runs this program too.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/fault_injection.h"
#include "hardening/export_calls.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using namespace hardening;

class AllocationFailure : public ::testing::TestWithParam<SweepSetup> {};

TEST_P(AllocationFailure, EachAllocationInTurn) {
    const SweepSetup setup = GetParam();
    const Case c = Cases()[setup.index];
    const Applied applied(setup);
    Call full = c.make();
    ruda::FailAllocationAt(0);  // counts from here, fails nothing
    testsupport::ProgressRecorder fullProgress;
    const int32_t fullResult = full.run(&testsupport::ProgressRecorder::Callback, kStart, kEnd);
    const long long allocations = ruda::AllocationsCounted();
    const std::vector<int32_t> fullReports = fullProgress.values;
    ASSERT_NE(fullResult, 0);
    const State finished(*full.output);

    int doneWithout = 0;
    for (long long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        Call call = c.make();
        std::vector<State> inputs;
        for (PRuda* image : call.readOnly)
            inputs.emplace_back(*image);
        std::unique_ptr<State> before;  // the image an in-place export changes
        if (call.inPlace) before = std::make_unique<State>(*call.output);
        testsupport::ProgressRecorder progress;
        ruda::FailAllocationAt(n);
        const int32_t result = call.run(&testsupport::ProgressRecorder::Callback, kStart, kEnd);
        ruda::FailAllocationAt(0);
        for (size_t i = 0; i < call.readOnly.size(); ++i)
            EXPECT_TRUE(Same(*inputs[i].image, *call.readOnly[i])) << "an input changed";
        if (result != 0 && setup.threads > 1) {
            ++doneWithout;
            EXPECT_EQ(result, fullResult);
            EXPECT_EQ(progress.values, fullReports);
            EXPECT_TRUE(Same(*finished.image, *call.output)) << "a run that went on differs";
            continue;
        }
        EXPECT_EQ(result, 0);
        if (before) {
            EXPECT_TRUE(Same(*before->image, *call.output)) << "the image changed";
        }
    }
    std::printf("%s: %lld allocation points, %d done without\n", c.name, allocations, doneWithout);
}

INSTANTIATE_TEST_SUITE_P(Exports, AllocationFailure, ::testing::ValuesIn(SweepSetups()), SetupName);

}  // namespace

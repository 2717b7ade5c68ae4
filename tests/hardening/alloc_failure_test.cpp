// The allocation-failure sweep: each export runs once to count the allocations that the store
// and the library make for it, then once more for every one of them, with that allocation
// failing. Every such run returns 0 without a crash; the inputs it only reads, and the image an
// in-place export changes, are left as they were. Leaks show under the sanitizer build, which
// runs this program too.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "hardening/export_calls.h"
#include "support/images.h"
#include "vivi.h"

#if __has_include("ruda/fault_injection.h")
#include "ruda/fault_injection.h"
#define VIVI_HAVE_FAULT_INJECTION 1
#endif

namespace {

using namespace hardening;

class AllocationFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocationFailure, EachAllocationInTurn) {
#ifndef VIVI_HAVE_FAULT_INJECTION
    GTEST_SKIP() << "the store has no allocation-failure hook";
#else
    const Case c = Cases()[GetParam()];
    Call full = c.make();
    ruda::FailAllocationAt(0);  // counts from here, fails nothing
    testsupport::ProgressRecorder fullProgress;
    const int32_t fullResult = full.run(&testsupport::ProgressRecorder::Callback, kStart, kEnd);
    const long long allocations = ruda::AllocationsCounted();
    ASSERT_NE(fullResult, 0);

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
        EXPECT_EQ(result, 0);
        for (size_t i = 0; i < call.readOnly.size(); ++i)
            EXPECT_TRUE(Same(*inputs[i].image, *call.readOnly[i])) << "an input changed";
        if (before) {
            EXPECT_TRUE(Same(*before->image, *call.output)) << "the image changed";
        }
    }
    std::printf("%s: %lld allocation points\n", c.name, allocations);
#endif
}

INSTANTIATE_TEST_SUITE_P(Exports, AllocationFailure, ::testing::Range<size_t>(0, Cases().size()),
                         CaseName);

}  // namespace

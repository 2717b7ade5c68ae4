// The cancellation sweep: each export runs once to count its reports, then once more for every
// report, answering "cancel" at that report alone. A cancel that the operation honours makes
// it return 0 at once: no report follows, and its output is exactly as it was when the
// cancelling report was made, each pixel either finished (as in the full run) or as it was at
// Begin. A cancel at a report whose answer the progress protocol ignores (Begin, Finish, and
// the report that opens the second half of a masked Rescale24bit) changes nothing: the same
// reports, result and output as the full run. Read-only inputs never change. Leaks show under
// the sanitizer build, which runs this program too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hardening/export_calls.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using namespace hardening;

// Each pixel of image is that of finished or of begun (same shape as image).
::testing::AssertionResult EachPixelFrom(const PRuda& image, const PRuda& finished,
                                         const PRuda& begun) {
    if (image.GetImageWidth() != finished.GetImageWidth() ||
        image.GetImageHeight() != finished.GetImageHeight() ||
        image.GetImageWidth() != begun.GetImageWidth() ||
        image.GetImageHeight() != begun.GetImageHeight()) {
        return ::testing::AssertionFailure() << "the output's shape is neither";
    }
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (int x = 0; x < image.GetImageWidth(); ++x) {
            const auto pixel = testsupport::PixelBytes(image, x, y);
            if (pixel != testsupport::PixelBytes(finished, x, y) &&
                pixel != testsupport::PixelBytes(begun, x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is neither finished nor as it was";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Cancels at report number cancelAt (0 is Begin; -1 never), and keeps a copy of the output as
// it is at every report.
class Sweep {
  public:
    Sweep(const PRuda* output, int cancelAt) : output_(output), cancelAt_(cancelAt) {
        active = this;
    }
    ~Sweep() { active = nullptr; }

    static int32_t VIVI_CALL Callback(int32_t, int32_t, int32_t current) {
        Sweep* self = active;
        self->values.push_back(current);
        self->states.emplace_back(*self->output_);
        return static_cast<int>(self->values.size()) - 1 == self->cancelAt_ ? 1 : 0;
    }

    std::vector<int32_t> values;
    std::vector<State> states;  // the output at each report

  private:
    static inline Sweep* active = nullptr;
    const PRuda* output_;
    int cancelAt_;
};

class CancellationSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(CancellationSweep, EveryReport) {
    const Case c = Cases()[GetParam()];
    Call full = c.make();
    std::vector<State> inputs;
    for (PRuda* image : full.readOnly)
        inputs.emplace_back(*image);
    Sweep fullSweep(full.output, -1);
    const int32_t fullResult = full.run(&Sweep::Callback, kStart, kEnd);
    ASSERT_NE(fullResult, 0);
    const std::vector<int32_t> reports = fullSweep.values;
    if (!c.reports) {
        EXPECT_TRUE(reports.empty());
        return;
    }
    ASSERT_GE(reports.size(), 2u);
    ASSERT_EQ(reports.back(), kEnd);  // Finish
    std::set<int> ignored = c.moreIgnored(reports);
    ignored.insert(0);
    if (!c.endByAdvance) ignored.insert(static_cast<int>(reports.size()) - 1);
    const State finished(*full.output);
    const State begun(*fullSweep.states.front().image);

    for (int k = 0; k < static_cast<int>(reports.size()); ++k) {
        SCOPED_TRACE("cancel at report " + std::to_string(k) + " of " +
                     std::to_string(reports.size()));
        Call call = c.make();
        Sweep sweep(call.output, k);
        const int32_t result = call.run(&Sweep::Callback, kStart, kEnd);
        for (size_t i = 0; i < call.readOnly.size(); ++i)
            EXPECT_TRUE(Same(*inputs[i].image, *call.readOnly[i])) << "an input changed";
        if (ignored.count(k)) {
            EXPECT_EQ(result, fullResult);
            EXPECT_EQ(sweep.values, reports);
            EXPECT_TRUE(Same(*finished.image, *call.output));
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_EQ(sweep.values.size(), static_cast<size_t>(k) + 1) << "reports after a cancel";
        EXPECT_TRUE(Same(*sweep.states.back().image, *call.output))
            << "the output changed after the cancelling report";
        if (c.pixelsFromEither) {
            EXPECT_TRUE(EachPixelFrom(*call.output, *finished.image, *begun.image));
        }
    }
    std::printf("%s: %zu cancellation points\n", c.name, reports.size());
}

INSTANTIATE_TEST_SUITE_P(Exports, CancellationSweep, ::testing::Range<size_t>(0, Cases().size()),
                         CaseName);

}  // namespace

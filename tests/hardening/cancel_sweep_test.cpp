// The cancellation sweep: each export runs once to count its reports, then once more for every
// report, answering "cancel" at that report alone. A cancel that the operation honours makes
// it return 0 at once: no report follows. On one thread its output is exactly as it was when
// the cancelling report was made, each pixel either finished (as in the full run) or as it was
// at Begin. On several threads the bands already started still finish after the cancel, so the
// output may move on past the cancelling report: every pixel is still finished or as it was,
// and every pixel that the one-thread run had finished by that report is finished. A cancel at
// a report whose answer the progress protocol ignores (Begin, Finish, and the report that opens
// the second half of a masked Rescale24bit) changes nothing: the same reports, result and
// output as the full run. Read-only inputs never change. Leaks show under the sanitizer build,
// which runs this program too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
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

// Every pixel that reached is finished (differs from begun, equals finished) is finished in
// image too (all four of one shape, checked by EachPixelFrom).
::testing::AssertionResult FinishedWhereReached(const PRuda& image, const PRuda& reached,
                                                const PRuda& finished, const PRuda& begun) {
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (int x = 0; x < image.GetImageWidth(); ++x) {
            const auto done = testsupport::PixelBytes(finished, x, y);
            const auto there = testsupport::PixelBytes(reached, x, y);
            if (there == done && there != testsupport::PixelBytes(begun, x, y) &&
                testsupport::PixelBytes(image, x, y) != done) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y
                       << ") was finished by that report on one thread, not here";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Cancels at report number cancelAt (0 is Begin; -1 never), and with snapshots keeps a copy of
// the output as it is at every report (only on one thread: on several, workers write the output
// while the calling thread reports). Without snapshots the first report after Begin waits a
// little, so that the helpers wake and take bands of their own before the calling thread, done
// with its first band, could take them all.
class Sweep {
  public:
    Sweep(const PRuda* output, int cancelAt, bool snapshots)
        : output_(output), cancelAt_(cancelAt), snapshots_(snapshots) {
        active = this;
    }
    ~Sweep() { active = nullptr; }

    static int32_t VIVI_CALL Callback(int32_t, int32_t, int32_t current) {
        Sweep* self = active;
        self->values.push_back(current);
        if (self->snapshots_) {
            self->states.emplace_back(*self->output_);
        } else if (self->values.size() == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return static_cast<int>(self->values.size()) - 1 == self->cancelAt_ ? 1 : 0;
    }

    std::vector<int32_t> values;
    std::vector<State> states;  // the output at each report

  private:
    static inline Sweep* active = nullptr;
    const PRuda* output_;
    int cancelAt_;
    bool snapshots_;
};

class CancellationSweep : public ::testing::TestWithParam<SweepSetup> {};

TEST_P(CancellationSweep, EveryReport) {
    const SweepSetup setup = GetParam();
    const Case c = Cases()[setup.index];
    const testsupport::ForcedCpuPath path(setup.path);
    const bool oneThread = setup.threads == 1;

    // The reference: the full run on one thread, with the output at every report.
    Call full = c.make();
    std::vector<State> inputs;
    for (PRuda* image : full.readOnly)
        inputs.emplace_back(*image);
    std::vector<int32_t> reports;
    std::vector<State> reached;  // the output at each report
    int32_t fullResult;
    {
        const testsupport::ForcedThreads one(1);
        Sweep fullSweep(full.output, -1, true);
        fullResult = full.run(&Sweep::Callback, kStart, kEnd);
        reports = fullSweep.values;
        reached = std::move(fullSweep.states);
    }
    ASSERT_NE(fullResult, 0);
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
    const State& begun = reached.front();

    const testsupport::ForcedThreads threads(setup.threads);
    if (!oneThread) {  // the full run on several threads is the one-thread run
        Call call = c.make();
        Sweep sweep(call.output, -1, false);
        EXPECT_EQ(call.run(&Sweep::Callback, kStart, kEnd), fullResult);
        EXPECT_EQ(sweep.values, reports);
        EXPECT_TRUE(Same(*finished.image, *call.output));
    }
    for (int k = 0; k < static_cast<int>(reports.size()); ++k) {
        SCOPED_TRACE("cancel at report " + std::to_string(k) + " of " +
                     std::to_string(reports.size()));
        Call call = c.make();
        Sweep sweep(call.output, k, oneThread);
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
        EXPECT_TRUE(std::equal(sweep.values.begin(), sweep.values.end(), reports.begin()));
        if (oneThread) {
            EXPECT_TRUE(Same(*sweep.states.back().image, *call.output))
                << "the output changed after the cancelling report";
        }
        if (c.pixelsFromEither) {
            EXPECT_TRUE(EachPixelFrom(*call.output, *finished.image, *begun.image));
            if (!oneThread) {
                EXPECT_TRUE(FinishedWhereReached(*call.output,
                                                 *reached[static_cast<size_t>(k)].image,
                                                 *finished.image, *begun.image));
            }
        }
    }
    std::printf("%s: %zu cancellation points\n", c.name, reports.size());
}

INSTANTIATE_TEST_SUITE_P(Exports, CancellationSweep, ::testing::ValuesIn(SweepSetups()), SetupName);

}  // namespace

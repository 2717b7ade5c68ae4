#include "core/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/images.h"

namespace {

using testsupport::ProgressRecorder;
using vivi::Progress;

std::vector<int32_t> Range(int32_t from, int32_t to, int32_t by) {
    std::vector<int32_t> values;
    for (int32_t v = from; v <= to; v += by)
        values.push_back(v);
    return values;
}

// Runs Begin, `units` Advances and Finish, and returns every value reported.
std::vector<int32_t> Record(int32_t start, int32_t end, uint32_t divisor, int units,
                            Progress::Limit limit = Progress::Limit::kClamp) {
    ProgressRecorder recorder;
    Progress progress(&ProgressRecorder::Callback, start, end, limit);
    progress.Begin(divisor);
    for (int i = 0; i < units; ++i)
        EXPECT_FALSE(progress.Advance());
    progress.Finish();
    for (size_t i = 0; i < recorder.starts.size(); ++i) {
        EXPECT_EQ(recorder.starts[i], start);  // the caller's range, unchanged, in every call
        EXPECT_EQ(recorder.ends[i], end);
    }
    return recorder.values;
}

struct Case {
    const char* name;
    int32_t start, end;
    uint32_t divisor;
    int units;
    std::vector<int32_t> expected;
};

TEST(Progress, ReportsAsTheProcedureSays) {
    std::vector<int32_t> evens = Range(0, 98, 2);
    evens.push_back(100);
    const Case cases[] = {
        // step 9.9 as a float is 9.8999996; the tenth sum still reaches 99
        {"0..100 over 10", 0, 100, 10, 10, {0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 99, 100}},
        // step exactly 1: a unit reports only once the sum passes current + 1
        {"0..100 over 99", 0, 100, 99, 99, evens},
        {"start equal to end", 7, 7, 5, 5, {7}},
        {"end is start + 1", 7, 8, 5, 5, {7, 8}},
        {"start above end", 100, 0, 4, 4, {100, 0}},
        {"zero units", 0, 100, 0, 0, {0, 100}},
        {"zero units, start equal to end", 5, 5, 0, 0, {5}},
        {"range narrower than the units", 0, 3, 4, 4, {0, 1, 3}},
        // values are truncated toward zero, also below zero
        {"negative range", -50, -10, 4, 4, {-50, -40, -30, -20, -11, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Record(c.start, c.end, c.divisor, c.units), c.expected);
    }
}

TEST(Progress, ClampsToEndUnlessToldNotTo) {
    // A divisor smaller than the units done (a three-row diagonal mirror: divisor 1, two units).
    EXPECT_EQ(Record(0, 100, 1, 2), (std::vector<int32_t>{0, 99, 100}));
    EXPECT_EQ(Record(0, 100, 1, 2, Progress::Limit::kNone),
              (std::vector<int32_t>{0, 99, 198, 100}));
}

TEST(Progress, ZeroDivisorWithWorkStaysInRange) {
    // One unit done although the divisor is 0: the step is infinite (or not a number for an
    // empty span); whatever is reported lies within the range and Finish reports end.
    for (auto limit : {Progress::Limit::kClamp, Progress::Limit::kNone}) {
        for (int32_t end : {0, 1, 100}) {
            const auto values = Record(0, end, 0, 1, limit);
            ASSERT_FALSE(values.empty());
            EXPECT_EQ(values.back(), end);
            if (limit == Progress::Limit::kClamp) {
                for (int32_t v : values)
                    EXPECT_TRUE(v >= 0 && v <= end) << v;
            }
        }
    }
}

TEST(Progress, ExtremeRangeDoesNotOverflow) {
    // The last float total rounds to 2^31, one past INT32_MAX: with or without the limit at end
    // it must be reported as INT32_MAX, not converted out of range.
    for (auto limit : {Progress::Limit::kClamp, Progress::Limit::kNone}) {
        for (uint32_t units : {2u, 3u}) {
            const auto values = Record(INT32_MIN, INT32_MAX, units, static_cast<int>(units), limit);
            ASSERT_EQ(values.size(), units + 1u) << units;
            EXPECT_EQ(values.front(), INT32_MIN);
            EXPECT_EQ(values.back(), INT32_MAX);
            for (size_t i = 1; i < values.size(); ++i)
                EXPECT_GT(values[i], values[i - 1]);
        }
    }
}

TEST(Progress, BeginCannotCancelButAdvanceCan) {
    // Cancels on the first report after Begin.
    ProgressRecorder recorder(1);
    Progress progress(&ProgressRecorder::Callback, 0, 10, Progress::Limit::kClamp);
    progress.Begin(2);
    EXPECT_TRUE(progress.Advance());  // 4.5 passes 1: reported, and the answer cancels
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 4}));
}

TEST(Progress, NullCallbackNeverCancels) {
    Progress progress(nullptr, 0, 100);
    progress.Begin(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(progress.Advance());
    progress.Finish();
}

TEST(Progress, SplitRangeReportsBothHalves) {
    // A range split at its middle: the first half over 4 units limited to 50, the second half
    // opening with a report of 50 and rising over 2 units to the end.
    ProgressRecorder recorder;
    Progress progress(&ProgressRecorder::Callback, 0, 100);
    progress.BeginSpan(0, 50, 4);
    for (int i = 0; i < 4; ++i)
        progress.Advance();
    progress.BeginSpan(50, 100, 2);
    for (int i = 0; i < 2; ++i)
        progress.Advance();
    progress.Finish();
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 12, 24, 36, 49, 50, 74, 99, 100}));
    for (int32_t s : recorder.starts)
        EXPECT_EQ(s, 0);
    for (int32_t e : recorder.ends)
        EXPECT_EQ(e, 100);
}

}  // namespace

// The exports that succeed without a single report (vivi.h lists them): each hands its work to
// the store whole.
TEST(Progress, ExportsThatSucceedWithoutAReport) {
    using testsupport::MakeImage;
    const auto palette = MakeImage(ruda::kPalette8, 9, 7, 1);
    const auto colour = MakeImage(ruda::kBgr24, 9, 7, 2);
    const auto gray = MakeImage(ruda::kGray8, 9, 7, 3);
    PRuda into;
    const auto sameSize = MakeImage(ruda::kBgr24, 9, 7, 4);
    const auto target = MakeImage(ruda::kBgr24, 12, 12, 5);
    // clang-format off
    const struct { const char* name; std::function<int32_t(ProgressCallback)> run; } cases[] = {
        {"Invert through a palette",       [&](ProgressCallback cb) { return Invert(palette.get(), 0, cb, 0, 100); }},
        {"CombineImage without a mask",    [&](ProgressCallback cb) { return CombineImage(colour.get(), nullptr, target.get(), nullptr, nullptr, cb, 0, 100); }},
        {"supersampled turn by -720",      [&](ProgressCallback cb) { return RotateGrayImage(gray.get(), &into, -720, 3, 0, cb, 0, 100); }},
        {"RescaleImage at the same size",  [&](ProgressCallback cb) { return RescaleImage(colour.get(), sameSize.get(), cb, 0, 100); }},
        {"Rescale24bit at its own size",   [&](ProgressCallback cb) { return Rescale24bit(colour.get(), gray.get(), &into, 9, 7, cb, 0, 100); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        ProgressRecorder recorder;
        EXPECT_NE(c.run(&ProgressRecorder::Callback), 0) << c.name;
        EXPECT_TRUE(recorder.values.empty()) << c.name;
    }
}

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/fault_injection.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "support/rescale_fixtures.h"
#include "support/rescale_reference.h"
#include "vivi.h"

namespace {

using rescaletest::ImageOfRows;
using rescaletest::Rows;
using rescaletest::WorkingRows;
using testsupport::MakeImage;
using testsupport::ProgressRecorder;
using testsupport::SamePixels;

std::unique_ptr<PRuda> Blank(int type, int width, int height) {
    return MakeImage(type, width, height, 7);
}

bool Allowed(int source, int destination) {
    return destination == source || destination == 1 ||
           (destination == 5 && (source == 5 || source == 0));
}

TEST(RescaleImage, SameTypeAndSizeIsTheStoresCopyWithoutProgress) {
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 9, 4, 10 + type);
        auto destination = MakeImage(type, 9, 4, 50 + type);
        ProgressRecorder recorder;
        EXPECT_NE(
            RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 100), 0)
            << type;
        EXPECT_TRUE(SamePixels(*source, *destination)) << type;
        EXPECT_TRUE(recorder.values.empty()) << type;
    }
}

// Every pair of types, at a change of size: the allowed pairs rescale, the others fail before
// anything is written or reported.
TEST(RescaleImage, AllowedAndRefusedTypePairs) {
    for (int from : testsupport::kAllTypes) {
        for (int to : testsupport::kAllTypes) {
            auto source = MakeImage(from, 6, 5, 3);
            auto destination = MakeImage(to, 4, 7, 4);
            auto before = MakeImage(to, 4, 7, 4);
            ProgressRecorder recorder;
            const int result =
                RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 100);
            if (Allowed(from, to)) {
                EXPECT_NE(result, 0) << from << " to " << to;
                EXPECT_EQ(recorder.values.back(), 100) << from << " to " << to;
            } else {
                EXPECT_EQ(result, 0) << from << " to " << to;
                EXPECT_TRUE(SamePixels(*before, *destination)) << from << " to " << to;
                EXPECT_TRUE(recorder.values.empty()) << from << " to " << to;
            }
            EXPECT_EQ(destination->GetImageType(), to);
        }
    }
}

TEST(RescaleImage, RefusesMissingOrSharedImages) {
    auto source = MakeImage(ruda::kBgr24, 5, 5, 1);
    auto copy = MakeImage(ruda::kBgr24, 5, 5, 1);
    auto destination = MakeImage(ruda::kBgr24, 3, 3, 2);
    auto untouched = MakeImage(ruda::kBgr24, 3, 3, 2);
    PRuda empty;
    ProgressRecorder recorder;
    auto* callback = &ProgressRecorder::Callback;
    EXPECT_EQ(RescaleImage(nullptr, destination.get(), callback, 0, 100), 0);
    EXPECT_EQ(RescaleImage(source.get(), nullptr, callback, 0, 100), 0);
    EXPECT_EQ(RescaleImage(source.get(), source.get(), callback, 0, 100), 0);
    EXPECT_EQ(RescaleImage(&empty, destination.get(), callback, 0, 100), 0);
    EXPECT_EQ(RescaleImage(source.get(), &empty, callback, 0, 100), 0);
    EXPECT_TRUE(SamePixels(*copy, *source));
    EXPECT_TRUE(SamePixels(*untouched, *destination));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(recorder.values.empty());
}

// Ten gray rows to three, widths equal so that only the rows are mixed: each destination row is
// the area mean of the source rows it covers, truncated, and each source row is one unit of
// progress (range 0 to 11 over 10 units steps by exactly 1: even values, then 11).
TEST(RescaleImage, ShrinksTenRowsToThree) {
    auto source = MakeImage(ruda::kGray8, 5, 10, 21);
    const Rows r = WorkingRows(*source, 1);
    auto destination = Blank(5, 5, 3);
    ProgressRecorder recorder;
    ASSERT_NE(RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 11), 0);
    const Rows out = WorkingRows(*destination, 1);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(out[0][x], (3 * r[0][x] + 3 * r[1][x] + 3 * r[2][x] + 1 * r[3][x]) / 10) << x;
        EXPECT_EQ(out[1][x], (2 * r[3][x] + 3 * r[4][x] + 3 * r[5][x] + 2 * r[6][x]) / 10) << x;
        EXPECT_EQ(out[2][x], (1 * r[6][x] + 3 * r[7][x] + 3 * r[8][x] + 3 * r[9][x]) / 10) << x;
    }
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 11}));
}

TEST(RescaleImage, EnlargesThreeRowsToTen) {
    auto source = MakeImage(ruda::kBgr24, 4, 3, 22);
    const Rows r = WorkingRows(*source, 3);
    auto destination = Blank(1, 4, 10);
    ProgressRecorder recorder;
    ASSERT_NE(RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 11), 0);
    const Rows out = WorkingRows(*destination, 3);
    const int weights[10][3] = {{10, 0, 0}, {10, 0, 0}, {7, 3, 0}, {4, 6, 0},  {1, 9, 0},
                                {0, 8, 2},  {0, 5, 5},  {0, 2, 8}, {0, 0, 10}, {0, 0, 10}};
    for (int y = 0; y < 10; ++y) {
        for (size_t v = 0; v < out[y].size(); ++v) {
            const int64_t expected =
                (weights[y][0] * r[0][v] + weights[y][1] * r[1][v] + weights[y][2] * r[2][v]) / 10;
            EXPECT_EQ(out[y][v], expected) << "row " << y << ", value " << v;
        }
    }
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 11}));
}

// Equal heights: one unit per row (4 rows over the range 0 to 5: 2, 4, then 5), the rows
// converted; a bilevel source into gray gives 0 and 255.
TEST(RescaleImage, EqualHeightsConvertEveryRow) {
    auto source = MakeImage(ruda::kBilevel, 11, 4, 23);
    auto destination = Blank(5, 11, 4);
    ProgressRecorder recorder;
    ASSERT_NE(RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 5), 0);
    EXPECT_EQ(WorkingRows(*destination, 1), WorkingRows(*source, 1));
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2, 4, 5}));
}

// Random sizes, both directions of both axes and enlargements above six times included, gray and
// colour, with conversions from other types: the result is the separable reading of the tables.
TEST(RescaleImage, MatchesTheSeparableReadingOfTheTables) {
    struct Pair {
        int from, to;
    };
    const Pair pairs[] = {{5, 5}, {1, 1}, {0, 5}, {3, 1}, {2, 1}, {5, 1}, {9, 1}, {8, 1}};
    std::mt19937 random(2024);
    auto length = [&random] { return 1 + static_cast<int>(random() % 20); };
    for (const Pair& pair : pairs) {
        for (int trial = 0; trial < 40; ++trial) {
            const int ws = length(), hs = length(), wd = length(), hd = length();
            if (pair.from == pair.to && ws == wd && hs == hd) continue;
            SCOPED_TRACE(testing::Message() << pair.from << " to " << pair.to << ", " << ws << "x"
                                            << hs << " to " << wd << "x" << hd);
            auto source = MakeImage(pair.from, ws, hs, static_cast<uint32_t>(random()));
            auto destination = Blank(pair.to, wd, hd);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0);
            const int channels = pair.to == 5 ? 1 : 3;
            EXPECT_EQ(WorkingRows(*destination, channels),
                      rescaletest::ReadImage(WorkingRows(*source, channels), channels, wd, hd));
        }
    }
}

// Single rows and single columns, as source and as destination.
TEST(RescaleImage, OneRowAndOneColumn) {
    struct Case {
        int ws, hs, wd, hd;
    };
    const Case cases[] = {{7, 1, 7, 5},  {7, 1, 3, 4}, {7, 1, 12, 1}, {1, 6, 5, 6}, {1, 6, 4, 2},
                          {1, 6, 1, 13}, {7, 5, 7, 1}, {7, 5, 1, 5},  {6, 4, 1, 1}, {1, 1, 4, 3}};
    for (int type : {ruda::kGray8, ruda::kBgr24}) {
        const int channels = type == ruda::kGray8 ? 1 : 3;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.ws << "x" << c.hs
                                            << " to " << c.wd << "x" << c.hd);
            auto source = MakeImage(type, c.ws, c.hs, 31);
            auto destination = Blank(type, c.wd, c.hd);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0);
            EXPECT_EQ(WorkingRows(*destination, channels),
                      rescaletest::ReadImage(WorkingRows(*source, channels), channels, c.wd, c.hd));
        }
    }
    // A single row enlarged: every row is the source row.
    auto row = MakeImage(ruda::kBgr24, 5, 1, 32);
    auto tall = Blank(1, 5, 6);
    ASSERT_NE(RescaleImage(row.get(), tall.get(), nullptr, 0, 0), 0);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(testsupport::RunBytes(*tall, y), testsupport::RunBytes(*row, 0));
}

// A flat image stays flat, and keeps its stored value, at every size and for every type
// (enlargements above six times included). The sixteen-bit gray value is a multiple of 257, which
// the three working bytes carry exactly.
TEST(RescaleImage, FlatStaysFlat) {
    const uint64_t values[11] = {1,      0x306090,   9,
                                 200,    0x5AB3,     77,
                                 0xC3A5, 0x80102030, (0xA0B1ull << 32) | (0x1234ull << 16) | 0xFEDC,
                                 0x8080, 0x7F3060C0};
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {3, 2}, {5, 13}, {17, 4}, {50, 45}, {20, 7}};
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 7, 6, 1);
        source->Clear(values[type]);
        for (const Size& size : sizes) {
            auto destination = Blank(type, size.w, size.h);
            auto expected = Blank(type, size.w, size.h);
            expected->Clear(values[type]);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0) << type;
            EXPECT_TRUE(SamePixels(*expected, *destination))
                << "type " << type << ", " << size.w << "x" << size.h;
        }
    }
}

// Palette types take nearest rows and nearest columns: Hs 3 to Hd 5 takes rows 0, 1, 1, 2, 2,
// 5 to 3 takes 0, 2, 4, and equal heights take every row once; columns alike.
TEST(RescaleImage, NearestRowsAndColumnsForPaletteTypes) {
    struct Case {
        int type, ws, hs, wd, hd;
        std::vector<int> rows, columns;
    };
    const Case cases[] = {
        {3, 3, 3, 5, 5, {0, 1, 1, 2, 2}, {0, 1, 1, 2, 2}},
        {3, 5, 5, 3, 3, {0, 2, 4}, {0, 2, 4}},
        {3, 4, 4, 7, 4, {0, 1, 2, 3}, {0, 1, 1, 2, 2, 3, 3}},
        {2, 3, 3, 5, 5, {0, 1, 1, 2, 2}, {0, 1, 1, 2, 2}},  // packed 4-bit, odd widths
        {2, 3, 1, 1, 3, {0, 0, 0}, {0}},
    };
    for (const Case& c : cases) {
        auto source = MakeImage(c.type, c.ws, c.hs, 0);
        for (int y = 0; y < c.hs; ++y) {
            for (int x = 0; x < c.ws; ++x)
                source->SetPixel(x, y, c.ws * y + x);
        }
        auto destination = Blank(c.type, c.wd, c.hd);
        ProgressRecorder recorder;
        ASSERT_EQ(
            RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, c.hd + 1),
            1);
        for (int y = 0; y < c.hd; ++y) {
            for (int x = 0; x < c.wd; ++x) {
                EXPECT_EQ(destination->GetPixel(x, y, nullptr),
                          static_cast<uint32_t>(c.ws * c.rows[y] + c.columns[x]))
                    << "type " << c.type << ", pixel " << x << "," << y;
            }
        }
        // one unit per destination row: Hd units over a range of Hd + 1 report every other row
        EXPECT_EQ(recorder.values.size(), static_cast<size_t>(c.hd / 2 + 2)) << c.type;
    }
}

// A cancel stops at once: the rows written so far stay, later ones are not written, and no
// Finish is reported.
TEST(RescaleImage, CancelStopsAtOnce) {
    auto source = MakeImage(ruda::kGray8, 6, 10, 41);
    auto destination = Blank(5, 6, 3);
    auto untouched = Blank(5, 6, 3);
    ProgressRecorder recorder(1);
    EXPECT_EQ(RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 11), 0);
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(testsupport::RunBytes(*destination, 2), testsupport::RunBytes(*untouched, 2));
}

// Equal heights go from the last row up: cancelled at the first report (after two rows), only
// the two bottom rows are written.
TEST(RescaleImage, EqualHeightsStoreTheLastRowFirst) {
    auto source = MakeImage(ruda::kBilevel, 9, 6, 42);
    auto destination = Blank(5, 9, 6);
    auto untouched = Blank(5, 9, 6);
    ProgressRecorder recorder(1);
    EXPECT_EQ(RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, 7), 0);
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2}));
    const Rows converted = WorkingRows(*source, 1);
    const Rows out = WorkingRows(*destination, 1);
    const Rows before = WorkingRows(*untouched, 1);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(out[y], y >= 4 ? converted[y] : before[y]) << "row " << y;
}

// Advance reports the running total truncated, not limited to end: over 0 to 33554433 in ten
// units the 32-bit float total ends above end, and that value is reported before Finish
// delivers end. Ten units in each path: ten source rows shrinking, ten destination rows
// enlarging and by nearest rows.
TEST(RescaleImage, ReportsAreNotLimitedToEnd) {
    struct Case {
        int type, hs, hd;
    };
    const Case cases[] = {{5, 10, 3}, {1, 3, 10}, {3, 4, 10}};
    const int32_t end = 33554433;
    const std::vector<int32_t> expected = {0,        3355443,  6710886,  10066330,
                                           13421773, 16777216, 20132660, 23488104,
                                           26843548, 30198992, 33554436, end};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.hs << " to " << c.hd);
        auto source = MakeImage(c.type, 4, c.hs, 43);
        auto destination = Blank(c.type, 4, c.hd);
        ProgressRecorder recorder;
        ASSERT_NE(
            RescaleImage(source.get(), destination.get(), &ProgressRecorder::Callback, 0, end), 0);
        EXPECT_EQ(recorder.values, expected);
    }
}

// A row fetch that fails (its scratch row cannot be had) ends the call with Finish and 0 wherever
// it happens, the first row's fetch included (then Begin and Finish are the only reports), on one
// lane and on several; an allocation that fails before Begin reports nothing. Each allocation of
// the call is failed in turn. On several lanes an allocation the thread pool can do without may
// fail without failing the call: the result is then the full one. Six-byte working rows (type 10)
// and nearest rows (type 3) take scratch for every fetch; shrinking, enlarging, equal heights.
TEST(RescaleImage, FailedRowFetchReportsFinishAndReturnsZero) {
    struct Case {
        int type, ws, hs, wd, hd;
        bool firstFetchAlone;  // no report between Begin and the first fetch
    };
    // clang-format off
    const Case cases[] = {
        {10, 40, 9, 23, 4, false},
        {10, 19, 3, 45, 8, true},
        {10, 40, 5, 23, 5, true},
        {3, 21, 4, 50, 9, true},
    };
    // clang-format on
    for (int threads : {1, 3}) {
        testsupport::ForcedThreads forced(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << threads << " threads, type " << c.type << " " << c.ws
                                            << "x" << c.hs << " to " << c.wd << "x" << c.hd);
            auto source = MakeImage(c.type, c.ws, c.hs, 61);
            auto full = Blank(c.type, c.wd, c.hd);
            const int32_t fullResult = RescaleImage(source.get(), full.get(), nullptr, 0, 0);
            ASSERT_NE(fullResult, 0);
            bool firstFetchFailed = false;
            for (long long n = 1;; ++n) {
                ASSERT_LT(n, 1000) << "the call never got through";
                auto destination = Blank(c.type, c.wd, c.hd);
                ProgressRecorder recorder;
                ruda::FailAllocationAt(n);
                const int32_t result = RescaleImage(source.get(), destination.get(),
                                                    &ProgressRecorder::Callback, 0, 100);
                const long long counted = ruda::AllocationsCounted();
                ruda::FailAllocationAt(0);
                if (counted < n || result != 0) {
                    EXPECT_TRUE(counted < n || threads > 1) << "allocation " << n;
                    EXPECT_EQ(result, fullResult);
                    EXPECT_TRUE(SamePixels(*full, *destination)) << "allocation " << n;
                    if (counted < n) break;
                    continue;
                }
                if (recorder.values.empty()) continue;  // failed before Begin
                EXPECT_EQ(recorder.values.front(), 0) << "allocation " << n;
                EXPECT_EQ(recorder.values.back(), 100) << "allocation " << n;
                if (recorder.values == std::vector<int32_t>{0, 100}) firstFetchFailed = true;
            }
            EXPECT_TRUE(firstFetchFailed || !c.firstFetchAlone);
        }
    }
}

}  // namespace

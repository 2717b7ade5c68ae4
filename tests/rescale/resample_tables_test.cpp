#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "rescale/resample_tables.h"
#include "support/rescale_reference.h"

namespace {

using rescaletest::AxisTables;
using rescaletest::Build;

struct TableCase {
    const char* name;
    int s, d;
    std::vector<int32_t> step, first, second;  // the entries written; the rest must stay 0
};

std::vector<int32_t> Padded(std::vector<int32_t> written, size_t entries) {
    written.resize(entries, 0);
    return written;
}

TEST(ResampleTables, WorkedExamples) {
    const std::vector<int32_t> none;
    // clang-format off
    const TableCase cases[] = {
        {"equal lengths",                  5,  5,  none,                                                         none,                                                                         none},
        {"shrink 10 to 3",                 10, 3,  {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},                         {3, 3, 3, 1, 2, 3, 3, 2, 1, 3, 3, 3},                                         none},
        {"shrink 3 to 2",                  3,  2,  {0, 1, 0, 1},                                                 {2, 1, 1, 2},                                                                 none},
        {"shrink 4 to 1",                  4,  1,  {0, 0, 0, 1},                                                 {1, 1, 1, 1},                                                                 none},
        // a source and a destination pixel ending together: step 1, then weight 0 and step 0
        {"shrink 4 to 2",                  4,  2,  {0, 1, 0, 0, 1},                                              {2, 2, 0, 2, 2},                                                              none},
        {"enlarge 3 to 10",                3,  10, {0, 0, 0, 0, 1, 0, 0, 2, 0, 0},                               {10, 10, 7, 4, 1, 8, 5, 2, 10, 10},                                           {0, 0, 3, 6, 9, 2, 5, 8, 0, 0}},
        // the last entry's step 4 equals S and is cleared by the tail walk
        {"enlarge 4 to 6",                 4,  6,  {0, 1, 2, 0, 3, 0},                                           {6, 2, 4, 6, 2, 6},                                                           {0, 4, 2, 0, 4, 0}},
        {"enlarge 1 to 3",                 1,  3,  {0, 0, 0},                                                    {3, 3, 3},                                                                    {0, 0, 0}},
        {"enlarge 2 to 20, sharpened",     2,  20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {20, 20, 20, 20, 20, 20, 20, 18, 16, 13, 10, 8, 5, 2, 0, 20, 20, 20, 20, 20}, {0, 0, 0, 0, 0, 0, 0, 2, 4, 7, 10, 12, 15, 18, 20, 0, 0, 0, 0, 0}},
        // exactly six times: plain interpolation (sharpened, entry 5 would get 3, not 4)
        {"enlarge 2 to 12, not sharpened", 2,  12, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},                         {12, 12, 12, 12, 10, 8, 6, 4, 2, 12, 12, 12},                                 {0, 0, 0, 0, 2, 4, 6, 8, 10, 0, 0, 0}},
    };
    // clang-format on
    for (const TableCase& c : cases) {
        const AxisTables t = Build(c.s, c.d);
        const size_t entries = t.step.size();
        EXPECT_EQ(t.step, Padded(c.step, entries)) << c.name;
        EXPECT_EQ(t.first, Padded(c.first, entries)) << c.name;
        EXPECT_EQ(t.second, Padded(c.second, entries)) << c.name;
    }
}

// Shrinking: every destination pixel's weights add up to S, there are exactly S - 1 moves, and
// the walk ends on a zero entry within S + D entries. Enlarging: the weights of every entry add
// up to D, the pair moves exactly S - 1 times and B has no weight once it has passed the last
// source pixel. Checked over a range of lengths, odd ratios and large ones included.
TEST(ResampleTables, InvariantsOverManyLengths) {
    std::vector<std::pair<int, int>> lengths;
    for (int s = 1; s <= 40; ++s) {
        for (int d = 1; d <= 40; ++d)
            lengths.push_back({s, d});
    }
    for (auto [s, d] : std::vector<std::pair<int, int>>{{6000, 2000},
                                                        {6000, 4620},
                                                        {6000, 13800},
                                                        {4000, 1333},
                                                        {7, 1000},
                                                        {1, 999},
                                                        {3, 18},
                                                        {3, 19},
                                                        {46341, 46342}}) {
        lengths.push_back({s, d});
    }
    for (auto [s, d] : lengths) {
        SCOPED_TRACE(testing::Message() << s << " to " << d);
        const AxisTables t = Build(s, d);
        if (d < s) {
            int moves = 0, pixels = 0;
            int64_t sum = 0;
            size_t k = 0;
            for (; moves < s; ++k) {
                ASSERT_LT(k, static_cast<size_t>(s + d));
                sum += t.first[k];
                if (t.step[k] == 1) {
                    ASSERT_EQ(sum, s) << "destination pixel " << pixels;
                    sum = 0;
                    ++pixels;
                } else {
                    ASSERT_EQ(t.step[k], 0);
                    ++moves;
                }
            }
            EXPECT_EQ(pixels, d);
            EXPECT_EQ(t.first[k - 1], 0);  // the walk ended on the zero entry
            EXPECT_TRUE(
                std::all_of(t.second.begin(), t.second.end(), [](int32_t v) { return v == 0; }));
        } else if (d > s) {
            int moves = 0;
            for (int k = 0; k < d; ++k) {
                ASSERT_EQ(t.first[k] + t.second[k], d) << k;
                ASSERT_GE(t.second[k], 0) << k;
                if (moves >= s - 1) {
                    ASSERT_EQ(t.second[k], 0) << "B past the end at " << k;
                }
                if (t.step[k] != 0) ++moves;
            }
            EXPECT_EQ(moves, s - 1);
        } else {
            EXPECT_TRUE(
                std::all_of(t.first.begin(), t.first.end(), [](int32_t v) { return v == 0; }));
        }
    }
}

// Reading the tables: shrinking averages areas, enlarging interpolates between neighbours and
// repeats the edge pixels.
TEST(ResampleTables, ReadingRules) {
    const std::vector<int64_t> ten = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // (3*10 + 3*20 + 3*30 + 1*40) / 10 = 22, (2*40 + 3*50 + 3*60 + 2*70) / 10 = 55, ...
    EXPECT_EQ(rescaletest::ReadLine(Build(10, 3), ten, 1), (std::vector<int64_t>{22, 55, 88}));
    EXPECT_EQ(rescaletest::ReadLine(Build(4, 1), {1, 2, 3, 5}, 1), (std::vector<int64_t>{2}));
    EXPECT_EQ(rescaletest::ReadLine(Build(3, 10), {0, 100, 200}, 1),
              (std::vector<int64_t>{0, 0, 30, 60, 90, 120, 150, 180, 200, 200}));
    EXPECT_EQ(rescaletest::ReadLine(Build(1, 3), {77}, 1), (std::vector<int64_t>{77, 77, 77}));
}

}  // namespace

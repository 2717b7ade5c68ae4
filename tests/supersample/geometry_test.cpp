#include "supersample/supersample_geometry.h"

#include <gtest/gtest.h>

namespace {

using vivi::supersample::RoundHalfAway;
using vivi::supersample::SampleIndex;

TEST(SupersampleGeometry, SampleIndexDiffersFromFloorOnlyJustBelowWholeNumbers) {
    struct Case {
        double v;
        int64_t expected;
    };
    const Case cases[] = {
        {-0.0005, 0},   // floor gives -1
        {-1.0005, -1},  // floor gives -2
        {-2.0009, -2},  // within 0.001: still the pixel above
        {-0.5, -1},
        {-1.5, -2},
        {-0.0011, -1},
        {-2.9995, -3},
        {0.0, 0},
        {-0.0, 0},
        {0.9999, 0},
        {2.5, 2},
        // the edge of the band: -0.001 - 0.999 is exactly -1 in doubles
        {-0.001, -1},
        {-1.001, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleIndex(c.v), c.expected) << c.v;
}

TEST(SupersampleGeometry, CornersRoundHalvesAwayFromZero) {
    struct Case {
        double v;
        int64_t expected;
    };
    const Case cases[] = {
        {0.5, 1},
        {-0.5, -1},
        {70.7106, 71},
        {-70.7106, -71},
        {1.4999, 1},
        {-1.4999, -1},
        {-2.5, -3},
        {2.5, 3},
        {0.0, 0},
        {-1e-13, 0},
        // the largest double below 0.5 plus 0.5 rounds to 1.0: unlike round-to-nearest, it
        // gives 1
        {0.49999999999999994, 1},
        {-0.49999999999999994, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfAway(c.v), c.expected) << c.v;
}

}  // namespace

// The supersampled rotations on every CPU path against the plain path: seeded cases of both
// image types and all three operations, widths 1 to 4096 with every row-padding residue, angles
// -720 to 720, grid factors 1 to 16 (and 256 on tiny images), both kinds of pixel memory, and
// cancellation. Result, destination bytes and progress reports must be those of the plain path.
// A failing case prints its seed; VIVI_FASTPATH_SEED=<seed> reruns it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fastpath/rotate_fastpath.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using rotatefastpath::ForcedCpuPath;
using testsupport::ProgressRecorder;
using vivi_common::CpuPath;

enum class Operation { kWithBackground, kNearestEdge, kGray };

struct Case {
    Operation operation;
    int width;
    int height;
    int angle;
    int n;
    uint32_t background;
    int memType;
    int cancelAt;  // 0: run to the end
};

Case CaseFor(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Case c{};
    c.operation = static_cast<Operation>(pick(0, 2));
    const int residue = static_cast<int>(seed % 4);  // the row padding cycles through the cases
    const int shape = pick(0, 9);
    if (shape < 6) {
        c.width = 4 * pick(0, 10) + residue;
        c.height = pick(1, 40);
    } else if (shape < 9) {
        c.width = 4 * pick(0, 75) + residue;
        c.height = pick(1, 12);
    } else {
        c.width = 4 * pick(0, 1023) + residue;
        c.height = pick(1, 2);
    }
    c.width = std::max(c.width, 1);
    const int angleKind = pick(0, 9);
    if (angleKind == 0) {
        c.angle = 90 * pick(-8, 8);
    } else if (angleKind == 1) {
        c.angle = pick(-3, 3) + 360 * pick(-2, 1);
    } else {
        c.angle = pick(-720, 720);
    }
    const int gridKind = pick(0, 19);
    c.n = gridKind < 12 ? pick(1, 4) : gridKind < 19 ? pick(5, 16) : 256;
    // Keep each case small: the plain path reads every sample through the store.
    const int64_t area = static_cast<int64_t>(c.width + c.height) * (c.width + c.height);
    while (c.n > 1 && area * c.n * c.n > 3000000)
        c.n = c.n > 16 ? 16 : c.n - 1;
    c.background = static_cast<uint32_t>(random());
    c.memType = pick(0, 3) == 0 ? 1 : 15;
    c.cancelAt = pick(0, 6) == 0 ? pick(1, 8) : 0;
    return c;
}

std::string Describe(uint32_t seed, const Case& c) {
    static const char* const names[] = {"Rotate24bitImageWithBKClr", "Rotate24bitImage",
                                        "RotateGrayImage"};
    return "seed " + std::to_string(seed) + ": " + names[static_cast<int>(c.operation)] + " " +
           std::to_string(c.width) + " x " + std::to_string(c.height) + ", angle " +
           std::to_string(c.angle) + ", n " + std::to_string(c.n) + ", memory type " +
           std::to_string(c.memType) + ", cancel at " + std::to_string(c.cancelAt);
}

struct Outcome {
    int32_t result;
    std::unique_ptr<PRuda> image;
    std::vector<int32_t> reports;
};

Outcome Rotate(const Case& c, const PRuda& source, CpuPath path) {
    ForcedCpuPath forced(path);
    ProgressRecorder recorder(c.cancelAt);
    Outcome out;
    out.image = std::make_unique<PRuda>();
    PRuda* src = const_cast<PRuda*>(&source);
    switch (c.operation) {
        case Operation::kWithBackground:
            out.result = Rotate24bitImageWithBKClr(src, out.image.get(), c.angle, c.n, c.background,
                                                   ProgressRecorder::Callback, 0, 100);
            break;
        case Operation::kNearestEdge:
            out.result = Rotate24bitImage(src, out.image.get(), c.angle, c.n,
                                          ProgressRecorder::Callback, 0, 100);
            break;
        case Operation::kGray:
            out.result = RotateGrayImage(src, out.image.get(), c.angle, c.n,
                                         static_cast<int32_t>(c.background),
                                         ProgressRecorder::Callback, 0, 100);
            break;
    }
    out.reports = recorder.values;
    return out;
}

TEST(SupersampleFastPath, EveryPathGivesThePlainBytes) {
    const auto paths = rotatefastpath::FastPaths();
    for (uint32_t seed : rotatefastpath::CaseSeeds(1000, 400)) {
        const Case c = CaseFor(seed);
        SCOPED_TRACE(Describe(seed, c));
        const int type = c.operation == Operation::kGray ? 5 : 1;
        const auto source = testsupport::MakeImage(type, c.width, c.height, seed, 0, 0, c.memType);
        const Outcome plain = Rotate(c, *source, CpuPath::kPlain);
        for (CpuPath path : paths) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            const Outcome fast = Rotate(c, *source, path);
            ASSERT_EQ(fast.result, plain.result);
            ASSERT_EQ(fast.reports, plain.reports);
            ASSERT_TRUE(testsupport::SamePixels(*plain.image, *fast.image));
        }
    }
}

// Memory type 8 may not be addressed: every path reads through the store, with the same bytes.
TEST(SupersampleFastPath, UnaddressableMemoryTakesTheStorePath) {
    for (int type : {1, 5}) {
        const auto source = testsupport::MakeImage(type, 37, 23, 5, 0, 0, 8);
        const Case c{
            type == 5 ? Operation::kGray : Operation::kNearestEdge, 37, 23, 30, 3, 0x1234, 8, 0};
        const Outcome plain = Rotate(c, *source, CpuPath::kPlain);
        for (CpuPath path : rotatefastpath::FastPaths()) {
            const Outcome fast = Rotate(c, *source, path);
            EXPECT_EQ(fast.result, plain.result);
            EXPECT_TRUE(testsupport::SamePixels(*plain.image, *fast.image));
        }
    }
}

}  // namespace

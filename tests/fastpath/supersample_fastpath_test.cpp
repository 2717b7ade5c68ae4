// The supersampled rotations on every CPU path against the plain path: seeded cases of both
// image types and all three operations, widths 1 to 4096 with every row-padding residue, angles
// -720 to 720, grid factors 1 to 16 (and 256 on tiny images), both kinds of pixel memory, and
// cancellation. Result, destination bytes and progress reports must be those of the plain path.
// A failing case prints its seed; VIVI_FASTPATH_SEED=<seed> reruns it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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
    rotatefastpath::CaseDraw draw(seed);
    Case c{};
    c.operation = static_cast<Operation>(draw.Pick(0, 2));
    const auto size = draw.Size(40, 12, 2);
    c.width = size.width;
    c.height = size.height;
    c.angle = draw.Angle();
    const int gridKind = draw.Pick(0, 19);
    c.n = gridKind < 12 ? draw.Pick(1, 4) : gridKind < 19 ? draw.Pick(5, 16) : 256;
    // Keep each case small: the plain path reads every sample through the store.
    const int64_t area = static_cast<int64_t>(c.width + c.height) * (c.width + c.height);
    while (c.n > 1 && area * c.n * c.n > 3000000)
        c.n = c.n > 16 ? 16 : c.n - 1;
    c.background = draw.Bits();
    c.memType = draw.MemType();
    c.cancelAt = draw.CancelAt();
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

rotatefastpath::Outcome Rotate(const Case& c, const PRuda& source, CpuPath path) {
    PRuda* src = const_cast<PRuda*>(&source);
    return rotatefastpath::RunOn(path, c.cancelAt, [&](PRuda* destination) {
        switch (c.operation) {
            case Operation::kWithBackground:
                return Rotate24bitImageWithBKClr(src, destination, c.angle, c.n, c.background,
                                                 ProgressRecorder::Callback, 0, 100);
            case Operation::kNearestEdge:
                return Rotate24bitImage(src, destination, c.angle, c.n, ProgressRecorder::Callback,
                                        0, 100);
            case Operation::kGray:
                break;
        }
        return RotateGrayImage(src, destination, c.angle, c.n, static_cast<int32_t>(c.background),
                               ProgressRecorder::Callback, 0, 100);
    });
}

TEST(SupersampleFastPath, EveryPathGivesThePlainBytes) {
    const auto paths = rotatefastpath::FastPaths();
    for (uint32_t seed : rotatefastpath::CaseSeeds(1000, 400)) {
        const Case c = CaseFor(seed);
        SCOPED_TRACE(Describe(seed, c));
        const int type = c.operation == Operation::kGray ? 5 : 1;
        const auto source = testsupport::MakeImage(type, c.width, c.height, seed, 0, 0, c.memType);
        const auto plain = Rotate(c, *source, CpuPath::kPlain);
        for (CpuPath path : paths) {
            ASSERT_TRUE(rotatefastpath::SameOutcome(plain, Rotate(c, *source, path)))
                << vivi_common::CpuPathName(path);
        }
    }
}

// Memory type 8 may not be addressed: every path reads through the store, with the same bytes.
TEST(SupersampleFastPath, UnaddressableMemoryTakesTheStorePath) {
    for (int type : {1, 5}) {
        const auto source = testsupport::MakeImage(type, 37, 23, 5, 0, 0, 8);
        const Case c{
            type == 5 ? Operation::kGray : Operation::kNearestEdge, 37, 23, 30, 3, 0x1234, 8, 0};
        const auto plain = Rotate(c, *source, CpuPath::kPlain);
        for (CpuPath path : rotatefastpath::FastPaths())
            EXPECT_TRUE(rotatefastpath::SameOutcome(plain, Rotate(c, *source, path)));
    }
}

}  // namespace

// RotateImage on every CPU path against the plain path: seeded cases of every image type, widths
// 1 to 4096 with every row-padding residue, angles -720 to 720, nearest and bilinear sampling,
// both kinds of pixel memory, and cancellation. Result, destination bytes and progress reports
// must be those of the plain path. A failing case prints its seed; VIVI_FASTPATH_SEED=<seed>
// reruns it alone.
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

struct Case {
    int type;
    int width;
    int height;
    int angle;
    int smooth;
    uint64_t background;
    int memType;
    int cancelAt;  // 0: run to the end
};

Case CaseFor(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Case c{};
    // Mostly the types with a vector kernel (24-bit colour, 8-bit gray), all the others too.
    const int typeKind = pick(0, 9);
    c.type = typeKind < 4 ? 1 : typeKind < 8 ? 5 : testsupport::kAllTypes[pick(0, 10)];
    const int residue = static_cast<int>(seed % 4);  // the row padding cycles through the cases
    const int shape = pick(0, 9);
    if (shape < 6) {
        c.width = 4 * pick(0, 16) + residue;
        c.height = pick(1, 64);
    } else if (shape < 9) {
        c.width = 4 * pick(0, 100) + residue;
        c.height = pick(1, 16);
    } else {
        c.width = 4 * pick(0, 1023) + residue;
        c.height = pick(1, 3);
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
    c.smooth = pick(0, 3) != 0 ? 1 : 0;
    c.background = static_cast<uint64_t>(random()) << 32 | random();
    c.memType = pick(0, 3) == 0 ? 1 : 15;
    c.cancelAt = pick(0, 6) == 0 ? pick(1, 8) : 0;
    return c;
}

std::string Describe(uint32_t seed, const Case& c) {
    return "seed " + std::to_string(seed) + ": type " + std::to_string(c.type) + ", " +
           std::to_string(c.width) + " x " + std::to_string(c.height) + ", angle " +
           std::to_string(c.angle) + ", smooth " + std::to_string(c.smooth) + ", memory type " +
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
    out.result = RotateImage(const_cast<PRuda*>(&source), out.image.get(), c.angle, c.smooth,
                             c.background, ProgressRecorder::Callback, 0, 100);
    out.reports = recorder.values;
    return out;
}

TEST(RotateImageFastPath, EveryPathGivesThePlainBytes) {
    const auto paths = rotatefastpath::FastPaths();
    for (uint32_t seed : rotatefastpath::CaseSeeds(5000, 600)) {
        const Case c = CaseFor(seed);
        SCOPED_TRACE(Describe(seed, c));
        const auto source =
            testsupport::MakeImage(c.type, c.width, c.height, seed, 2835, 2835, c.memType);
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

}  // namespace

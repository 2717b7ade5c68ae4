// RotateImage on every CPU path against the plain path: seeded cases of every image type, widths
// 1 to 4096 with every row-padding residue, angles -720 to 720, nearest and bilinear sampling,
// both kinds of pixel memory, and cancellation. Result, destination bytes and progress reports
// must be those of the plain path. A failing case prints its seed; VIVI_FASTPATH_SEED=<seed>
// reruns it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fastpath/rotate_fastpath.h"
#include "support/forced_threads.h"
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
    rotatefastpath::CaseDraw draw(seed);
    Case c{};
    // Mostly the types with a vector kernel (24-bit colour, 8-bit gray), all the others too.
    const int typeKind = draw.Pick(0, 9);
    c.type = typeKind < 4 ? 1 : typeKind < 8 ? 5 : testsupport::kAllTypes[draw.Pick(0, 10)];
    const auto size = draw.Size(64, 16, 3);
    c.width = size.width;
    c.height = size.height;
    c.angle = draw.Angle();
    c.smooth = draw.Pick(0, 3) != 0 ? 1 : 0;
    c.background = static_cast<uint64_t>(draw.Bits()) << 32 | draw.Bits();
    c.memType = draw.MemType();
    c.cancelAt = draw.CancelAt();
    return c;
}

std::string Describe(uint32_t seed, const Case& c) {
    return "seed " + std::to_string(seed) + ": type " + std::to_string(c.type) + ", " +
           std::to_string(c.width) + " x " + std::to_string(c.height) + ", angle " +
           std::to_string(c.angle) + ", smooth " + std::to_string(c.smooth) + ", memory type " +
           std::to_string(c.memType) + ", cancel at " + std::to_string(c.cancelAt);
}

rotatefastpath::Outcome Rotate(const Case& c, const PRuda& source, CpuPath path) {
    return rotatefastpath::RunOn(path, c.cancelAt, [&](PRuda* destination) {
        return RotateImage(const_cast<PRuda*>(&source), destination, c.angle, c.smooth,
                           c.background, ProgressRecorder::Callback, 0, 100);
    });
}

TEST(RotateImageFastPath, EveryPathGivesThePlainBytes) {
    testsupport::ForcedThreads threads(1);  // a cancel on several threads may draw more rows
    const auto paths = rotatefastpath::FastPaths();
    for (uint32_t seed : rotatefastpath::CaseSeeds(5000, 600)) {
        const Case c = CaseFor(seed);
        SCOPED_TRACE(Describe(seed, c));
        const auto source =
            testsupport::MakeImage(c.type, c.width, c.height, seed, 2835, 2835, c.memType);
        const auto plain = Rotate(c, *source, CpuPath::kPlain);
        for (CpuPath path : paths) {
            ASSERT_TRUE(rotatefastpath::SameOutcome(plain, Rotate(c, *source, path)))
                << vivi_common::CpuPathName(path);
        }
        if (!c.smooth || !ruda::QueryFormat(c.type)->mixable) {
            // Nearest rows through the store's pixel calls are the same as in memory.
            const auto store = rotatefastpath::RunOn(
                CpuPath::kPlain, c.cancelAt,
                [&](PRuda* destination) {
                    return RotateImage(const_cast<PRuda*>(source.get()), destination, c.angle,
                                       c.smooth, c.background, ProgressRecorder::Callback, 0, 100);
                },
                true);
            ASSERT_TRUE(rotatefastpath::SameOutcome(plain, store)) << "through the store";
        }
        if (c.cancelAt == 0 && seed % 4 == 0) {  // a finished run on three threads too
            testsupport::ForcedThreads three(3);
            for (CpuPath path : rotatefastpath::EveryPath()) {
                ASSERT_TRUE(rotatefastpath::SameOutcome(plain, Rotate(c, *source, path)))
                    << vivi_common::CpuPathName(path) << ", 3 threads";
            }
        }
    }
}

}  // namespace

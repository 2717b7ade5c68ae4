// The supersampled rotations' kernels on every CPU path (plain included) against the store
// sampler, which reads every sample through the store (the test switch that forces the store's
// row calls): seeded cases of both image types and all three operations, widths 1 to 4096 with
// every row-padding residue, angles -720 to 720, grid factors 1 to 16 (and 256 on tiny images),
// both kinds of pixel memory, and cancellation. Result, destination bytes and progress reports
// must be those of the store sampler.
// They also run into a destination that already holds an image, of the turned shape in plain
// memory (its block is kept, with random bytes in it) or of another shape or memory type, on one
// thread and on several: every stored byte must end as a new destination's would.
// A failing case prints its seed; VIVI_FASTPATH_SEED=<seed> reruns it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fastpath/orth_fastpath_support.h"
#include "fastpath/rotate_fastpath.h"
#include "support/forced_threads.h"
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

int32_t Call(const Case& c, const PRuda& source, PRuda* destination) {
    PRuda* src = const_cast<PRuda*>(&source);
    switch (c.operation) {
        case Operation::kWithBackground:
            return Rotate24bitImageWithBKClr(src, destination, c.angle, c.n, c.background,
                                             ProgressRecorder::Callback, 0, 100);
        case Operation::kNearestEdge:
            return Rotate24bitImage(src, destination, c.angle, c.n, ProgressRecorder::Callback, 0,
                                    100);
        case Operation::kGray:
            break;
    }
    return RotateGrayImage(src, destination, c.angle, c.n, static_cast<int32_t>(c.background),
                           ProgressRecorder::Callback, 0, 100);
}

rotatefastpath::Outcome Rotate(const Case& c, const PRuda& source, CpuPath path,
                               bool storeRows = false) {
    return rotatefastpath::RunOn(
        path, c.cancelAt, [&](PRuda* destination) { return Call(c, source, destination); },
        storeRows);
}

// One run into a copy of used (or a new image when used is empty), every stored byte taken.
orthfast::Outcome RotateInto(const Case& c, const PRuda& source, const PRuda& used, CpuPath path,
                             int cancelAt, bool storeRows = false) {
    orthfast::CpuScope cpu(path);
    rotatefastpath::StoreRowsScope rows(storeRows);
    auto destination = used.IsEmpty() ? std::make_unique<PRuda>() : testsupport::Copy(used);
    ProgressRecorder recorder(cancelAt);
    const int32_t result = Call(c, source, destination.get());
    return orthfast::Outcome{result, recorder.values, orthfast::Take(*destination)};
}

// A destination that already holds an image, random bytes in every stored byte: of the turned
// type and size in plain memory (its block is kept), of that shape in movable memory (not kept),
// of the other type or another size, or none.
std::unique_ptr<PRuda> UsedDestination(const orthfast::Snapshot& turned, std::mt19937& random) {
    const uint32_t pick = random() % 6;
    if (turned.width < 1 || pick == 5) return std::make_unique<PRuda>();
    int type = turned.type, width = turned.width, height = turned.height, memType = 15;
    if (pick == 2) memType = 1;
    if (pick == 3) type = type == 1 ? 5 : 1;
    if (pick == 4) height = std::max(1, height + static_cast<int>(random() % 5) - 2);
    return orthfast::RandomImage(type, width, height, memType, random);
}

TEST(SupersampleFastPath, EveryPathGivesTheStoreSamplersBytes) {
    testsupport::ForcedThreads threads(1);
    const auto paths = rotatefastpath::EveryPath();
    for (uint32_t seed : rotatefastpath::CaseSeeds(1000, 400)) {
        const Case c = CaseFor(seed);
        SCOPED_TRACE(Describe(seed, c));
        const int type = c.operation == Operation::kGray ? 5 : 1;
        const auto source = testsupport::MakeImage(type, c.width, c.height, seed, 0, 0, c.memType);
        const auto store = Rotate(c, *source, CpuPath::kPlain, true);
        for (CpuPath path : paths) {
            ASSERT_TRUE(rotatefastpath::SameOutcome(store, Rotate(c, *source, path)))
                << vivi_common::CpuPathName(path);
        }
        if (c.cancelAt == 0 && seed % 4 == 0) {  // a finished run on three threads too
            testsupport::ForcedThreads three(3);
            for (CpuPath path : paths) {
                ASSERT_TRUE(rotatefastpath::SameOutcome(store, Rotate(c, *source, path)))
                    << vivi_common::CpuPathName(path) << ", 3 threads";
            }
        }
    }
}

TEST(SupersampleFastPath, UsedDestinationsEndAsNewOnes) {
    testsupport::ForcedThreads threads(1);
    const auto paths = rotatefastpath::EveryPath();
    for (uint32_t seed : rotatefastpath::CaseSeeds(5000, 300)) {
        const Case c = CaseFor(seed);
        std::mt19937 random(seed);
        const int type = c.operation == Operation::kGray ? 5 : 1;
        const auto source = testsupport::MakeImage(type, c.width, c.height, seed, 0, 0, c.memType);
        const orthfast::Outcome fresh =
            RotateInto(c, *source, PRuda(), CpuPath::kPlain, c.cancelAt, true);
        const auto used = UsedDestination(fresh.image, random);
        SCOPED_TRACE(Describe(seed, c) + ", destination type " +
                     std::to_string(used->GetImageType()) + ", " +
                     std::to_string(used->GetImageWidth()) + " x " +
                     std::to_string(used->GetImageHeight()) + ", memory type " +
                     std::to_string(used->GetMemType()));
        {
            SCOPED_TRACE("store sampler");
            orthfast::ExpectSameOutcome(
                fresh, RotateInto(c, *source, *used, CpuPath::kPlain, c.cancelAt, true));
        }
        for (CpuPath path : paths) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            orthfast::ExpectSameOutcome(fresh, RotateInto(c, *source, *used, path, c.cancelAt));
        }
    }
}

// On several threads a cancel may leave more rows finished than one thread would, and not only
// the first ones: each stored row of a kept destination must then be the finished row or, when
// no lane reached it, zeros, padding included; result and reports stay those of one thread.
TEST(SupersampleFastPath, CancelOnSeveralThreadsClearsTheKeptRowsNotReached) {
    const std::vector<CpuPath> paths = rotatefastpath::EveryPath();
    for (uint32_t seed : rotatefastpath::CaseSeeds(7000, 60)) {
        Case c = CaseFor(seed);
        std::mt19937 random(seed);
        c.angle = c.angle % 360 == 0 ? c.angle + 1 : c.angle;  // a full turn is the store's copy
        c.height = std::max(c.height, 30);                     // rows for several bands
        const int cancelAt = 1 + static_cast<int>(random() % 20);
        const CpuPath path = paths[seed % paths.size()];
        const int type = c.operation == Operation::kGray ? 5 : 1;
        const auto source = testsupport::MakeImage(type, c.width, c.height, seed, 0, 0, c.memType);
        SCOPED_TRACE(Describe(seed, c) + ", cancel at " + std::to_string(cancelAt) + ", " +
                     vivi_common::CpuPathName(path));
        const bool storeRows = seed % 2 == 0;  // the store sampler on half the cases
        testsupport::ForcedThreads single(1);
        const orthfast::Outcome whole = RotateInto(c, *source, PRuda(), path, 0, storeRows);
        const orthfast::Outcome one = RotateInto(c, *source, PRuda(), path, cancelAt, storeRows);
        const auto used =
            orthfast::RandomImage(type, whole.image.width, whole.image.height, 15, random);
        for (int threads : {3, 8}) {
            testsupport::ForcedThreads forced(threads);
            const orthfast::Outcome many = RotateInto(c, *source, *used, path, cancelAt, storeRows);
            ASSERT_EQ(many.result, one.result) << threads << " threads";
            ASSERT_EQ(many.reports, one.reports) << threads << " threads";
            ASSERT_EQ(many.image.stored.size(), whole.image.stored.size());
            if (one.result) {  // finished before the cancel: every row
                ASSERT_TRUE(orthfast::Same(whole.image, many.image)) << threads << " threads";
                continue;
            }
            const size_t line = static_cast<size_t>(whole.image.lineBytes);
            const std::vector<uint8_t> zeros(line, 0);
            for (size_t at = 0; at < whole.image.stored.size(); at += line) {
                const auto begin = many.image.stored.begin() + static_cast<ptrdiff_t>(at);
                const std::vector<uint8_t> row(begin, begin + static_cast<ptrdiff_t>(line));
                const std::vector<uint8_t> finished(
                    whole.image.stored.begin() + static_cast<ptrdiff_t>(at),
                    whole.image.stored.begin() + static_cast<ptrdiff_t>(at + line));
                ASSERT_TRUE(row == finished || row == zeros)
                    << threads << " threads, stored row " << at / line;
            }
        }
    }
}

// Memory type 8 may not be addressed: every path reads through the store, with the same bytes.
TEST(SupersampleFastPath, UnaddressableMemoryTakesTheStorePath) {
    testsupport::ForcedThreads threads(1);
    for (int type : {1, 5}) {
        const auto source = testsupport::MakeImage(type, 37, 23, 5, 0, 0, 8);
        const Case c{
            type == 5 ? Operation::kGray : Operation::kNearestEdge, 37, 23, 30, 3, 0x1234, 8, 0};
        const auto store = Rotate(c, *source, CpuPath::kPlain, true);
        for (CpuPath path : rotatefastpath::EveryPath())
            EXPECT_TRUE(rotatefastpath::SameOutcome(store, Rotate(c, *source, path)));
    }
}

}  // namespace

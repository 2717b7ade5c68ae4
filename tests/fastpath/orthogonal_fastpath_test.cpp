// The mirrors and the quarter and half turns in pixel memory, on every CPU path, against the
// store's rows, on random images of every type and memory type, widths 1 to 4096 (and turn
// blocks cut at every edge), random bytes in the row padding, random progress ranges and
// cancellation. The turns also run into a destination that already holds an image, of the
// turned shape (its block is kept) or of another, with other pixels, palette and resolution:
// the result must be byte for byte the one a new destination gets through the store's rows.
// And the kernels of every CPU path against the plain ones, on random rows and blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "fastpath/orth_fastpath_support.h"
#include "orthogonal/orthogonal_kernels.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using orthfast::CpuPath;
using orthfast::CpuScope;
using orthfast::ExpectSameOutcome;
using orthfast::Outcome;
using orthfast::ProgressPlan;
using orthfast::Same;
using orthfast::Snapshot;
using orthfast::Take;
using testsupport::ProgressRecorder;

using MirrorCall = int32_t(VIVI_CALL*)(PRuda*, ProgressCallback, int32_t, int32_t);
using TurnCall = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);

TEST(OrthogonalFastPath, MirrorsMatchTheStoreRows) {
    orthfast::OneLaneScope oneLane;
    const MirrorCall mirrors[] = {MirrorHorizontal, MirrorVertical, MirrorDiagonal};
    orthfast::ForEachSeed(20000, 1500, [&](uint32_t seed) {
        std::mt19937 random(seed);
        const int type = static_cast<int>(random() % testsupport::kTypeCount);
        const int width = orthfast::RandomWidth(random);
        const int height = 1 + static_cast<int>(random() % (width > 600 ? 4 : 25));
        const int memType = orthfast::RandomMemType(random);
        const int which = static_cast<int>(random() % 3);
        const ProgressPlan plan = orthfast::RandomPlan(random, 2000);
        const auto source = orthfast::RandomImage(type, width, height, memType, random);
        SCOPED_TRACE(testing::Message() << "mirror " << which << " (horizontal, vertical, "
                                        << "diagonal), type " << type << ", " << width << " x "
                                        << height << ", memory type " << memType);

        auto run = [&](CpuPath path) {
            CpuScope cpu(path);
            auto image = testsupport::Copy(*source);
            ProgressRecorder recorder(plan.cancelAt);
            const int32_t result =
                mirrors[which](image.get(), plan.Callback(), plan.start, plan.end);
            return Outcome{result, recorder.values, Take(*image)};
        };
        orthfast::ExpectEveryPathMatchesTheStoreRows(run);
    });
}

// A destination that already holds an image: of the turned type and size in plain memory (its
// block is kept), of that shape in memory that is not kept, or of another type or size.
std::unique_ptr<PRuda> UsedDestination(int type, int width, int height, std::mt19937& random) {
    const uint32_t pick = random() % 4;
    if (pick == 3) return std::make_unique<PRuda>();
    int usedType = type, usedWidth = width, usedHeight = height, memType = 15;
    if (pick == 1) memType = random() % 2 ? 1 : 8;
    if (pick == 2) {
        usedType = static_cast<int>(random() % testsupport::kTypeCount);
        usedWidth = std::max(1, width + static_cast<int>(random() % 5) - 2);
    }
    auto used = orthfast::RandomImage(usedType, usedWidth, usedHeight, memType, random);
    // another palette, shorter than the source's
    const int entries = testsupport::PaletteSizeOf(usedType);
    if (entries) {
        std::vector<RGBQUAD> colours(static_cast<size_t>(entries));
        for (auto& c : colours)
            c = RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()),
                        static_cast<BYTE>(random()), 0};
        used->SetPaletteColours(colours.data(), 1 + static_cast<int>(random() % entries));
    }
    return used;
}

TEST(OrthogonalFastPath, TurnsMatchTheStoreRowsIntoNewAndUsedDestinations) {
    orthfast::OneLaneScope oneLane;
    const TurnCall turns[] = {RotateImageLeft, RotateImageRight, RotateImage180};
    orthfast::ForEachSeed(40000, 700, [&](uint32_t seed) {
        std::mt19937 random(seed);
        const int type = static_cast<int>(random() % testsupport::kTypeCount);
        // Sizes across the 256-pixel blocks of the quarter turns, in both directions.
        int width = orthfast::RandomWidth(random);
        int height = 1 + static_cast<int>(random() % (random() % 3 == 0 ? 700 : 30));
        while (static_cast<int64_t>(width) * height > 300000)
            width = 1 + width / 2;
        if (random() % 2) std::swap(width, height);
        const int memType = orthfast::RandomMemType(random);
        const int which = static_cast<int>(random() % 3);
        const ProgressPlan plan = orthfast::RandomPlan(random, 2000);
        const auto source = orthfast::RandomImage(type, width, height, memType, random);
        const bool quarter = which < 2;
        const auto used =
            UsedDestination(type, quarter ? height : width, quarter ? width : height, random);
        SCOPED_TRACE(testing::Message()
                     << "turn " << which << " (left, right, half), type " << type << ", " << width
                     << " x " << height << ", memory type " << memType << ", destination type "
                     << used->GetImageType() << ", " << used->GetImageWidth() << " x "
                     << used->GetImageHeight() << ", memory type " << used->GetMemType());

        auto run = [&](CpuPath path, bool intoUsed) {
            CpuScope cpu(path);
            auto destination =
                intoUsed && !used->IsEmpty() ? testsupport::Copy(*used) : std::make_unique<PRuda>();
            ProgressRecorder recorder(plan.cancelAt);
            const int32_t result = turns[which](source.get(), destination.get(), plan.Callback(),
                                                plan.start, plan.end);
            return Outcome{result, recorder.values, Take(*destination)};
        };
        const Snapshot before = Take(*source);
        Outcome reference{};
        {
            orthfast::StoreRowsScope store;
            reference = run(CpuPath::kPlain, false);
            {
                SCOPED_TRACE("the store's rows, into the used destination");
                ExpectSameOutcome(reference, run(CpuPath::kPlain, true));
            }
            testsupport::ForcedThreads threads(3);
            orthfast::ExpectStoreRowsOnThreadsMatch(reference, run(CpuPath::kPlain, true));
        }
        for (CpuPath path : orthfast::AllPaths()) {
            SCOPED_TRACE(vivi_common::CpuPathName(path));
            ExpectSameOutcome(reference, run(path, false));
            SCOPED_TRACE("into the used destination");
            ExpectSameOutcome(reference, run(path, true));
        }
        EXPECT_TRUE(Same(before, Take(*source))) << "the source changed";
    });
}

}  // namespace

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

int RandomPixelBytes(std::mt19937& random) {
    const int sizes[] = {1, 2, 3, 4, 6};
    return sizes[random() % 5];
}

// The row kernels of every fast path against the plain ones: reversals of every pixel size and
// widths through every group and tail of the wide loops, and row exchanges; the bytes around
// the rows must stay as they were.
TEST(OrthogonalFastPath, RowKernelsOfEveryPathMatchThePlainOnes) {
    const vivi::OrthogonalKernels plain = vivi::OrthogonalKernelsFor(CpuPath::kPlain);
    for (CpuPath path : orthfast::FastPaths()) {
        SCOPED_TRACE(vivi_common::CpuPathName(path));
        const vivi::OrthogonalKernels fast = vivi::OrthogonalKernelsFor(path);
        orthfast::ForEachSeed(80000, 2000, [&](uint32_t seed) {
            std::mt19937 random(seed);
            const int bytesPerPixel = RandomPixelBytes(random);
            const size_t width = random() % 4 ? random() % 80 : random() % 3000;
            const size_t count = width * static_cast<size_t>(bytesPerPixel);
            const size_t guard = 40;
            const auto input = RandomBytes(random, guard + count + guard);
            const auto output = RandomBytes(random, guard + count + guard);
            SCOPED_TRACE(testing::Message() << width << " pixels of " << bytesPerPixel << " bytes");

            auto reverse = [&](const vivi::OrthogonalKernels& kernels) {
                std::vector<uint8_t> out = output;
                kernels.reverse[bytesPerPixel](input.data() + guard, out.data() + guard, width);
                return out;
            };
            EXPECT_EQ(reverse(fast), reverse(plain)) << "reversal";

            auto swap = [&](const vivi::OrthogonalKernels& kernels) {
                std::vector<uint8_t> a = input, b = output;
                kernels.swap(a.data() + guard, b.data() + guard, count);
                a.insert(a.end(), b.begin(), b.end());
                return a;
            };
            EXPECT_EQ(swap(fast), swap(plain)) << "exchange";
        });
    }
}

// Quarter-turn blocks of every pixel size: random rectangles of random images (so tiles cut at
// every edge, and blocks that end at the last byte of the source's memory), turned left and
// right into a random place of a random destination; every other destination byte must stay.
TEST(OrthogonalFastPath, TurnBlocksOfEveryPathMatchThePlainOnes) {
    const vivi::OrthogonalKernels plain = vivi::OrthogonalKernelsFor(CpuPath::kPlain);
    for (CpuPath path : orthfast::FastPaths()) {
        SCOPED_TRACE(vivi_common::CpuPathName(path));
        const vivi::OrthogonalKernels fast = vivi::OrthogonalKernelsFor(path);
        orthfast::ForEachSeed(90000, 600, [&](uint32_t seed) {
            std::mt19937 random(seed);
            const int bytesPerPixel = RandomPixelBytes(random);
            const bool left = random() % 2 != 0;
            const int w = 1 + static_cast<int>(random() % 90);
            const int h = 1 + static_cast<int>(random() % 90);
            vivi::TurnBlock block{};
            block.left = static_cast<int>(random() % static_cast<uint32_t>(w));
            block.top = static_cast<int>(random() % static_cast<uint32_t>(h));
            block.columns = 1 + static_cast<int>(random() % static_cast<uint32_t>(w - block.left));
            block.rows = 1 + static_cast<int>(random() % static_cast<uint32_t>(h - block.top));
            // The destination holds the turned block (rows wide, columns high) at (x, y).
            block.x = static_cast<int>(random() % 5);
            block.y = static_cast<int>(random() % 5);
            const int wd = block.x + block.rows + static_cast<int>(random() % 5);
            const int hd = block.y + block.columns + static_cast<int>(random() % 5);
            auto lineOf = [&](int pixels) {
                return static_cast<ptrdiff_t>((pixels * bytesPerPixel + 3) / 4 * 4);
            };
            auto source = RandomBytes(random, static_cast<size_t>(lineOf(w) * h));
            const auto destination = RandomBytes(random, static_cast<size_t>(lineOf(wd) * hd));
            const vivi_common::RowView from{source.data(), lineOf(w), w, h};
            SCOPED_TRACE(testing::Message()
                         << (left ? "left" : "right") << ", " << bytesPerPixel << " bytes, "
                         << block.columns << " x " << block.rows << " from (" << block.left << ", "
                         << block.top << ") of " << w << " x " << h);

            auto turn = [&](const vivi::OrthogonalKernels& kernels) {
                std::vector<uint8_t> out = destination;
                const vivi_common::RowView to{out.data(), lineOf(wd), wd, hd};
                kernels.turn[bytesPerPixel](left, from, to, block);
                return out;
            };
            EXPECT_EQ(turn(fast), turn(plain));
        });
    }
}

}  // namespace

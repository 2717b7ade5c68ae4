// Invert and Composite in pixel memory, on every CPU path, against the store's rows, on random
// images of every type and memory type, widths 1 to 4096, random bytes in the row padding and
// past the last packed pixel, random progress ranges and cancellation. The result, the progress
// reports and every stored byte must agree. And the in-place kernels of every CPU path against
// the plain ones, on random rows.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "fastpath/orth_fastpath_support.h"
#include "pixel/logic_kernels.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using orthfast::CpuPath;
using orthfast::CpuScope;
using orthfast::Outcome;
using orthfast::ProgressPlan;
using orthfast::Same;
using orthfast::Take;
using testsupport::ProgressRecorder;

int RandomType(std::mt19937& random) {
    return static_cast<int>(random() % testsupport::kTypeCount);
}

int RandomHeight(std::mt19937& random, int width) {
    return 1 + static_cast<int>(random() % (width > 600 ? 4 : 24));
}

TEST(PixelFastPath, InvertMatchesTheStoreRows) {
    orthfast::OneLaneScope oneLane;
    orthfast::ForEachSeed(1000, 1500, [](uint32_t seed) {
        std::mt19937 random(seed);
        const int type = RandomType(random);
        const int width = orthfast::RandomWidth(random);
        const int height = RandomHeight(random, width);
        const int memType = orthfast::RandomMemType(random);
        const int32_t invertPixels = random() % 4 ? 1 : 0;
        const ProgressPlan plan = orthfast::RandomPlan(random, 300);
        const auto source = orthfast::RandomImage(type, width, height, memType, random);
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << width << " x " << height
                                        << ", memory type " << memType);

        auto run = [&](CpuPath path) {
            CpuScope cpu(path);
            auto image = testsupport::Copy(*source);
            ProgressRecorder recorder(plan.cancelAt);
            const int32_t result =
                Invert(image.get(), invertPixels, plan.Callback(), plan.start, plan.end);
            return Outcome{result, recorder.values, Take(*image)};
        };
        orthfast::ExpectEveryPathMatchesTheStoreRows(run);
    });
}

TEST(PixelFastPath, CompositeMatchesTheStoreRows) {
    orthfast::OneLaneScope oneLane;
    orthfast::ForEachSeed(5000, 1500, [](uint32_t seed) {
        std::mt19937 random(seed);
        const int type = RandomType(random);
        // Mostly the same type; otherwise any type, which for another bit count is refused, and
        // for the same one (8-bit palette and gray, say) combines the raw bytes.
        const int operandType = random() % 4 ? type : RandomType(random);
        const int width = orthfast::RandomWidth(random);
        const int height = RandomHeight(random, width);
        // The operand is often narrower, wider, shorter or taller: the combined length is the
        // shorter stored row and the rows combined the lower height.
        const int operandWidth =
            random() % 2 ? width : std::max(1, width + static_cast<int>(random() % 17) - 8);
        const int operandHeight =
            random() % 2 ? height : 1 + static_cast<int>(random() % (height + 3));
        const int32_t mode = static_cast<int32_t>(random() % 5) - 1;  // -1 .. 3
        const bool itself = random() % 10 == 0;
        const int memType = orthfast::RandomMemType(random);
        const int operandMemType = orthfast::RandomMemType(random);
        const ProgressPlan plan = orthfast::RandomPlan(random, 300);
        const auto target = orthfast::RandomImage(type, width, height, memType, random);
        const auto operand =
            orthfast::RandomImage(operandType, operandWidth, operandHeight, operandMemType, random);
        SCOPED_TRACE(testing::Message()
                     << "types " << type << " and " << operandType << ", " << width << " x "
                     << height << " and " << operandWidth << " x " << operandHeight << ", mode "
                     << mode << (itself ? ", operand is the target" : ""));
        auto run = [&](CpuPath path) {
            CpuScope cpu(path);
            auto image = testsupport::Copy(*target);
            auto with = testsupport::Copy(*operand);
            ProgressRecorder recorder(plan.cancelAt);
            const int32_t result = Composite(image.get(), itself ? image.get() : with.get(), mode,
                                             plan.Callback(), plan.start, plan.end);
            Outcome outcome{result, recorder.values, Take(*image)};
            EXPECT_TRUE(Same(Take(*operand), Take(*with))) << "the operand changed";
            return outcome;
        };
        orthfast::ExpectEveryPathMatchesTheStoreRows(run);
    });
}

}  // namespace

namespace {

// Random bytes, count of them.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// The in-place kernels of every fast path against the plain ones, on rows of random lengths
// (through every step and tail of the wide loops) at every alignment, with and without next
// rows to fetch ahead; the bytes past the row must stay as they were.
TEST(PixelFastPath, KernelsOfEveryPathMatchThePlainOnes) {
    const vivi::LogicKernels plain = vivi::LogicKernelsFor(CpuPath::kPlain);
    for (CpuPath path : orthfast::FastPaths()) {
        SCOPED_TRACE(vivi_common::CpuPathName(path));
        const vivi::LogicKernels fast = vivi::LogicKernelsFor(path);
        orthfast::ForEachSeed(70000, 2000, [&](uint32_t seed) {
            std::mt19937 random(seed);
            const size_t count = random() % 4 ? random() % 300 : random() % 5000;
            // every start against a 32-byte boundary, the operand's apart from the row's
            const size_t offset = random() % 64;
            const size_t withOffset = random() % 2 ? offset : random() % 64;
            const size_t guard = 40;
            const auto row = RandomBytes(random, offset + count + guard);
            const auto with = RandomBytes(random, withOffset + count + guard);
            const auto ahead = RandomBytes(random, count + 64);
            vivi::RowHints next;
            if (random() % 2)
                next = vivi::RowHints{ahead.data(), random() % 2 ? ahead.data() : nullptr};
            const uint32_t patterns[] = {0xFFFFFFFFu, 0x7FFF7FFFu, 0x00FFFFFFu,
                                         static_cast<uint32_t>(random())};
            const uint32_t pattern = patterns[random() % 4];
            const int kernel = static_cast<int>(random() % 5);  // 0-2 combine, 3 XOR, 4 itself
            SCOPED_TRACE(testing::Message()
                         << count << " bytes at offset " << offset << ", kernel " << kernel);

            auto run = [&](const vivi::LogicKernels& kernels) {
                std::vector<uint8_t> out = row;
                uint8_t* at = out.data() + offset;
                if (kernel < 3) kernels.combine[kernel](at, with.data() + withOffset, count, next);
                if (kernel == 3) kernels.xorPattern(at, pattern, count, next);
                if (kernel == 4) kernels.combine[random() % 3](at, at, count, next);
                return out;
            };
            const uint32_t state = static_cast<uint32_t>(random());
            random.seed(state);
            const std::vector<uint8_t> expected = run(plain);
            random.seed(state);
            EXPECT_EQ(run(fast), expected);
        });
    }
}

}  // namespace

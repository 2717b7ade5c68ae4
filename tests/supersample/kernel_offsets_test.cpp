// The AVX2 kernel forms the source offsets of its samples in 32-bit elements when every offset in
// the source fits them, and in 64-bit elements otherwise (sources of more than 2 GiB). Only huge
// sources take the wide form, so here the same small source and groups run through both and must
// give the same bytes, sums and chain positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/simd.h"
#include "supersample/supersample_kernels.h"

#if VIVI_X86
namespace {

using namespace vivi::supersample;

struct Result {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sums;
    std::vector<double> chains;
};

Result Sample(const SourceRows& source, const Group& shape, int channels, Outside outside,
              std::vector<double> chains) {
    const size_t rowBytes = static_cast<size_t>(shape.end) * static_cast<size_t>(channels) + 4;
    Result r;
    r.bytes.assign(rowBytes * 4, 0);
    r.sums.assign(rowBytes, 0);
    uint8_t* rows[4];
    for (size_t b = 0; b < 4; ++b)
        rows[b] = r.bytes.data() + rowBytes * b;
    const size_t count = chains.size() / 2;
    Group group = shape;
    group.chainX = chains.data();
    group.chainY = chains.data() + count;
    SampleGroupAvx2(source, group, channels, outside, 0x00123456, GroupOutput{rows, r.sums.data()});
    r.chains = chains;
    return r;
}

TEST(SupersampleKernel, WideAndNarrowOffsetsGiveTheSameSamples) {
    if (vivi_common::SupportedCpuPath() != vivi_common::CpuPath::kAvx2)
        GTEST_SKIP() << "no AVX2 on this machine";
    std::mt19937 random(17);
    for (int trial = 0; trial < 200; ++trial) {
        const int channels = trial % 2 ? 3 : 1;
        const int width = 1 + static_cast<int>(random() % 60);
        const int height = 1 + static_cast<int>(random() % 40);
        const ptrdiff_t lineBytes = (width * channels + 3) / 4 * 4;
        // Room before the first stored row for the kernels' word reads.
        std::vector<uint8_t> block(static_cast<size_t>(lineBytes * height) + 8);
        for (auto& b : block)
            b = static_cast<uint8_t>(random());
        const uint8_t* top = block.data() + 4 + lineBytes * (height - 1);
        SourceRows source{top, lineBytes, width, height, (width + 1) / 2, (height + 1) / 2, true};

        const int grids[] = {1, 2, 3, 4, 5, 8};
        const int n = grids[random() % 6];
        const int elements = 4;
        const int groupRows = WholePixels(n, elements) ? GroupRows(n, elements) : 1;
        const double angle = static_cast<double>(random() % 720) * 0.0174533;
        Group shape{n,
                    groupRows,
                    0,
                    1 + static_cast<int32_t>(random() % 70),
                    std::cos(angle) / n,
                    std::sin(angle) / n,
                    nullptr,
                    nullptr};
        shape.first = static_cast<int32_t>(random() % static_cast<uint32_t>(shape.end));
        std::vector<double> chains(2 * static_cast<size_t>(groupRows * n));
        for (auto& v : chains)
            v = static_cast<double>(static_cast<int>(random() % 2000) - 1000) / 13.0;
        for (Outside outside : {Outside::kBackground, Outside::kNearestEdge}) {
            SCOPED_TRACE(::testing::Message()
                         << "trial " << trial << ", n " << n << ", channels " << channels
                         << ", outside " << static_cast<int>(outside));
            source.narrow = true;
            const Result narrow = Sample(source, shape, channels, outside, chains);
            source.narrow = false;
            const Result wide = Sample(source, shape, channels, outside, chains);
            EXPECT_EQ(narrow.bytes, wide.bytes);
            EXPECT_EQ(narrow.sums, wide.sums);
            EXPECT_EQ(narrow.chains, wide.chains);
        }
    }
}

}  // namespace
#endif  // VIVI_X86

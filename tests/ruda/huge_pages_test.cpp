// Large image blocks on huge-page boundaries, zero-filled, whichever way the setting is.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ruda/ruda.h"

namespace {

struct HugePagesScope {
    explicit HugePagesScope(bool on) : was(ruda::HugePagesEnabled()) { ruda::SetHugePages(on); }
    ~HugePagesScope() { ruda::SetHugePages(was); }
    bool was;
};

uintptr_t BlockAddress(const PRuda& image) {
    tagZelInfo info{};
    EXPECT_TRUE(image.GetZelInfo(&info));
    return reinterpret_cast<uintptr_t>(info.memory);
}

TEST(HugePages, LargeBlocksStartOnAHugePageAndAllBlocksStartAsZeros) {
    for (bool on : {true, false}) {
        HugePagesScope scope(on);
        EXPECT_EQ(ruda::HugePagesEnabled(), on);
        // 1 x 1 (calloc), just under and over 2 MiB, and a large one, each made twice so the
        // second may reuse what the first gave back
        for (int height : {1, 700, 720, 6000})
            for (int again = 0; again < 2; ++again) {
                PRuda image;
                ASSERT_TRUE(image.CreateImage(ruda::kBgr24, 1000, height, 0, nullptr, 0, 0,
                                              ruda::kMemDefault, 0, 0));
                const size_t bytes = static_cast<size_t>(image.GetLineBytes()) * height;
#if defined(__linux__)
                if (on && bytes + image.GetZelOffset() >= (size_t{2} << 20)) {
                    EXPECT_EQ(BlockAddress(image) % (uintptr_t{2} << 20), 0u) << height;
                }
#endif
                std::vector<uint8_t> row(static_cast<size_t>(image.GetLineBytes()), 0xEE);
                for (int y = 0; y < height; y += 97) {
                    image.GetHorLine(y, row.data());
                    for (uint8_t byte : row)
                        ASSERT_EQ(byte, 0) << "row " << y;
                }
                // written and read back to the last row, so a short block would show
                row.assign(row.size(), 0x5A);
                image.PutHorLine(height - 1, row.data());
                EXPECT_EQ(image.GetPixel(999, height - 1, nullptr), 0x5A5A5Au);
                (void)bytes;
            }
    }
}

}  // namespace

// Freed large blocks kept for the next image of their size: a new image still starts as zeros,
// and one made to be filled keeps only its padding clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ruda/ruda.h"

namespace {

struct Settings {
    Settings() : hugePages(ruda::HugePagesEnabled()), keep(ruda::BlockKeep()) {
        ruda::SetHugePages(true);
        ruda::SetBlockKeep(size_t{256} << 20);
    }
    ~Settings() {
        ruda::SetHugePages(hugePages);
        ruda::SetBlockKeep(keep);
    }
    bool hugePages;
    size_t keep;
};

void* BlockOf(const PRuda& image) {
    tagZelInfo info{};
    EXPECT_TRUE(image.GetZelInfo(&info));
    return info.memory;
}

// Makes an image of the type, 1499 x 3000 (over 2 MiB, rows with padding where the pixels do
// not end on 4 bytes), writes every byte of its rows with 0xAB, and frees it; returns its block.
void* DirtyAndFree(int type) {
    PRuda image;
    EXPECT_TRUE(image.CreateImage(type, 1499, 3000, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    tagZelInfo info{};
    image.GetZelInfo(&info);
    auto* rows = static_cast<uint8_t*>(info.memory) + image.GetZelOffset();
    std::fill(rows, rows + static_cast<size_t>(image.GetLineBytes()) * 3000, 0xAB);
    return info.memory;
}

TEST(BlockKeep, ANewImageOnAKeptBlockStartsAsZeros) {
    Settings settings;
    for (const int type : {ruda::kBgr24, ruda::kGray8, ruda::kPalette4}) {
        SCOPED_TRACE(type);
        void* freed = DirtyAndFree(type);
        PRuda image;
        ASSERT_TRUE(image.CreateImage(type, 1499, 3000, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
#if defined(__linux__)
        EXPECT_EQ(BlockOf(image), freed);  // the kept one
#endif
        std::vector<uint8_t> row(static_cast<size_t>(image.GetLineBytes()));
        for (int y = 0; y < 3000; ++y) {
            ASSERT_TRUE(image.GetHorLine(y, row.data()));
            for (uint8_t byte : row)
                ASSERT_EQ(byte, 0) << "row " << y;
        }
        (void)freed;
    }
}

TEST(BlockKeep, AnImageToFillHasClearPaddingAndItsOwnHeader) {
    Settings settings;
    for (const int type : {ruda::kBgr24, ruda::kGray8, ruda::kPalette4}) {
        SCOPED_TRACE(type);
        DirtyAndFree(type);
        PRuda image;
        ASSERT_TRUE(ruda::CreateImageToFill(&image, type, 1499, 3000, 0, nullptr, 2835, 2835,
                                            ruda::kMemDefault));
        EXPECT_EQ(image.GetBIH()->biHeight, 3000);
        EXPECT_EQ(image.GetDpmX(), 2835);
        const int line = image.GetLineBytes();
        const int pixelBytes = image.GetHorLineSize(0, 1498);
        tagZelInfo info{};
        image.GetZelInfo(&info);
        const auto* rows = static_cast<const uint8_t*>(info.memory) + image.GetZelOffset();
        for (int y = 0; y < 3000; ++y) {
            // Packed pixels share their last byte with the padding: those images are cleared.
            const int from = ruda::QueryFormat(type)->bitCount < 8 ? 0 : pixelBytes;
            for (int x = from; x < line; ++x)
                ASSERT_EQ(rows[static_cast<size_t>(y) * line + x], 0)
                    << "row " << y << " byte " << x;
        }
    }
    PRuda refused;
    EXPECT_EQ(ruda::CreateImageToFill(&refused, 11, 10, 10, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(ruda::CreateImageToFill(nullptr, ruda::kGray8, 10, 10, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(ruda::CreateImageToFill(&refused, ruda::kGray8, 0, 10, 0, nullptr, 0, 0, 0), 0);
    EXPECT_TRUE(refused.IsEmpty());
}

TEST(BlockKeep, TheLimitIsSettable) {
    Settings settings;
    ruda::SetBlockKeep(0);
    EXPECT_EQ(ruda::BlockKeep(), 0u);
    // Nothing is kept, and images still start as zeros.
    DirtyAndFree(ruda::kBgr24);
    PRuda image;
    ASSERT_TRUE(
        image.CreateImage(ruda::kBgr24, 1499, 3000, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    EXPECT_EQ(image.GetPixel(0, 2999, nullptr), 0u);
    ruda::SetBlockKeep(size_t{64} << 20);
    EXPECT_EQ(ruda::BlockKeep(), size_t{64} << 20);
}

}  // namespace

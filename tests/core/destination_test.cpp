// KeptDestination: a destination of the wanted shape keeps its block, and what a run did not
// reach is cleared to the bytes of a new image; a new image is left to its own zeros.
#include "core/destination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using vivi::DestinationShape;
using vivi::KeptDestination;
using vivi::StoredArea;

constexpr int kWidth = 5;  // 24-bit rows of 15 pixel bytes and 1 byte of padding
constexpr int kHeight = 6;

DestinationShape Shape(int memType = ruda::kMemDefault) {
    return DestinationShape{ruda::kBgr24, kWidth, kHeight, 0, 2835, 2835, memType};
}

// An image of the shape with every stored byte, padding included, set to 0xAB.
void MakeUsed(PRuda& image, int memType = ruda::kMemDefault) {
    ASSERT_TRUE(image.CreateImage(ruda::kBgr24, kWidth, kHeight, 0, nullptr, 0, 0, memType, 0, 0));
    vivi::PixelMemory memory;
    ASSERT_TRUE(memory.Open(image));
    std::memset(memory.Rows().firstRow, 0xAB,
                static_cast<size_t>(memory.Rows().lineBytes) * kHeight);
}

// Every stored byte, picture row 0 first.
std::vector<std::vector<uint8_t>> Stored(const KeptDestination& kept) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = kept.Rows().Row(y);
        rows.emplace_back(row, row + kept.Rows().lineBytes);
    }
    return rows;
}

TEST(KeptDestination, KeepsOnlyABlockOfTheShapeInPlainMemory) {
    struct Case {
        const char* name;
        bool used;
        int memType;
        int width;
        bool kept;
    };
    // clang-format off
    const Case cases[] = {
        {"empty destination",        false, ruda::kMemDefault, kWidth,     false},
        {"the shape, plain memory",  true,  ruda::kMemDefault, kWidth,     true},
        {"the shape, movable block", true,  ruda::kMemMovable, kWidth,     false},
        {"another width",            true,  ruda::kMemDefault, kWidth + 1, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PRuda image;
        if (c.used) {
            ASSERT_TRUE(image.CreateImage(ruda::kBgr24, c.width, kHeight, 0, nullptr, 0, 0,
                                          c.memType, 0, 0));
        }
        KeptDestination kept;
        ASSERT_TRUE(kept.Make(image, Shape()));
        EXPECT_EQ(kept.kept(), c.kept);
        ASSERT_TRUE(kept.Rows());
        EXPECT_EQ(image.GetImageWidth(), kWidth);
        EXPECT_EQ(image.GetMemType(), ruda::kMemDefault);
        EXPECT_EQ(image.GetDpmX(), 2835);
    }
}

TEST(KeptDestination, StartFromZerosClearsAKeptBlockPaddingIncluded) {
    PRuda image;
    MakeUsed(image);
    KeptDestination kept;
    ASSERT_TRUE(kept.Make(image, Shape()));
    ASSERT_TRUE(kept.kept());
    kept.StartFromZeros();
    for (const auto& row : Stored(kept))
        EXPECT_EQ(row, std::vector<uint8_t>(row.size(), 0));
}

// Units of a run over the rows and byte ranges of a kept block, some marked written: exactly
// the areas of the others are zeroed, on one lane (units in order, a count) and on several (a
// flag a unit).
TEST(KeptDestination, ClearUnreachedZeroesTheAreasOfUnmarkedUnitsOnly) {
    // Unit k: rows 2 (k / 2) .. 2 (k / 2) + 1, the left 6 bytes (k even) or the rest of the
    // row with its padding (k odd).
    const auto areaOf = [](int32_t k) {
        const int32_t first = 2 * (k / 2);
        return k % 2 ? StoredArea{first, first + 1, 6} : StoredArea{first, first + 1, 0, 6};
    };
    const int32_t units = 6;
    for (int lanes : {1, 3}) {
        SCOPED_TRACE(testing::Message() << lanes << " lanes");
        PRuda image;
        MakeUsed(image);
        KeptDestination kept;
        ASSERT_TRUE(kept.Make(image, Shape()));
        int used = lanes;
        kept.Prepare(used, units);
        ASSERT_EQ(used, lanes);
        // One lane goes in order and stops: units 0 .. 2 written. Several lanes leave gaps.
        const std::vector<int32_t> marked =
            lanes == 1 ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{1, 2, 5};
        for (int32_t k : marked)
            kept.Mark(k);
        kept.ClearUnreached(units, areaOf);

        const auto rows = Stored(kept);
        for (int32_t k = 0; k < units; ++k) {
            const bool written = std::find(marked.begin(), marked.end(), k) != marked.end();
            const StoredArea area = areaOf(k);
            const size_t to = std::min(area.toByte, rows[0].size());
            for (int32_t y = area.first; y <= area.last; ++y) {
                for (size_t i = area.fromByte; i < to; ++i)
                    ASSERT_EQ(rows[static_cast<size_t>(y)][i], written ? 0xAB : 0)
                        << "unit " << k << ", row " << y << ", byte " << i;
            }
        }
    }
}

// Whole rows, unit k writing picture row kHeight - 1 - k (the half turn's order): runs of
// unreached rows are cleared as one, up or down.
TEST(KeptDestination, ClearUnreachedJoinsRunsOfWholeRows) {
    PRuda image;
    MakeUsed(image);
    KeptDestination kept;
    ASSERT_TRUE(kept.Make(image, Shape()));
    int lanes = 2;
    kept.Prepare(lanes, kHeight);
    kept.Mark(0);  // row 5
    kept.Mark(3);  // row 2
    kept.ClearUnreached(kHeight, [](int32_t k) {
        return StoredArea{kHeight - 1 - k, kHeight - 1 - k};
    });
    const auto rows = Stored(kept);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t expected = y == 5 || y == 2 ? 0xAB : 0;
        EXPECT_EQ(rows[static_cast<size_t>(y)], std::vector<uint8_t>(rows[0].size(), expected))
            << "row " << y;
    }
}

TEST(KeptDestination, ANewImageIsLeftAlone) {
    PRuda image;
    KeptDestination kept;
    ASSERT_TRUE(kept.Make(image, Shape()));
    ASSERT_FALSE(kept.kept());
    // Bytes a run wrote into the new image stay, whatever was marked.
    std::memset(kept.Rows().firstRow, 0x5C, static_cast<size_t>(kept.Rows().lineBytes) * kHeight);
    int lanes = 3;
    kept.Prepare(lanes, kHeight);
    kept.StartFromZeros();
    kept.ClearUnreached(kHeight, [](int32_t y) { return StoredArea{y, y}; });
    for (const auto& row : Stored(kept))
        EXPECT_EQ(row, std::vector<uint8_t>(row.size(), 0x5C));
}

}  // namespace

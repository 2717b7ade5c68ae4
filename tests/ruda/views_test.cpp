// Row views: a band of an image's rows as an image of its own, sharing the parent's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::kAllTypes;
using testsupport::MakeImage;
using testsupport::RunBytes;

uint8_t* BlockOf(const PRuda& image) {
    tagZelInfo info{};
    info.size = sizeof info;
    if (!image.GetZelInfo(&info)) return nullptr;
    return static_cast<uint8_t*>(info.memory);
}

TEST(RowViews, SeeAndChangeTheParentsRowsOfEveryType) {
    for (const int type : kAllTypes) {
        SCOPED_TRACE(type);
        auto parent = MakeImage(type, 37, 11, 5u + type);
        auto before = testsupport::Copy(*parent);
        PRuda view;
        ASSERT_TRUE(ruda::ViewRows(&view, parent.get(), 3, 8));
        EXPECT_EQ(view.GetImageType(), type);
        EXPECT_EQ(view.GetImageWidth(), 37);
        EXPECT_EQ(view.GetImageHeight(), 5);
        EXPECT_EQ(view.GetLineBytes(), parent->GetLineBytes());
        EXPECT_EQ(view.GetBIH()->biHeight, 5);
        EXPECT_TRUE(testsupport::SamePalette(*parent, view));
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(RunBytes(view, y), RunBytes(*parent, y + 3)) << "row " << y;

        // The view's rows are the parent's own: the same addresses, bottom row first.
        const int line = parent->GetLineBytes();
        EXPECT_EQ(BlockOf(view), BlockOf(*parent));
        EXPECT_EQ(view.GetZelOffset(), parent->GetZelOffset() + (11 - 8) * line);

        // Writing through the view writes those rows of the parent and no others.
        ASSERT_TRUE(view.Clear(1));
        for (int y = 0; y < 11; ++y) {
            if (y >= 3 && y < 8) {
                EXPECT_EQ(RunBytes(*parent, y), RunBytes(view, y - 3)) << "row " << y;
            } else {
                EXPECT_EQ(RunBytes(*parent, y), RunBytes(*before, y)) << "row " << y;
            }
        }
    }
}

TEST(RowViews, LeaveTheParentsHeaderPaletteAndBlockAlone) {
    auto parent = MakeImage(ruda::kPalette8, 20, 9, 3);
    const std::vector<RGBQUAD> palette = testsupport::PaletteOf(*parent);
    {
        PRuda view;
        ASSERT_TRUE(ruda::ViewRows(&view, parent.get(), 0, 4));
        // An operation that changes the palette changes the view's own.
        ASSERT_TRUE(Invert(&view, 0, nullptr, 0, 0));
        EXPECT_NE(testsupport::PaletteOf(view)[0].rgbBlue, palette[0].rgbBlue);
        tagZelInfo info{};
        info.size = sizeof info;
        ASSERT_TRUE(view.GetZelInfo(&info));
        // The view goes out of scope here: the parent's block must survive it.
    }
    EXPECT_TRUE(testsupport::SamePalette(palette, testsupport::PaletteOf(*parent)));
    const uint8_t* block = BlockOf(*parent);
    BITMAPINFOHEADER header;
    std::memcpy(&header, block, sizeof header);
    EXPECT_EQ(header.biHeight, 9);
    RGBQUAD first;
    std::memcpy(&first, block + sizeof header, sizeof first);
    EXPECT_EQ(first.rgbBlue, palette[0].rgbBlue);
    EXPECT_EQ(RunBytes(*parent, 8).size(), 20u);

    // A view of a view shares the same block; re-creating a view leaves the parent's rows.
    PRuda outer, inner;
    ASSERT_TRUE(ruda::ViewRows(&outer, parent.get(), 2, 9));
    ASSERT_TRUE(ruda::ViewRows(&inner, &outer, 1, 3));
    EXPECT_EQ(RunBytes(inner, 0), RunBytes(*parent, 3));
    const std::vector<uint8_t> row = RunBytes(*parent, 3);
    ASSERT_TRUE(inner.CreateImage(ruda::kGray8, 4, 4, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    outer.DeleteImage(1);
    EXPECT_EQ(RunBytes(*parent, 3), row);
}

TEST(RowViews, Refusals) {
    auto parent = MakeImage(ruda::kBgr24, 8, 6, 1);
    PRuda movable, empty;
    ASSERT_TRUE(movable.CreateImage(ruda::kBgr24, 8, 6, 0, nullptr, 0, 0, ruda::kMemMovable, 0, 0));
    PRuda view;
    ASSERT_TRUE(ruda::ViewRows(&view, parent.get(), 0, 6));
    struct Case {
        const char* what;
        PRuda* view;
        const PRuda* parent;
        int y0, y1;
    };
    // clang-format off
    const Case cases[] = {
        {"null view",       nullptr,      parent.get(), 0, 1},
        {"null parent",     &view,        nullptr,      0, 1},
        {"itself",          parent.get(), parent.get(), 0, 1},
        {"empty parent",    &view,        &empty,       0, 1},
        {"movable block",   &view,        &movable,     0, 1},
        {"no rows",         &view,        parent.get(), 2, 2},
        {"reversed",        &view,        parent.get(), 3, 2},
        {"above the image", &view,        parent.get(), -1, 2},
        {"below the image", &view,        parent.get(), 4, 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ruda::ViewRows(c.view, c.parent, c.y0, c.y1), 0);
        EXPECT_EQ(view.GetImageHeight(), 6);  // the refused call left the view as it was
    }
}

}  // namespace

// The life of an image: creation and its refusals, the header and block of every type, memory
// types 1 and 8, copies, palettes and their handles, Clear, and PMem.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "support/images.h"

namespace {

using testsupport::kAllTypes;
using testsupport::MakeImage;

// Each type is created 13 pixels wide and 3 high, and the getters, the BITMAPINFOHEADER and the
// sizes derived from them must all agree. A palette count of 0 in the call gives the type its full
// palette, as the paletteSize column shows.
TEST(Image, HeaderAndBlockOfEveryType) {
    struct Case {
        int type, bitCount, biBitCount, lineBytes13, paletteSize;
    };
    // lineBytes13 is the 13-pixel row rounded up to a multiple of four bytes: 39 bytes become 40
    // at 24 bits, 78 become 80 at 48 bits, and 13 bits take 2 bytes and become 4. Type 4 reports
    // 15 bits per pixel but is stored, and described in the header, as 16.
    const Case cases[] = {
        {0, 1, 1, 4, 2},    {1, 24, 24, 40, 0}, {2, 4, 4, 8, 16},    {3, 8, 8, 16, 256},
        {4, 15, 16, 28, 0}, {5, 8, 8, 16, 0},   {6, 16, 16, 28, 0},  {7, 32, 32, 52, 0},
        {8, 48, 48, 80, 0}, {9, 16, 16, 28, 0}, {10, 32, 32, 52, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PRuda image;
        ASSERT_TRUE(
            image.CreateImage(c.type, 13, 3, 0, nullptr, 100, 200, ruda::kMemDefault, 0, 0));
        EXPECT_EQ(image.IsEmpty(), 0);
        EXPECT_EQ(image.GetImageType(), c.type);
        EXPECT_EQ(image.GetImageWidth(), 13);
        EXPECT_EQ(image.GetImageHeight(), 3);
        EXPECT_EQ(image.GetBitCount(), c.bitCount);
        EXPECT_EQ(image.GetLineBytes(), c.lineBytes13);
        EXPECT_EQ(image.GetDpmX(), 100);
        EXPECT_EQ(image.GetDpmY(), 200);
        EXPECT_EQ(image.GetMemType(), ruda::kMemDefault);
        EXPECT_EQ(image.GetPaletteSize(), c.paletteSize);
        const BITMAPINFOHEADER* h = image.GetBIH();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, 13);
        EXPECT_EQ(h->biHeight, 3);
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(h->biBitCount, c.biBitCount);
        EXPECT_EQ(h->biCompression, BI_RGB);
        EXPECT_EQ(h->biSizeImage, static_cast<DWORD>(c.lineBytes13 * 3));
        EXPECT_EQ(h->biClrUsed, static_cast<DWORD>(c.paletteSize));
        // The rows start after the 40-byte header and four bytes for each palette entry the type
        // can hold, so the offset is 40 + 4 * 256 = 1064 for kPalette8 and plain 40 for a type
        // without a palette.
        const int maxEntries = c.type == ruda::kBilevel    ? 2
                               : c.type == ruda::kPalette4 ? 16
                               : c.type == ruda::kPalette8 ? 256
                                                           : 0;
        EXPECT_EQ(image.GetZelOffset(), 40u + 4u * maxEntries);
        // Both ends of the run are inclusive and the bits round up to whole bytes without the
        // row's padding: 13 pixels at 4 bits are 52 bits, hence 7 bytes, where GetLineBytes gives
        // 8. A run whose end lies before its start has size 0.
        EXPECT_EQ(image.GetHorLineSize(0, 12), (13 * c.biBitCount + 7) / 8);
        EXPECT_EQ(image.GetHorLineSize(3, 3), (c.biBitCount + 7) / 8);
        EXPECT_EQ(image.GetHorLineSize(3, 2), 0);
        // Without source bits a new image starts with every stored value at zero, which in a
        // palette type means index 0.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x)
                EXPECT_EQ(image.GetPixel(x, y, nullptr), 0u);
    }
}

// An image that was never created answers each query with a neutral value: -1 for the type,
// because 0 is a real type, and otherwise 0 or null. Calls that need a block return 0.
TEST(Image, EmptyImagesDescribeNothing) {
    PRuda image;
    EXPECT_NE(image.IsEmpty(), 0);
    EXPECT_EQ(image.GetImageType(), -1);
    EXPECT_EQ(image.GetImageWidth(), 0);
    EXPECT_EQ(image.GetBitCount(), 0);
    EXPECT_EQ(image.GetLineBytes(), 0);
    EXPECT_EQ(image.GetBIH(), nullptr);
    tagZelInfo info{};
    EXPECT_EQ(image.GetZelInfo(&info), 0);
    EXPECT_EQ(image.GetPalette(nullptr), nullptr);
    EXPECT_EQ(image.Clear(0), 0);
    uint8_t row[8];
    EXPECT_EQ(image.GetHorLine(0, row), 0);
    // DeleteImage reports 1 whether or not there was anything to delete, so its result cannot tell
    // a caller if an image existed; IsEmpty does that.
    EXPECT_EQ(image.DeleteImage(1), 1) << "harmless when empty";
    EXPECT_EQ(image.DeleteImage(1), 1);
    ASSERT_TRUE(image.CreateImage(ruda::kBgr24, 2, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    EXPECT_EQ(image.DeleteImage(1), 1);
    EXPECT_NE(image.IsEmpty(), 0);
}

// Every refused creation is tried on an image that already holds pixels, so the arguments have to
// be checked before the old block is given up.
TEST(Image, BadSizesAndArgumentsAreRefused) {
    struct Case {
        const char* what;
        int type, width, height, paletteColours, reserved;
    };
    // The size cases overflow at different steps. 400000000 pixels of 6 bytes make a row of
    // 2400000000 bytes, more than an int holds. 700000000 pixels of 3 bytes make 2100000000, which
    // still fits, but INT_MAX such rows come to about 4.5e18 bytes. Palette count 17 is one more
    // than the 16 entries of a 4-bit type.
    const Case cases[] = {
        {"type -1", -1, 4, 4, 0, 0},
        {"type 11", 11, 4, 4, 0, 0},
        {"width 0", 1, 0, 4, 0, 0},
        {"height 0", 1, 4, 0, 0, 0},
        {"negative width", 5, -3, 4, 0, 0},
        {"negative height", 5, 4, -1, 0, 0},
        {"row length past an int", 1, INT_MAX, 1, 0, 0},
        {"48-bit row past an int", 8, 400000000, 1, 0, 0},
        {"block past the address space", 1, 700000000, INT_MAX, 0, 0},
        {"huge height", 0, INT_MAX, INT_MAX, 0, 0},
        {"negative palette", 3, 4, 4, -1, 0},
        {"palette too large", 2, 4, 4, 17, 0},
        {"reserved", 1, 4, 4, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = MakeImage(ruda::kGray8, 3, 2, 1);
        // The dump is taken before the call and compared afterwards, so a change to the old
        // content shows up even when the type still reads as kGray8. A fresh image per case keeps
        // one case from affecting the next.
        const std::string before = testsupport::HexDump(*image);
        EXPECT_EQ(image->CreateImage(c.type, c.width, c.height, c.paletteColours, nullptr, 0, 0, 15,
                                     c.reserved, 0),
                  0);
        // a failed creation leaves the image as it was
        EXPECT_EQ(image->GetImageType(), ruda::kGray8);
        EXPECT_EQ(testsupport::HexDump(*image), before);
    }
    // the largest row an int can count is fine as far as arithmetic goes
    PRuda wide;
    // 1 << 20 pixels at one bit each are 131072 bytes, already a multiple of four, so no padding
    // is added.
    EXPECT_TRUE(
        wide.CreateImage(ruda::kBilevel, 1 << 20, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    EXPECT_EQ(wide.GetLineBytes(), (1 << 20) / 8);
}

// GetBIH hands out a pointer to the image's own header, not a copy, and the resolution getters
// read from it.
TEST(Image, ResolutionFieldsOfTheHeaderAreLive) {
    auto image = MakeImage(ruda::kBgr24, 4, 3, 2, 100, 200);
    BITMAPINFOHEADER* h = image->GetBIH();
    ASSERT_NE(h, nullptr);
    // The write goes through the pointer alone, with no setter called. Both getters must show the
    // swapped values, and CopyImage must carry them on.
    std::swap(h->biXPelsPerMeter, h->biYPelsPerMeter);
    EXPECT_EQ(image->GetDpmX(), 200);
    EXPECT_EQ(image->GetDpmY(), 100);
    PRuda copy;
    ASSERT_TRUE(copy.CopyImage(image.get()));
    EXPECT_EQ(copy.GetDpmX(), 200);
    // the block's header follows once GetZelInfo is asked
    tagZelInfo info{};
    ASSERT_TRUE(image->GetZelInfo(&info));
    BITMAPINFOHEADER inBlock;
    // For this image info.memory is an address, and the block begins with the header, so the first
    // 40 bytes can be copied out directly. The width is checked too, to show that the refresh left
    // the other fields right.
    std::memcpy(&inBlock, info.memory, sizeof inBlock);
    EXPECT_EQ(inBlock.biXPelsPerMeter, 200);
    EXPECT_EQ(inBlock.biWidth, 4);
}

// The block seen through GetZelInfo (locked for memory type 1) holds the same rows as GetHorLine,
// bottom row first, with the header and palette before them.
TEST(Image, MemoryTypesExposeTheSameBytes) {
    // Only memory type 1 hands out a global memory handle; for 8, 15 and 0 the memory field is the
    // address of the block itself.
    for (int memType : {1, 8, 15, 0}) {
        for (int type : kAllTypes) {
            SCOPED_TRACE(testing::Message() << "memory type " << memType << ", type " << type);
            auto image = MakeImage(type, 11, 4, 5 + type, 2835, 2835, memType);
            EXPECT_EQ(image->GetMemType(), memType);
            tagZelInfo info{};
            ASSERT_TRUE(image->GetZelInfo(&info));
            EXPECT_EQ(info.size, sizeof(tagZelInfo));
            EXPECT_EQ(info.memType, static_cast<DWORD>(memType));
            const uint8_t* block;
            // A movable block has to be locked before it can be read, and the address is good only
            // until the matching GlobalUnlock at the end of the loop body. Its size is the offset
            // of the rows plus four full rows, padding included.
            if (memType == 1) {
                EXPECT_EQ(GlobalSize(info.memory),
                          image->GetZelOffset() + 4u * image->GetLineBytes());
                block = static_cast<const uint8_t*>(GlobalLock(info.memory));
                ASSERT_NE(block, nullptr);
                EXPECT_NE(static_cast<const void*>(block), info.memory)
                    << "a handle, not an address";
            } else {
                block = static_cast<const uint8_t*>(info.memory);
            }
            BITMAPINFOHEADER header;
            std::memcpy(&header, block, sizeof header);
            EXPECT_EQ(header.biWidth, 11);
            EXPECT_EQ(header.biBitCount, image->GetBIH()->biBitCount);
            EXPECT_EQ(header.biClrUsed, static_cast<DWORD>(image->GetPaletteSize()));
            if (image->GetPaletteSize()) {
                // The palette follows the 40-byte header at once, four bytes per RGBQUAD. Only the
                // entries in use are compared, though the rows start after room for the type's
                // maximum.
                std::vector<RGBQUAD> palette(image->GetPaletteSize());
                image->GetPaletteColours(palette.data(), image->GetPaletteSize());
                EXPECT_EQ(std::memcmp(block + 40, palette.data(), palette.size() * 4), 0);
            }
            std::vector<uint8_t> row(image->GetLineBytes());
            for (int y = 0; y < 4; ++y) {
                ASSERT_TRUE(image->GetHorLine(y, row.data()));
                // Row 0 is the top of the picture but lies last in the block: with four rows it is
                // found 3 * GetLineBytes() past the offset, while row 3 sits right at the offset.
                // The comparison spans the whole row with its padding.
                const uint8_t* stored =
                    block + image->GetZelOffset() + (3 - y) * image->GetLineBytes();
                EXPECT_EQ(std::memcmp(stored, row.data(), row.size()), 0) << "row " << y;
            }
            if (memType == 1) GlobalUnlock(info.memory);
        }
    }
}

TEST(Image, CopiesKeepEverythingButTheMemoryType) {
    for (int type : kAllTypes) {
        SCOPED_TRACE(type);
        auto source = MakeImage(type, 7, 5, 3 + type, 1000, 2000, 1);
        PRuda copy;
        ASSERT_TRUE(
            copy.CreateImage(ruda::kBgr24, 2, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        // The target already holds a smaller image of default memory type. CopyImage replaces all
        // of it and takes over the source's memory type, whereas GenerateImage below uses the type
        // given as its second argument.
        ASSERT_TRUE(copy.CopyImage(source.get()));
        EXPECT_EQ(copy.GetMemType(), ruda::kMemMovable);
        EXPECT_TRUE(testsupport::SamePixels(*source, copy));
        EXPECT_EQ(copy.GetDpmX(), 1000);
        EXPECT_EQ(copy.GetDpmY(), 2000);
        EXPECT_EQ(copy.GetPaletteSize(), source->GetPaletteSize());
        // GetPixelBGR resolves an index through the palette, so in palette types equal results
        // need the colours to have been copied as well as the indices.
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(copy.GetPixelBGR(x, 2), source->GetPixelBGR(x, 2));

        PRuda generated;
        ASSERT_TRUE(generated.GenerateImage(source.get(), 15, 0, 0));
        EXPECT_EQ(generated.GetMemType(), ruda::kMemDefault);
        EXPECT_TRUE(testsupport::SamePixels(*source, generated));

        // a copy of itself, into another memory type
        ASSERT_TRUE(generated.GenerateImage(&generated, 1, 0, 0));
        EXPECT_EQ(generated.GetMemType(), ruda::kMemMovable);
        EXPECT_TRUE(testsupport::SamePixels(*source, generated));
    }
    PRuda empty, target;
    ASSERT_TRUE(target.CreateImage(ruda::kGray8, 2, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    // An empty source, a null source and a nonzero third argument to GenerateImage are each
    // refused with 0, and the target keeps its own image.
    EXPECT_EQ(target.CopyImage(&empty), 0);
    EXPECT_EQ(target.CopyImage(nullptr), 0);
    EXPECT_EQ(target.GenerateImage(&target, 15, 1, 0), 0);
    EXPECT_EQ(target.GetImageType(), ruda::kGray8) << "a failed copy changes nothing";
}

TEST(Image, ClearSetsEveryPixel) {
    struct Case {
        int type;
        uint64_t value;
        uint32_t pixel;
    };
    // Clear takes a 64-bit value but GetPixel returns 32 bits, so the 48-bit value 0x111122223333
    // reads back as 0x22223333. Types 4 and 7 keep their top bits too: 0x8001 comes back whole
    // although type 4 reports only 15 bits.
    const Case cases[] = {{0, 1, 1},
                          {1, 0x123456, 0x123456},
                          {2, 0xB, 0xB},
                          {3, 0xC7, 0xC7},
                          {4, 0x8001, 0x8001},
                          {5, 0x99, 0x99},
                          {6, 0xFFFF, 0xFFFF},
                          {7, 0x80102030, 0x80102030},
                          {8, 0x111122223333ull, 0x22223333},
                          {9, 0xABCD, 0xABCD},
                          {10, 0x01020304, 0x01020304},
                          {3, 0x1FF, 0xFF}};  // bits beyond the pixel's are dropped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto image = MakeImage(c.type, 9, 3, 8);
        ASSERT_TRUE(image->Clear(c.value));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(image->GetPixel(x, y, nullptr), c.pixel);
    }
}

TEST(Palette, HandlesCarryThePaletteFromImageToImage) {
    for (int type : kAllTypes) {
        SCOPED_TRACE(type);
        auto source = MakeImage(type, 3, 2, 1);
        HPALETTE palette = source->GetPalette(nullptr);
        const bool hasPalette =
            type == ruda::kBilevel || type == ruda::kPalette4 || type == ruda::kPalette8;
        EXPECT_EQ(palette != nullptr, hasPalette) << "type 5 gray has no palette";
        // This call really inverts the colours, after the handle was made, and returns nonzero
        // only for a type with a palette. The second call further down undoes it; without that the
        // source would no longer match the handle.
        EXPECT_EQ(source->InversePalette() != 0, hasPalette);
        if (!palette) {
            EXPECT_EQ(source->SetPalette(nullptr, 1), 0);
            continue;
        }
        EXPECT_EQ(source->GetPalette(source.get()), nullptr) << "reserved must be null";
        // With no buffer to fill, GetPaletteEntries returns the number of entries in the handle.
        EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr),
                  static_cast<UINT>(source->GetPaletteSize()));
        source->InversePalette();  // back to the colours of the handle

        PRuda destination;
        // The destination starts with a single palette entry, so SetPalette with flag 1 has to
        // raise the count to that of the source, and biClrUsed with it.
        ASSERT_TRUE(destination.CreateImage(type, 3, 2, 1, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        EXPECT_EQ(destination.GetPaletteSize(), 1);
        EXPECT_EQ(destination.SetPalette(palette, 1), source->GetPaletteSize());
        // The handle stays with the caller, who deletes it. The colour checks come after the
        // deletion, so they pass only if the destination keeps its own copy of the entries.
        EXPECT_TRUE(DeleteObject(palette));
        EXPECT_EQ(destination.GetPaletteSize(), source->GetPaletteSize());
        EXPECT_EQ(destination.GetBIH()->biClrUsed, static_cast<DWORD>(source->GetPaletteSize()));
        // Each index in turn is stored in the same pixel of both images, and the colours it
        // resolves to are compared, which covers the whole palette with one pixel.
        for (int i = 0; i < source->GetPaletteSize(); ++i) {
            source->SetPixel(0, 0, i);
            destination.SetPixel(0, 0, i);
            EXPECT_EQ(destination.GetPixelBGR(0, 0), source->GetPixelBGR(0, 0)) << i;
        }
    }
}

TEST(Palette, SetPaletteTakesAtMostWhatTheTypeHolds) {
    PRuda big, small;
    ASSERT_TRUE(big.CreateImage(ruda::kPalette8, 2, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    ASSERT_TRUE(
        small.CreateImage(ruda::kPalette4, 2, 2, 4, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    HPALETTE palette = big.GetPalette(nullptr);
    EXPECT_EQ(small.SetPalette(palette, 0), 4) << "without flag 1: the entries held";
    EXPECT_EQ(small.GetPaletteSize(), 4);
    EXPECT_EQ(small.SetPalette(palette, 1), 16) << "flag 1: up to the type's maximum";
    EXPECT_EQ(small.GetPaletteSize(), 16);
    // Entry 15 tells the two ramps apart: it is gray 15 in the 256-entry ramp, but 17 * 15 = 255
    // in the default ramp of a 4-bit image.
    small.SetPixel(1, 1, 15);
    EXPECT_EQ(small.GetPixelBGR(1, 1), 0x0F0F0Fu) << "entry 15 of the 256-entry ramp";
    DeleteObject(palette);

    // the default ramps
    PRuda four;
    ASSERT_TRUE(four.CreateImage(ruda::kPalette4, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    std::vector<RGBQUAD> ramp(16);
    ASSERT_EQ(four.GetPaletteColours(ramp.data(), 16), 16);
    // Steps of 17 spread sixteen grays evenly over 0 to 255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ramp[i].rgbGreen, 17 * i);
    PRuda bilevel;
    ASSERT_TRUE(
        bilevel.CreateImage(ruda::kBilevel, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    EXPECT_EQ(bilevel.GetPixelBGR(0, 0), 0u);
    bilevel.SetPixel(0, 0, 1);
    EXPECT_EQ(bilevel.GetPixelBGR(0, 0), 0xFFFFFFu);
}

TEST(PMem, BlocksAreZeroFilledAndReleased) {
    PMem memory;
    EXPECT_EQ(memory.GetMemory(), nullptr);
    auto* block = static_cast<uint8_t*>(memory.AllocMemory(1000, 0x42));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.GetMemory(), block);
    EXPECT_EQ(memory.GetSize(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(block[i], 0);
    // Filling the first block with 0xFF makes stale bytes visible if the next allocation returns
    // the same memory. The first pointer is not used again after that allocation.
    std::memset(block, 0xFF, 1000);
    auto* again = static_cast<uint8_t*>(memory.AllocMemory(500, GMEM_ZEROINIT));
    ASSERT_NE(again, nullptr);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(again[i], 0);
    memory.FreeMemory();
    EXPECT_EQ(memory.GetMemory(), nullptr);
    EXPECT_EQ(memory.GetSize(), 0u);
    // A request for zero bytes gives null, not an empty block, and FreeMemory may still follow it.
    EXPECT_EQ(memory.AllocMemory(0, 0x42), nullptr);
    memory.FreeMemory();  // harmless twice
}

}  // namespace

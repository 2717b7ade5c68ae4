// RotateImage end to end on images of the store: hand-computed rotations, a per-pixel reference
// over every type, the hand-over of half turns, the destination rules, palettes, memory types,
// progress and cancellation, and the background and row padding that the rows write themselves,
// on one thread and on several.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/fault_injection.h"
#include "core/pixel_memory.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::PaletteOf;
using testsupport::ProgressRecorder;
using testsupport::RunBytes;
using testsupport::SamePalette;
using testsupport::SamePixels;
using Pixels = std::vector<std::vector<uint32_t>>;

// Builds an image whose stored pixels are exactly the given values, one inner vector per row from
// y = 0. The width is taken from rows[0], so rows must not be empty and no row may be shorter than
// the first. SetPixel takes stored values, which for palette types are indices and not colours.
std::unique_ptr<PRuda> FromPixels(int type, const Pixels& rows, int memType = 15) {
    auto image = std::make_unique<PRuda>();
    const int width = static_cast<int>(rows[0].size());
    const int height = static_cast<int>(rows.size());
    const int entries = testsupport::PaletteSizeOf(type);
    // An entry count of 0 means the type has no palette, and CreateImage then gets nullptr. Where
    // there is a palette its entries must differ: with two equal colours a nearest-entry search
    // could return either index.
    const auto palette = testsupport::DistinctPalette(entries);
    EXPECT_TRUE(image->CreateImage(type, width, height, entries, entries ? palette.data() : nullptr,
                                   2835, 2835, memType, 0, 0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image->SetPixel(x, y, rows[y][x]);
    }
    return image;
}

// Reads an image back in the layout FromPixels takes, so that a result compares directly, size
// included, with rows written out in a test. GetPixel returns 32 bits, too few for a 48-bit pixel,
// so tests that include that type compare with SamePixels or RunBytes.
Pixels PixelValueRows(const PRuda& image) {
    Pixels rows(image.GetImageHeight(), std::vector<uint32_t>(image.GetImageWidth()));
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (int x = 0; x < image.GetImageWidth(); ++x)
            rows[y][x] = image.GetPixel(x, y, nullptr);
    }
    return rows;
}

// Whether a smooth RotateImage samples the type bilinearly, written out per type: palette
// indices, packed 5-5-5 and 5-6-5 words and 32-bit colour with an unused byte are always sampled
// nearest.
bool SamplesBilinearly(int type) {
    // clang-format off
    static const bool kBilinear[ruda::kImageTypeCount] = {
        false,  // kBilevel
        true,   // kBgr24
        false,  // kPalette4
        false,  // kPalette8
        false,  // kRgb555
        true,   // kGray8
        false,  // kRgb565
        false,  // kBgrx32
        true,   // kBgr48
        true,   // kGray16
        true,   // kBgra32
    };
    // clang-format on
    return kBilinear[type];
}

// The turned image built pixel by pixel from the plain formulas: UnrotatePoint for nearest, the
// double-precision mapping with its inside test for bilinear. fill is the stored background.
std::unique_ptr<PRuda> Reference(const PRuda& source, int32_t angle, bool bilinear, uint64_t fill) {
    const int32_t w = source.GetImageWidth(), h = source.GetImageHeight();
    const int32_t reduced = vivi::ReduceAngle(angle);
    const vivi::RotatedExtent size = vivi::RotatedSize(w, h, reduced);
    // Both images turn about CentreOf of their sides. The small cases below show its value for odd
    // sides: 3 for a side of 5 and 1 for a side of 1, one past the middle pixel. This is why a
    // quarter turn of an odd image leaves background along an edge instead of just rearranging the
    // pixels.
    const int32_t cx = vivi::CentreOf(w), cy = vivi::CentreOf(h);
    const int32_t ncx = vivi::CentreOf(size.width), ncy = vivi::CentreOf(size.height);
    auto out = std::make_unique<PRuda>();
    // No palette is passed, so the reference of a palette image does not carry the source's
    // colours. It serves for comparing stored pixel values; the tests check palettes separately
    // with SamePalette.
    EXPECT_TRUE(out->CreateImage(source.GetImageType(), size.width, size.height, 0, nullptr, 2835,
                                 2835, ruda::kMemDefault, 0, 0));
    // The fill has to come first: both branches skip a destination pixel that has no source pixel,
    // and it then shows what Clear stored.
    out->Clear(fill);
    if (!bilinear) {
        // Pixels move one at a time through the row calls, which also works for bilevel and 4-bit
        // images, whose pixels are smaller than a byte. Eight bytes are enough for the widest
        // pixel, six bytes at 48 bits.
        std::vector<uint8_t> pixel(8);
        for (int32_t y = 0; y < size.height; ++y) {
            for (int32_t x = 0; x < size.width; ++x) {
                const vivi::RotatedPoint p = vivi::UnrotatePoint(x, y, angle, ncx, ncy, cx, cy);
                if (p.x < 0 || p.x >= w || p.y < 0 || p.y >= h) continue;
                source.GetHorLine(p.x, p.x, p.y, pixel.data());
                out->PutHorLine(x, x, y, pixel.data());
            }
        }
        return out;
    }
    // This branch addresses pixels as x * bytes in raw row memory, so it suits only types whose
    // pixels fill whole bytes. The callers see to that by asking for bilinear only where
    // SamplesBilinearly is true.
    vivi::PixelMemory in, to;
    EXPECT_TRUE(in.Open(source));
    EXPECT_TRUE(to.Open(*out));
    const int bytes = ruda::QueryFormat(source.GetImageType())->bytesPerPixel;
    const vivi::RowMemory rows = in.Rows();
    const double c = std::cos(reduced * vivi::kDegreeToRadian);
    const double s = std::sin(reduced * vivi::kDegreeToRadian);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            const double dx = x - ncx, dy = y - ncy;
            // Keep the order of the terms. In floating point c * dx + cx - s * dy can round
            // differently from c * dx - s * dy + cx, and for a position right at the limit w the
            // last bit decides whether the pixel is drawn or stays background.
            const double sx = c * dx + cx - s * dy;
            const double sy = c * dy + s * dx + cy;
            // Both limits are open. A position between -1 and 0 still has column 0 as its right
            // neighbour, and one between w - 1 and w still has column w - 1 as its left neighbour.
            // At exactly -1 or w no source pixel has any weight, so the fill stays.
            if (-1 < sx && sx < w && -1 < sy && sy < h) {
                vivi::BilinearPixel(rows, bytes, sx, sy, to.Rows().Row(y) + x * bytes);
            }
        }
    }
    return out;
}

// The stored background RotateImage should use: the nearest palette index for palette images.
uint64_t FillFor(const PRuda& source, uint64_t background) {
    // Without a palette the background is stored as given. Otherwise the handle is the caller's to
    // delete, and the cast to COLORREF drops the upper 32 bits before the search, so they cannot
    // influence the index.
    HPALETTE palette = source.GetPalette(nullptr);
    if (!palette) return background;
    const UINT index = GetNearestPaletteIndex(palette, static_cast<COLORREF>(background));
    DeleteObject(palette);
    return index;
}

// Tells whether a movable block has no lock left on it. GlobalLock raises the lock count by one
// and GlobalUnlock returns nonzero while locks remain: with one forgotten lock the count goes 1,
// 2, 1 and the result is false. Failing to get the info or the lock also counts as false.
bool IsLockedHandleFree(const PRuda& image) {
    tagZelInfo info{};
    if (!image.GetZelInfo(&info)) return false;
    if (!GlobalLock(info.memory)) return false;
    return GlobalUnlock(info.memory) == FALSE;  // FALSE: our lock was the only one
}

constexpr uint32_t kBg = 0xBB;

TEST(RotateImage, SmallRotationsComputedByHand) {
    struct Case {
        const char* name;
        int type;
        int32_t angle;
        int32_t smooth;
        uint64_t background;
        Pixels source, expected;
    };
    // None of the expected gray or 24-bit rows contains its background value, so a pixel wrongly
    // left unfilled shows up as bytes of 0xBB.
    const uint32_t B = kBg, W = 0xBBBB;
    const Pixels gray = {{10, 200, 60, 7}, {90, 30, 250, 8}, {1, 2, 3, 4}};
    // clang-format off
    const Case cases[] = {
        {"gray nearest 30",         ruda::kGray8,    30,  0, B,             gray,                                                                           {{60, 60, 8}, {30, 250, 3}, {30, 3, 3}, {1, 2, 3}}},
        // the edge of the picture fades toward 255
        {"gray bilinear 30",        ruda::kGray8,    30,  1, B,             gray,                                                                           {{230, 100, 7}, {141, 148, 112}, {74, 31, 3}, {69, 94, 221}}},
        {"16-bit gray bilinear 20", ruda::kGray16,   20,  1, W,             {{0x1234, 0xfedc, 0x0102}, {0x8000, 0x0001, 0x7fff}, {0xabcd, 0x00ff, 0xff00}}, {{0x6986, 0x5004, 0xb0d0}, {0x7cc5, 0x0d60, 0xff00}}},
        // pixels as B | G << 8 | R << 16
        {"24-bit bilinear -60",     ruda::kBgr24,    -60, 1, 0xBBBBBB,      {{0x1e140a, 0x0064c8, 0x000000}, {0x80fa05, 0x1e3c5a, 0xffffff}},               {{0x93e340, 0x16293d}, {0x87af83, 0x1e568f}, {0xf0f2f4, 0xffffff}}},
        // palette images are sampled nearest whatever smooth says; the background is entry 0
        {"4-bit palette 135",       ruda::kPalette4, 135, 1, RGB(0, 3, 11), {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}},                      {{0, 0, 0, 0, 0}, {0, 0, 15, 14, 0}, {0, 10, 14, 14, 14}, {5, 4, 9, 14, 13}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto source = FromPixels(c.type, c.source);
        PRuda destination;
        // A null callback is accepted even with a real progress range. ASSERT ends the test here
        // because without a finished picture the comparison below would only repeat the failure.
        ASSERT_EQ(RotateImage(source.get(), &destination, c.angle, c.smooth, c.background, nullptr,
                              0, 100),
                  1)
            << c.name;
        EXPECT_EQ(PixelValueRows(destination), c.expected) << c.name;
    }
}

TEST(RotateImage, FiveByFiveAtNinety) {
    // Each value names its origin: 24 is row 2, column 4. The largest is 44, so a picture pixel
    // cannot be mistaken for the fill, 187.
    Pixels rows(5, std::vector<uint32_t>(5));
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 5; ++x)
            rows[y][x] = 10 * y + x;
    }
    auto source = FromPixels(5, rows);
    PRuda destination;
    ASSERT_EQ(RotateImage(source.get(), &destination, 90, 0, kBg, nullptr, 0, 0), 1);
    // destination (x, y) takes source column 6 - y of row x; rows 0 and 1 fall outside
    const Pixels expected = {{kBg, kBg, kBg, kBg, kBg},
                             {kBg, kBg, kBg, kBg, kBg},
                             {4, 14, 24, 34, 44},
                             {3, 13, 23, 33, 43},
                             {2, 12, 22, 32, 42}};
    // Traced for y = 2: the column is 6 - 2 = 4, and x = 3 reads row 3, giving 34. For y = 1 the
    // column would be 5, past the last one, so the whole row stays background.
    EXPECT_EQ(PixelValueRows(destination), expected);
}

TEST(RotateImage, OneByOneAtFortyFive) {
    // Nearest: the only pixel maps to (1, 0), outside: background. Bilinear: it maps to about
    // (1 - 3e-11, -0.414), inside, and its only neighbour in the source has a weight of about
    // 2e-11, so it takes the largest sample value. (With the exact pi / 180 the position would
    // be 1.0 and nothing would be drawn.)
    struct Case {
        int type;
        uint64_t background;
        // The expected bytes of the single smoothed pixel, as many as the type uses: one for 8-bit
        // gray up to six for 48-bit colour.
        std::vector<uint8_t> bilinear;
    };
    const Case cases[] = {
        {5, 0x12, {0xff}},
        {9, 0x1234, {0xff, 0xff}},
        {1, 0x123456, {0xff, 0xff, 0xff}},
        {10, 0x12345678, {0xff, 0xff, 0xff, 0xff}},
        {8, 0x0000123400560078, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        auto source = MakeImage(c.type, 1, 1, 7);
        // With an all-zero source a byte of 0xff can come only from the neighbours outside the
        // picture, which count as the largest sample value. For 8 bits that is 0 * 2e-11 + 255 *
        // (1 - 2e-11), which ends as 255.
        source->Clear(0);
        PRuda background;
        ASSERT_TRUE(
            background.CreateImage(c.type, 1, 1, 0, nullptr, 2835, 2835, ruda::kMemDefault, 0, 0));
        // Clear stores the value in the type's own form, so the nearest result can be compared
        // without spelling out the bytes for each type.
        background.Clear(c.background);
        PRuda nearest, smooth;
        ASSERT_EQ(RotateImage(source.get(), &nearest, 45, 0, c.background, nullptr, 0, 0), 1);
        ASSERT_EQ(RotateImage(source.get(), &smooth, 45, 1, c.background, nullptr, 0, 0), 1);
        EXPECT_TRUE(SamePixels(background, nearest)) << c.type;
        EXPECT_EQ(RunBytes(smooth, 0), c.bilinear) << c.type;
    }
}

TEST(RotateImage, AngleZeroCopiesEveryTypeInBothModes) {
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 7, 5, 40 + type);
        // 360 and -720 are whole turns and must act like 0. The cosine is then 1 and the sine 0,
        // so a bilinear position falls exactly on a source pixel and takes it with full weight;
        // smoothing may not change a single bit.
        for (int32_t angle : {0, 360, -720}) {
            for (int32_t smooth : {0, 1}) {
                PRuda destination;
                ASSERT_EQ(RotateImage(source.get(), &destination, angle, smooth, 0, nullptr, 0, 0),
                          1);
                EXPECT_TRUE(SamePixels(*source, destination))
                    << "type " << type << ", angle " << angle << ", smooth " << smooth;
                EXPECT_TRUE(SamePalette(*source, destination)) << type;
            }
        }
    }
}

TEST(RotateImage, MatchesThePlainFormulasOnEveryType) {
    struct Size {
        int width, height;
    };
    // The sizes cover a single pixel, a single row, odd and even sides. An odd side has a middle
    // pixel and an even one has none, so the two meet the centre rule differently.
    const Size sizes[] = {{1, 1}, {2, 3}, {9, 1}, {13, 7}, {16, 16}};
    // The angles reach into all four quadrants and sit close to the quarter turns on both sides;
    // -45 and 725 need reducing first. 180 is left out on purpose: it is handed over to
    // RotateImage180 and does not follow these formulas on odd sizes.
    const int32_t angles[] = {1, 7, 30, 45, 89, 90, 91, 134, 181, 200, 269, 271, 333, -45, 725};
    // Six different bytes, so the three 16-bit samples of a 48-bit pixel each get their own value
    // and swapped samples would show. Palette types get an index from FillFor instead.
    const uint64_t background = 0x0000A1B2C3D4E5F6;
    uint32_t seed = 1;
    for (int type : testsupport::kAllTypes) {
        for (const Size& size : sizes) {
            auto source = MakeImage(type, size.width, size.height, ++seed);
            for (int32_t angle : angles) {
                for (int32_t smooth : {0, 1}) {
                    const bool bilinear = smooth && SamplesBilinearly(type);
                    // SmoothingOnlyWhereTheTypeAllowsIt checks that the two modes agree for these
                    // types, so a second run here would add nothing.
                    if (smooth && !bilinear) continue;  // same as smooth 0
                    PRuda destination;
                    ASSERT_EQ(RotateImage(source.get(), &destination, angle, smooth, background,
                                          nullptr, 0, 0),
                              1);
                    const auto expected =
                        Reference(*source, angle, bilinear, FillFor(*source, background));
                    ASSERT_TRUE(SamePixels(*expected, destination))
                        << "type " << type << ", " << size.width << " x " << size.height
                        << ", angle " << angle << ", smooth " << smooth;
                }
            }
        }
    }
}

TEST(RotateImage, SmoothingOnlyWhereTheTypeAllowsIt) {
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 12, 9, 60 + type);
        PRuda nearest, smooth;
        ASSERT_EQ(RotateImage(source.get(), &nearest, 30, 0, 0, nullptr, 0, 0), 1);
        ASSERT_EQ(RotateImage(source.get(), &smooth, 30, 1, 0, nullptr, 0, 0), 1);
        if (SamplesBilinearly(type)) {
            // The inequality matters as much as the equality below: it shows that the smooth flag
            // really reaches the sampling for these types.
            EXPECT_FALSE(SamePixels(nearest, smooth)) << type;
        } else {
            EXPECT_TRUE(SamePixels(nearest, smooth)) << type;
        }
    }
}

TEST(RotateImage, OnlyAnExactHalfTurnIsHandedOver) {
    for (int type : {ruda::kBilevel, ruda::kPalette4, ruda::kGray8, ruda::kBgr24}) {
        // odd width and height: the general path at 180 shifts the picture by one pixel
        auto source = MakeImage(type, 5, 3, 80 + type, 1000, 2000);
        PRuda halfTurn;
        ASSERT_EQ(RotateImage180(source.get(), &halfTurn, nullptr, 0, 0), 1);

        PRuda destination;
        // The flag and the background 0x77 are given on purpose: neither may leave a trace when
        // the half turn is handed over.
        ASSERT_EQ(RotateImage(source.get(), &destination, 180, 1, 0x77, nullptr, 0, 0), 1);
        EXPECT_TRUE(SamePixels(halfTurn, destination)) << type;
        // Both angles equal 180 after reduction but are not the number 180, so they must take the
        // general path. The reference is therefore built for 180, and the result has to differ
        // from the exact half turn.
        for (int32_t angle : {-180, 540}) {
            PRuda general;
            ASSERT_EQ(RotateImage(source.get(), &general, angle, 0, 0, nullptr, 0, 0), 1);
            EXPECT_TRUE(SamePixels(*Reference(*source, 180, false, FillFor(*source, 0)), general))
                << type << " at " << angle;
            EXPECT_FALSE(SamePixels(halfTurn, general)) << type << " at " << angle;
        }
    }
}

TEST(RotateImage, ReusesAFittingDestinationAndRecreatesOthers) {
    auto source = MakeImage(ruda::kBgr24, 20, 10, 5, 3000, 4000, 1);  // memory type 1
    const vivi::RotatedExtent size = vivi::RotatedSize(20, 10, 30);
    const auto expected = Reference(*source, 30, true, 0x102030);
    struct Case {
        const char* name;
        int type, width, height;  // 0 width: empty
        bool reused;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0, false},
        {"fitting", 1, size.width, size.height, true},
        {"other width", 1, size.width + 1, size.height, false},
        {"other height", 1, size.width, size.height - 1, false},
        {"other type", 5, size.width, size.height, false},
    };
    for (const Case& c : cases) {
        PRuda destination;
        if (c.width) {
            // The resolution 100 x 200 differs from the source's 3000 x 4000, which lets the
            // checks below tell a reused destination from a recreated one.
            ASSERT_TRUE(destination.CreateImage(c.type, c.width, c.height, 0, nullptr, 100, 200,
                                                ruda::kMemDefault, 0, 0));
            // Old random pixels show whether a reused destination is filled with the background
            // before drawing; any left in an uncovered corner would break the comparison.
            testsupport::FillRandom(destination, 9);
        }
        ASSERT_EQ(RotateImage(source.get(), &destination, 30, 1, 0x102030, nullptr, 0, 0), 1)
            << c.name;
        EXPECT_TRUE(SamePixels(*expected, destination)) << c.name;
        // a reused destination keeps its own resolution and memory type; a new one takes the
        // source's
        EXPECT_EQ(destination.GetDpmX(), c.reused ? 100 : 3000) << c.name;
        EXPECT_EQ(destination.GetDpmY(), c.reused ? 200 : 4000) << c.name;
        EXPECT_EQ(destination.GetMemType(), c.reused ? 15 : 1) << c.name;
    }
}

TEST(RotateImage, PaletteBackgroundIsTheNearestIndex) {
    struct Case {
        int type;
        uint64_t background;  // high 32 bits ignored
        uint32_t index;
    };
    // DistinctPalette: entry i is red i, green i * 91 + 3, blue i * 37 + 11 (type 0: black, white)
    const Case cases[] = {
        {3, 0xDEADBEEF00000000 | RGB(77, (77 * 91 + 3) & 0xFF, (77 * 37 + 11) & 0xFF), 77},
        {3, 0xFFFFFFFF00000000 | RGB(201, (201 * 91 + 3) & 0xFF, (201 * 37 + 11) & 0xFF), 201},
        {2, 0x1234567800000000 | RGB(9, (9 * 91 + 3) & 0xFF, (9 * 37 + 11) & 0xFF), 9},
        {0, 0xFFFFFFFF00000000 | RGB(250, 240, 230), 1},
        {0, RGB(20, 10, 30), 0},
    };
    for (const Case& c : cases) {
        auto source = MakeImage(c.type, 6, 4, 11);
        PRuda destination;
        ASSERT_EQ(RotateImage(source.get(), &destination, 45, 0, c.background, nullptr, 0, 0), 1);
        EXPECT_TRUE(SamePalette(*source, destination)) << c.type;
        EXPECT_EQ(destination.GetPixel(0, 0, nullptr), c.index) << c.type;  // an uncovered corner
        // The index from the table goes in directly, not through FillFor, so the expected fill
        // does not depend on the same palette search as the result.
        EXPECT_TRUE(SamePixels(*Reference(*source, 45, false, c.index), destination)) << c.type;
    }
}

TEST(RotateImage, LocksMemoryTypeOneForTheCallOnly) {
    for (int type :
         {ruda::kBgr24, ruda::kGray8, ruda::kPalette8, ruda::kBilevel}) {  // 0: no direct access
        for (int32_t smooth : {0, 1}) {
            auto source = MakeImage(type, 11, 8, 3, 2835, 2835, 1);
            // 0 lets the call finish and 1 cancels it at the first row report. The locks have to
            // be released on both ways out.
            for (int cancelAt : {0, 1}) {
                PRuda destination;  // created with the source's memory type
                ProgressRecorder recorder(cancelAt);
                const int32_t result = RotateImage(source.get(), &destination, 20, smooth, 0,
                                                   &ProgressRecorder::Callback, 0, 1000);
                EXPECT_EQ(result, cancelAt ? 0 : 1);
                // The lock count says something only for a movable block, so the memory type is
                // settled before the handles are examined.
                ASSERT_EQ(destination.GetMemType(), ruda::kMemMovable);
                EXPECT_TRUE(IsLockedHandleFree(*source)) << type << ", cancel " << cancelAt;
                EXPECT_TRUE(IsLockedHandleFree(destination)) << type << ", cancel " << cancelAt;
                if (!cancelAt) {
                    const bool bilinear = smooth && SamplesBilinearly(type);
                    EXPECT_TRUE(SamePixels(*Reference(*source, 20, bilinear, FillFor(*source, 0)),
                                           destination));
                }
            }
        }
    }
}

TEST(RotateImage, RefusesMemoryTypeEightAfterSettingUpTheDestination) {
    for (int type : {ruda::kPalette8, ruda::kBgr24, ruda::kBilevel}) {
        // The background is chosen so that the expected fill is known for each type: for a palette
        // image the index 0, for 24-bit colour the value itself.
        const uint64_t background = type == ruda::kBgr24 ? 0x445566 : RGB(0, 3, 11);  // entry 0
        const uint32_t fill = type == ruda::kBgr24 ? 0x445566 : 0;
        {
            auto source = MakeImage(type, 9, 6, 2, 2835, 2835, 8);
            PRuda destination;
            ProgressRecorder recorder;
            EXPECT_EQ(RotateImage(source.get(), &destination, 30, 1, background,
                                  &ProgressRecorder::Callback, 0, 100),
                      0);
            // An empty recorder means that not even the opening report was made: the refusal comes
            // before progress starts, yet after the destination has its size, palette and
            // background.
            EXPECT_TRUE(recorder.values.empty()) << type;
            const vivi::RotatedExtent size = vivi::RotatedSize(9, 6, 30);
            ASSERT_EQ(destination.GetImageWidth(), size.width);
            ASSERT_EQ(destination.GetImageHeight(), size.height);
            EXPECT_TRUE(SamePalette(*source, destination));
            EXPECT_EQ(PixelValueRows(destination),
                      Pixels(size.height, std::vector<uint32_t>(size.width, fill)));
        }
        {
            // a reused destination of memory type 8
            auto source = MakeImage(type, 9, 6, 2);
            const vivi::RotatedExtent size = vivi::RotatedSize(9, 6, 30);
            PRuda destination;
            // Type and size fit, so the destination is reused and keeps memory type 8. A recreated
            // one would take the source's memory type, and this case would not test the refusal.
            ASSERT_TRUE(
                destination.CreateImage(type, size.width, size.height, 0, nullptr, 1, 1, 8, 0, 0));
            ProgressRecorder recorder;
            EXPECT_EQ(RotateImage(source.get(), &destination, 30, 1, background,
                                  &ProgressRecorder::Callback, 0, 100),
                      0);
            EXPECT_TRUE(recorder.values.empty()) << type;
            EXPECT_EQ(PixelValueRows(destination),
                      Pixels(size.height, std::vector<uint32_t>(size.width, fill)));
        }
    }
}

TEST(RotateImage, CancelLeavesTheRowsDrawnSoFar) {
    testsupport::ForcedThreads threads(1);  // on one thread no row after the cancel is drawn
    for (int type : {ruda::kGray8, ruda::kBgr24, ruda::kBilevel}) {
        for (int32_t smooth : {0, 1}) {
            auto source = MakeImage(type, 30, 20, 4);
            const bool bilinear = smooth && SamplesBilinearly(type);
            const auto full = Reference(*source, 30, bilinear, FillFor(*source, 0));
            PRuda destination;
            // the range is wider than the rows, so every row reports; the first report cancels
            ProgressRecorder recorder(1);
            ASSERT_EQ(RotateImage(source.get(), &destination, 30, smooth, 0,
                                  &ProgressRecorder::Callback, 0, 1000),
                      0);
            EXPECT_EQ(recorder.values.size(), 2u);  // Begin and the cancelling report, no Finish
            EXPECT_EQ(RunBytes(destination, 0), RunBytes(*full, 0)) << type;
            PRuda background;
            ASSERT_TRUE(background.CreateImage(type, full->GetImageWidth(), 1, 0, nullptr, 1, 1,
                                               ruda::kMemDefault, 0, 0));
            background.Clear(FillFor(*source, 0));
            for (int y = 1; y < destination.GetImageHeight(); ++y) {
                EXPECT_EQ(RunBytes(destination, y), RunBytes(background, 0)) << type << ", " << y;
            }
        }
    }
}

TEST(RotateImage, ReportsOneUnitPerRowWithoutTheLimitAtTheEnd) {
    auto source = MakeImage(ruda::kGray8, 3, 7, 1);  // angle 0: seven destination rows
    {
        // 16777218 / 7 summed in 32-bit floats overshoots: the seventh row reports 16777220,
        // above end, and Finish then reports end.
        ProgressRecorder recorder;
        PRuda destination;
        ASSERT_EQ(RotateImage(source.get(), &destination, 0, 0, 0, &ProgressRecorder::Callback, 0,
                              16777219),
                  1);
        // Traced: 16777218 / 7 becomes 2396745.5 as a float. The fifth sum, 11983727.5, rounds to
        // 11983728 and the sixth, 14380473.5, to 14380474. The seventh would be 16777219.5, but
        // floats above 2^24 lie two apart, hence 16777220.
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2396745, 4793491, 7190236, 9586982,
                                                         11983728, 14380474, 16777220, 16777219}));
    }
    {
        ProgressRecorder recorder;
        PRuda destination;
        ASSERT_EQ(
            RotateImage(source.get(), &destination, 0, 1, 0, &ProgressRecorder::Callback, 0, 100),
            1);
        // The step is (100 - 1) / 7 = 14.142857 and the sums are cut to integers: 14, 28, 42, 56,
        // 70, 84, 99. The one unit held back is what Finish adds.
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 14, 28, 42, 56, 70, 84, 99, 100}));
    }
}

TEST(RotateImage, RefusesBadImagesTouchingNothing) {
    auto source = MakeImage(ruda::kGray8, 4, 4, 1);
    const auto before = PixelValueRows(*source);
    PRuda empty, destination;
    ProgressRecorder recorder;
    EXPECT_EQ(RotateImage(nullptr, &destination, 30, 0, 0, &ProgressRecorder::Callback, 0, 9), 0);
    EXPECT_EQ(RotateImage(&empty, &destination, 30, 0, 0, &ProgressRecorder::Callback, 0, 9), 0);
    EXPECT_EQ(RotateImage(source.get(), nullptr, 30, 0, 0, &ProgressRecorder::Callback, 0, 9), 0);
    // An image cannot be its own destination. Both angles are tried because 180 takes a different
    // path, which must refuse as well.
    EXPECT_EQ(RotateImage(source.get(), source.get(), 30, 0, 0, &ProgressRecorder::Callback, 0, 9),
              0);
    EXPECT_EQ(RotateImage(source.get(), source.get(), 180, 0, 0, &ProgressRecorder::Callback, 0, 9),
              0);
    // The one recorder served all the calls, so this shows that none of them reported anything,
    // not even a start.
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_TRUE(destination.IsEmpty());
    EXPECT_EQ(PixelValueRows(*source), before);
    EXPECT_EQ(source->GetImageWidth(), 4);
}

TEST(RotateImage, OffsetsBeyondTwoToTheTwentyOnALongRow) {
    // A 4,200,001 x 1 gray row turned by 90 degrees: offsets from the centre reach 2^21, where a
    // 32-bit product of offset and table entry would wrap. Destination row y takes source column
    // cx - (y - ncy).
    const int32_t width = 4200001;
    PRuda source;
    ASSERT_TRUE(source.CreateImage(ruda::kGray8, width, 1, 0, nullptr, 2835, 2835,
                                   ruda::kMemDefault, 0, 0));
    std::vector<uint8_t> row(width);
    // The term x / 256 breaks the pattern's period: x * 7 alone repeats every 256 columns as a
    // byte, so a read displaced by 256 would go unnoticed. With the term it differs by one.
    for (int32_t x = 0; x < width; ++x)
        row[x] = static_cast<uint8_t>(x * 7 + x / 256);
    source.PutHorLine(0, width - 1, 0, row.data());
    PRuda destination;
    ASSERT_EQ(RotateImage(&source, &destination, 90, 0, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(destination.GetImageWidth(), 1);
    ASSERT_EQ(destination.GetImageHeight(), width);
    const int32_t cx = vivi::CentreOf(width), ncy = vivi::CentreOf(width);
    int mismatches = 0;
    // The loop gives up after five mismatches; a systematic error would otherwise print millions
    // of failures.
    for (int32_t y = 0; y < width && mismatches < 5; ++y) {
        const int32_t sx = cx - (y - ncy);
        // The sum cx + ncy - y can lie beyond the last column for the first rows. They have no
        // source pixel and must hold the background, 0.
        const uint32_t expected = sx >= 0 && sx < width ? row[sx] : 0;
        if (destination.GetPixel(0, y, nullptr) != expected) {
            ++mismatches;
            ADD_FAILURE() << "row " << y;
        }
    }
}

// Every stored byte of picture row y, padding included.
std::vector<uint8_t> StoredRow(const PRuda& image, int y) {
    std::vector<uint8_t> bytes(static_cast<size_t>(image.GetLineBytes()));
    image.GetHorLine(y, bytes.data());
    return bytes;
}

// Seeded bytes over every stored byte of the image's rows, padding included.
void ScrambleStoredRows(const PRuda& image, uint32_t seed) {
    vivi::PixelMemory memory;
    ASSERT_TRUE(memory.Open(image));
    std::mt19937 random(seed);
    const vivi::RowMemory& rows = memory.Rows();
    for (int y = 0; y < rows.height; ++y) {
        for (ptrdiff_t i = 0; i < rows.lineBytes; ++i)
            rows.Row(y)[i] = static_cast<uint8_t>(random());
    }
}

// The padding bytes of picture row 0: a clear copies row 0 whole into every other row, so these
// become every row's padding.
std::vector<uint8_t> PaddingOfRowZero(const PRuda& image) {
    const std::vector<uint8_t> row = StoredRow(image, 0);
    const int used = image.GetHorLineSize(0, image.GetImageWidth() - 1);
    return std::vector<uint8_t>(row.begin() + used, row.end());
}

std::vector<uint8_t> Joined(std::vector<uint8_t> pixels, const std::vector<uint8_t>& padding) {
    pixels.insert(pixels.end(), padding.begin(), padding.end());
    return pixels;
}

// The types whose pixels are whole bytes: their rows write the background themselves.
constexpr int kByteTypes[] = {ruda::kBgr24, ruda::kPalette8, ruda::kRgb555,
                              ruda::kGray8, ruda::kRgb565,   ruda::kBgrx32,
                              ruda::kBgr48, ruda::kGray16,   ruda::kBgra32};

// A destination of the turned size holding seeded bytes everywhere, padding included.
std::unique_ptr<PRuda> ScrambledDestination(int type, vivi::RotatedExtent size, int memType,
                                            uint32_t seed) {
    auto destination = std::make_unique<PRuda>();
    EXPECT_TRUE(destination->CreateImage(type, size.width, size.height, 0, nullptr, 2835, 2835,
                                         memType, 0, 0));
    ScrambleStoredRows(*destination, seed);
    return destination;
}

TEST(RotateImage, RowsWriteTheBackgroundAndPaddingThatAClearWould) {
    // One thread without a callback and several with one write the background row by row; one
    // thread with a callback clears first. All must store what clearing and then drawing
    // stores: the reference's pixels, and row 0's padding as it was in every row (zeros for a
    // new destination).
    struct Mode {
        int threads;
        bool callback;
    };
    const Mode modes[] = {{1, false}, {1, true}, {3, true}};
    std::set<int> residues;
    uint32_t seed = 1;
    for (const Mode mode : modes) {
        testsupport::ForcedThreads threads(mode.threads);
        for (int type : kByteTypes) {
            for (int width = 9; width <= 12; ++width) {
                for (int32_t smooth : {0, 1}) {
                    for (int kept : {0, 15, 1}) {  // 0: a new destination; else its memory type
                        ++seed;
                        SCOPED_TRACE("type " + std::to_string(type) + ", width " +
                                     std::to_string(width) + ", smooth " + std::to_string(smooth) +
                                     ", kept " + std::to_string(kept) + ", threads " +
                                     std::to_string(mode.threads));
                        const int32_t angle = 33;
                        auto source = MakeImage(type, width, 7, seed);
                        const vivi::RotatedExtent size = vivi::RotatedSize(width, 7, angle);
                        residues.insert(size.width % 4);
                        // bits above the pixel's must be dropped, as Clear drops them
                        const uint64_t background = 0xA5C3E10000000000u | (seed * 2654435761u);
                        std::unique_ptr<PRuda> destination =
                            kept ? ScrambledDestination(type, size, kept, seed)
                                 : std::make_unique<PRuda>();
                        std::vector<uint8_t> padding =
                            kept ? PaddingOfRowZero(*destination) : std::vector<uint8_t>();
                        ProgressRecorder recorder;
                        ASSERT_EQ(
                            RotateImage(source.get(), destination.get(), angle, smooth, background,
                                        mode.callback ? &ProgressRecorder::Callback : nullptr, 0,
                                        100),
                            1);
                        if (!kept)
                            padding = std::vector<uint8_t>(PaddingOfRowZero(*destination).size());
                        const auto expected =
                            Reference(*source, angle, smooth && SamplesBilinearly(type),
                                      FillFor(*source, background));
                        for (int y = 0; y < size.height; ++y) {
                            ASSERT_EQ(StoredRow(*destination, y),
                                      Joined(RunBytes(*expected, y), padding))
                                << "row " << y;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(residues.size(), 4u);  // every row-padding residue of the destination was met
}

TEST(RotateImage, CancelOnSeveralThreadsLeavesTheRowsNotReachedAsBackground) {
    // Rows up to the cancelling report are drawn; every other row is either drawn (a band that
    // was under way finishes) or background from end to end, padding included, as if the
    // destination had been cleared before any row. Without the flags that record which rows
    // were done (their allocation refused) the rows go in order on one lane: then every row
    // after the cancelling report is background.
    std::set<int> residues;
    uint32_t seed = 500;
    for (int threadCount : {2, 8}) {
        testsupport::ForcedThreads threads(threadCount);
        for (bool flags : {true, false}) {
            for (int type : kByteTypes) {
                for (int width = 41; width <= 48; ++width) {
                    const int32_t smooth = static_cast<int32_t>(seed % 2);
                    const int cancelAt = 1 + static_cast<int>(++seed % 3);
                    SCOPED_TRACE("type " + std::to_string(type) + ", width " +
                                 std::to_string(width) + ", smooth " + std::to_string(smooth) +
                                 ", threads " + std::to_string(threadCount) + ", flags " +
                                 std::to_string(flags) + ", cancel at " + std::to_string(cancelAt));
                    const int32_t angle = -50;
                    auto source = MakeImage(type, width, 90, seed);
                    const vivi::RotatedExtent size = vivi::RotatedSize(width, 90, angle);
                    residues.insert(size.width % 4);
                    const uint64_t background = 0x0123456789ABCDEFu ^ seed;
                    const uint64_t fill = FillFor(*source, background);
                    const auto expected =
                        Reference(*source, angle, smooth && SamplesBilinearly(type), fill);
                    const auto rotate = [&](PRuda& destination) {
                        // the range is wider than the rows, so every row reports
                        ProgressRecorder recorder(cancelAt);
                        return RotateImage(source.get(), &destination, angle, smooth, background,
                                           &ProgressRecorder::Callback, 0, 1000000);
                    };
                    long long refused = 0;  // the flags are the call's last allocation
                    if (!flags) {
                        auto trial = ScrambledDestination(type, size, 15, seed);
                        ruda::FailAllocationAt(0);
                        rotate(*trial);
                        refused = ruda::AllocationsCounted();
                        ASSERT_GT(refused, 0);
                    }
                    auto destination = ScrambledDestination(type, size, 15, seed);
                    const std::vector<uint8_t> padding = PaddingOfRowZero(*destination);
                    PRuda cleared;
                    ASSERT_TRUE(cleared.CreateImage(type, size.width, 1, 0, nullptr, 1, 1,
                                                    ruda::kMemDefault, 0, 0));
                    cleared.Clear(fill);
                    const std::vector<uint8_t> blank = Joined(RunBytes(cleared, 0), padding);
                    ruda::FailAllocationAt(refused);
                    const int32_t result = rotate(*destination);
                    ruda::FailAllocationAt(0);
                    ASSERT_EQ(result, 0);
                    for (int y = 0; y < size.height; ++y) {
                        const std::vector<uint8_t> row = StoredRow(*destination, y);
                        const std::vector<uint8_t> drawn = Joined(RunBytes(*expected, y), padding);
                        if (y < cancelAt) {
                            ASSERT_EQ(row, drawn) << "row " << y;
                        } else if (flags) {
                            ASSERT_TRUE(row == drawn || row == blank) << "row " << y;
                        } else {
                            ASSERT_EQ(row, blank) << "row " << y;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(residues.size(), 4u);
}

}  // namespace

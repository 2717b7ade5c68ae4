// Hostile sizes and values, one table: sizes whose bytes pass 2^31 and 2^32, rows whose length
// overflows 32 bits, negative and zero sizes, rescale targets at the ends of int, the largest
// grid factor, rectangles, points, angles and progress ranges at INT_MIN and INT_MAX. Each
// call must be refused, or give the result that the same call with tame values gives; the
// sanitizer build runs the table too, so an overflow on the way is a failure.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rotate/rotation_geometry.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;

constexpr int kRefused = 0;
constexpr int kDone = 1;

// A destination that the calls below may fill: its state shows whether a refusal touched it.
std::unique_ptr<PRuda> Used() {
    return MakeImage(1, 3, 2, 99);
}

int32_t Rotated(int32_t angle, int smooth, std::unique_ptr<PRuda>& out) {
    auto source = MakeImage(1, 9, 5, 7);
    out = std::make_unique<PRuda>();
    return RotateImage(source.get(), out.get(), angle, smooth, 0x102030, nullptr, 0, 0);
}

int32_t Supersampled(int32_t angle, int32_t grid, std::unique_ptr<PRuda>& out) {
    auto source = MakeImage(1, 9, 5, 7);
    out = std::make_unique<PRuda>();
    return Rotate24bitImage(source.get(), out.get(), angle, grid, nullptr, 0, 0);
}

// CombineImage of a 6 x 4 source onto a 5 x 5 destination, as a copy (no mask: the store
// clips) and through a mask of 255 everywhere (the library clips): true when in both exactly
// the landing place took the source's pixels.
::testing::AssertionResult Combined(const POINT* at, const RECT* rect,
                                    const testsupport::Landing& landing) {
    auto source = MakeImage(5, 6, 4, 11);
    PRuda full;
    full.CreateImage(5, 6, 4, 0, nullptr, 0, 0, 15, 0, 0);
    full.Clear(255);
    for (PRuda* mask : {static_cast<PRuda*>(nullptr), &full}) {
        auto destination = MakeImage(5, 5, 5, 12);
        auto before = testsupport::Copy(*destination);
        if (CombineImage(source.get(), mask, destination.get(), at, rect, nullptr, 0, 0) == 0)
            return ::testing::AssertionFailure() << "CombineImage failed, mask " << !!mask;
        auto landed = testsupport::Landed(*source, *before, *destination, landing);
        if (!landed) return landed << ", mask " << !!mask;
    }
    return ::testing::AssertionSuccess();
}

struct Case {
    const char* what;
    std::function<void()> check;
};

std::vector<Case> Cases() {
    // clang-format off
    return {
        // The store refuses what it cannot make, leaving the image as it was.
        {"48-bit row over 32 bits", [] { PRuda i; EXPECT_EQ(i.CreateImage(8, INT_MAX, 1, 0, nullptr, 0, 0, 15, 0, 0), kRefused); EXPECT_TRUE(i.IsEmpty()); }},
        {"24-bit row of INT_MAX + 5 bytes", [] { PRuda i; EXPECT_EQ(i.CreateImage(1, 715827883, 1, 0, nullptr, 0, 0, 15, 0, 0), kRefused); }},
        {"block past 2^62", [] { PRuda i; EXPECT_EQ(i.CreateImage(1, 715827882, INT_MAX, 0, nullptr, 0, 0, 1, 0, 0), kRefused); }},
        {"height INT_MIN", [] { auto i = Used(); EXPECT_EQ(i->CreateImage(1, 4, INT_MIN, 0, nullptr, 0, 0, 15, 0, 0), kRefused); EXPECT_EQ(i->GetImageHeight(), 2); }},
        {"width INT_MIN", [] { PRuda i; EXPECT_EQ(i.CreateImage(0, INT_MIN, 4, 0, nullptr, 0, 0, 15, 0, 0), kRefused); }},
        {"zero width and height", [] { PRuda i; EXPECT_EQ(i.CreateImage(5, 0, 4, 0, nullptr, 0, 0, 15, 0, 0), kRefused); EXPECT_EQ(i.CreateImage(5, 4, 0, 0, nullptr, 0, 0, 15, 0, 0), kRefused); }},
        // Empty images (no size at all) everywhere an image goes, masks included.
        {"every export on empty images", [] {
            PRuda a, b, m;
            const POINT p = {0, 0};
            EXPECT_EQ(Invert(&a, 1, nullptr, 0, 0), kRefused);
            EXPECT_EQ(Composite(&a, &b, 0, nullptr, 0, 0), kRefused);
            EXPECT_EQ(CombineImage(&a, &m, &b, &p, nullptr, nullptr, 0, 0), kDone);  // nothing to do
            EXPECT_EQ(CombineImage(&a, &a, &a, nullptr, nullptr, nullptr, 0, 0), kDone);
            EXPECT_EQ(MirrorHorizontal(&a, nullptr, 0, 0), kRefused);
            EXPECT_EQ(MirrorVertical(&a, nullptr, 0, 0), kRefused);
            EXPECT_EQ(MirrorDiagonal(&a, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RotateImageLeft(&a, &b, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RotateImageRight(&a, &b, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RotateImage180(&a, &b, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RotateImage(&a, &b, 30, 1, 0, nullptr, 0, 0), kRefused);
            EXPECT_EQ(Rotate24bitImageWithBKClr(&a, &b, 30, 2, 0, nullptr, 0, 0), kRefused);
            EXPECT_EQ(Rotate24bitImage(&a, &b, 30, 2, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RotateGrayImage(&a, &b, 30, 2, 0, nullptr, 0, 0), kRefused);
            EXPECT_EQ(RescaleImage(&a, &b, nullptr, 0, 0), kRefused);
            EXPECT_EQ(Rescale24bit(&a, &m, &b, 3, 3, nullptr, 0, 0), kRefused);
        }},
        // Blocks over 2^32 bytes are the size asked for, not its low 32 bits.
        {"memory block of 2^32 + 24 bytes", [] {
            PMem m;
            const size_t bytes = (size_t{1} << 32) + 24;
            auto* p = static_cast<uint8_t*>(m.AllocMemory(bytes, 0));
            if (!p) return;  // refused: no such memory here
            EXPECT_EQ(m.GetSize(), bytes);
            p[bytes - 1] = 1;  // the last byte is the block's
        }},
        {"memory block of 2^31 + 8 bytes, movable", [] {
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T{1} << 31) + 8);
            if (!h) return;
            EXPECT_EQ(GlobalSize(h), (SIZE_T{1} << 31) + 8);
            GlobalFree(h);
        }},
        {"memory block of SIZE_MAX", [] { PMem m; EXPECT_EQ(m.AllocMemory(SIZE_MAX, 0x40), nullptr); EXPECT_EQ(GlobalAlloc(0, SIZE_MAX), nullptr); }},
        // Rescale targets: refused before the destination is touched, or refused by its creation.
        {"rescale to width 0", [] { auto s = MakeImage(1, 4, 4, 1); auto d = Used(); EXPECT_EQ(Rescale24bit(s.get(), nullptr, d.get(), 0, 3, nullptr, 0, 0), kRefused); EXPECT_EQ(d->GetImageWidth(), 3); }},
        {"rescale to height 2^31 (INT_MIN)", [] { auto s = MakeImage(1, 4, 4, 1); auto d = Used(); EXPECT_EQ(Rescale24bit(s.get(), nullptr, d.get(), 3, INT_MIN, nullptr, 0, 0), kRefused); EXPECT_EQ(d->GetImageWidth(), 3); }},
        {"rescale to width INT_MAX", [] { auto s = MakeImage(1, 4, 4, 1); auto d = Used(); EXPECT_EQ(Rescale24bit(s.get(), nullptr, d.get(), INT_MAX, 2, nullptr, 0, 0), kRefused); }},
        {"rescale to a block past 2^62", [] { auto s = MakeImage(1, 4, 4, 1); auto d = Used(); EXPECT_EQ(Rescale24bit(s.get(), nullptr, d.get(), 715827882, INT_MAX, nullptr, 0, 0), kRefused); }},
        // Turned corners past INT_MAX: the size is refused (or exact), never wrapped.
        {"turned size of INT_MAX x INT_MAX at 45 degrees", [] {
            const vivi::RotatedExtent size = vivi::RotatedSize(INT_MAX, INT_MAX, 45);
            EXPECT_EQ(size.width, 0);
            EXPECT_EQ(size.height, 0);
        }},
        {"turned size of INT_MAX x 1 at 0 degrees", [] {
            const vivi::RotatedExtent size = vivi::RotatedSize(INT_MAX, 1, 0);
            EXPECT_EQ(size.width, INT_MAX);
            EXPECT_EQ(size.height, 1);
        }},
        // Angles at the ends of int are their equivalents in 0..359.
        {"RotateImage at INT_MAX degrees is 127", [] { std::unique_ptr<PRuda> a, b; EXPECT_EQ(Rotated(INT_MAX, 0, a), kDone); EXPECT_EQ(Rotated(127, 0, b), kDone); EXPECT_TRUE(testsupport::SamePixels(*b, *a)); }},
        {"RotateImage at INT_MIN degrees is 232", [] { std::unique_ptr<PRuda> a, b; EXPECT_EQ(Rotated(INT_MIN, 1, a), kDone); EXPECT_EQ(Rotated(232, 1, b), kDone); EXPECT_TRUE(testsupport::SamePixels(*b, *a)); }},
        {"supersampled turn at INT_MIN and INT_MAX degrees", [] {
            std::unique_ptr<PRuda> a, b;
            EXPECT_EQ(Supersampled(INT_MIN, 2, a), kDone);
            EXPECT_EQ(Supersampled(INT_MAX, 2, b), kDone);
            EXPECT_GT(a->GetImageWidth(), 0);
            EXPECT_GT(b->GetImageWidth(), 0);
        }},
        // The largest grid: 65536 samples of 255 sum past 2^24 and still average to 255.
        {"grid factor INT_MAX is 256 and does not overflow", [] {
            auto source = std::make_unique<PRuda>();
            source->CreateImage(1, 256, 1, 0, nullptr, 0, 0, 15, 0, 0);
            source->Clear(0xFFFFFF);
            PRuda a, b;
            EXPECT_EQ(Rotate24bitImageWithBKClr(source.get(), &a, 90, INT_MAX, 0xFFFFFF, nullptr, 0, 0), kDone);
            EXPECT_EQ(Rotate24bitImageWithBKClr(source.get(), &b, 90, 256, 0xFFFFFF, nullptr, 0, 0), kDone);
            EXPECT_TRUE(testsupport::SamePixels(a, b));
            for (int y = 0; y < a.GetImageHeight(); ++y)
                for (int x = 0; x < a.GetImageWidth(); ++x)
                    ASSERT_EQ(a.GetPixel(x, y, nullptr), 0xFFFFFFu) << x << ", " << y;
        }},
        {"grid factor INT_MIN is refused", [] { auto s = MakeImage(5, 4, 4, 1); auto d = Used(); EXPECT_EQ(RotateGrayImage(s.get(), d.get(), 30, INT_MIN, 0, nullptr, 0, 0), kRefused); EXPECT_EQ(d->GetImageWidth(), 3); }},
        // Rectangles and points at the ends of int are clipped, never wrapped.
        {"rectangle INT_MIN..INT_MAX at 1, 2: its corner is far off", [] { const RECT r = {INT_MIN, INT_MIN, INT_MAX, INT_MAX}; const POINT p = {1, 2}; EXPECT_TRUE(Combined(&p, &r, {0, 0, 0, 0, 0, 0})); }},
        {"rectangle INT_MIN..INT_MAX at INT_MIN: the whole source", [] { const RECT r = {INT_MIN, INT_MIN, INT_MAX, INT_MAX}; const POINT p = {INT_MIN, INT_MIN}; EXPECT_TRUE(Combined(&p, &r, {0, 0, 0, 0, 5, 4})); }},
        {"reversed rectangle INT_MAX..INT_MIN is empty", [] { const RECT r = {INT_MAX, INT_MAX, INT_MIN, INT_MIN}; EXPECT_TRUE(Combined(nullptr, &r, {0, 0, 0, 0, 0, 0})); }},
        {"point INT_MAX lands nowhere", [] { const POINT p = {INT_MAX, INT_MAX}; EXPECT_TRUE(Combined(&p, nullptr, {0, 0, 0, 0, 0, 0})); }},
        {"point INT_MIN lands nowhere", [] { const POINT p = {INT_MIN, INT_MIN}; EXPECT_TRUE(Combined(&p, nullptr, {0, 0, 0, 0, 0, 0})); }},
        {"point INT_MAX - 2 with a rectangle to INT_MAX", [] { const POINT p = {INT_MAX - 2, 0}; const RECT r = {0, 0, INT_MAX, INT_MAX}; EXPECT_TRUE(Combined(&p, &r, {0, 0, 0, 0, 0, 0})); }},
        {"point -3, -1 with a rectangle to INT_MAX", [] { const POINT p = {-3, -1}; const RECT r = {0, 0, INT_MAX, INT_MAX}; EXPECT_TRUE(Combined(&p, &r, {3, 1, 0, 0, 3, 3})); }},
        // Progress ranges whose span end - start - 1 leaves int.
        {"range INT_MIN..INT_MAX", [] {
            auto image = MakeImage(5, 4, 30, 3);
            testsupport::ProgressRecorder progress;
            EXPECT_EQ(Invert(image.get(), 1, &testsupport::ProgressRecorder::Callback, INT_MIN, INT_MAX), kDone);
            ASSERT_FALSE(progress.values.empty());
            EXPECT_EQ(progress.values.front(), INT_MIN);
            EXPECT_EQ(progress.values.back(), INT_MAX);
            for (size_t i = 1; i < progress.values.size(); ++i) EXPECT_GT(progress.values[i], progress.values[i - 1]);
        }},
        {"range INT_MAX..INT_MIN", [] {
            auto image = MakeImage(5, 4, 30, 3);
            testsupport::ProgressRecorder progress;
            EXPECT_EQ(MirrorHorizontal(image.get(), &testsupport::ProgressRecorder::Callback, INT_MAX, INT_MIN), kDone);
            EXPECT_EQ(progress.values, (std::vector<int32_t>{INT_MAX, INT_MIN}));
        }},
    };
    // clang-format on
}

TEST(HostileSizes, RefusedOrComputedCorrectly) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

}  // namespace

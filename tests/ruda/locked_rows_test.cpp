// The store's row and pixel calls on an image of memory type 1 whose block gives no address when
// locked: each refuses with 0 and touches neither the image nor the caller's buffer. Linux only
// (support/refuse_lock.h).
#if defined(__linux__)

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/images.h"
#include "support/refuse_lock.h"

namespace {

// Four pixel layouts (1, 24, 8 and 48 bits) each go through the whole table of calls. A call is
// made while locking is refused, and its effects are checked once locking works again.
TEST(LockedRows, EveryRowCallRefusesWhenTheBlockHasNoAddress) {
    ASSERT_NE(locktest::PlatformLock(), nullptr);
    for (int type : {ruda::kBilevel, ruda::kBgr24, ruda::kGray8, ruda::kBgr48}) {
        auto image = testsupport::MakeImage(type, 9, 5, 3, 2835, 2835, ruda::kMemMovable);
        // The reference copy is made while the block can still be locked, since copying has to
        // read the pixels.
        const auto before = testsupport::Copy(*image);
        // One buffer serves as the source of the Put calls and the target of the Get calls. Its 64
        // bytes cover the longest row used, nine 48-bit pixels or 54 bytes, padded to 56. The 0xA5
        // fill makes a stray write visible, even one of zeros.
        std::vector<uint8_t> buffer(64, 0xA5);
        const std::vector<uint8_t> untouched = buffer;
        const uint8_t mask[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
        // clang-format off
        const struct { const char* name; std::function<int()> call; } calls[] = {
            {"GetHorLine",             [&] { return image->GetHorLine(1, buffer.data()); }},
            {"GetHorLine run",         [&] { return image->GetHorLine(2, 6, 1, buffer.data()); }},
            {"PutHorLine",             [&] { return image->PutHorLine(1, buffer.data()); }},
            {"PutHorLine run",         [&] { return image->PutHorLine(2, 6, 1, buffer.data()); }},
            {"GetRevHorLine",          [&] { return image->GetRevHorLine(0, 8, 1, buffer.data(), nullptr); }},
            {"PutVerLine",             [&] { return image->PutVerLine(3, 0, 4, buffer.data()); }},
            {"GetGrayHorLine",         [&] { return image->GetGrayHorLine(0, 8, 1, buffer.data(), nullptr); }},
            {"PutGrayHorLine",         [&] { return image->PutGrayHorLine(0, 8, 1, buffer.data()); }},
            {"Get24bitHorLine",        [&] { return image->Get24bitHorLine(0, 8, 1, buffer.data()); }},
            {"Put24bitHorLine",        [&] { return image->Put24bitHorLine(0, 8, 1, buffer.data()); }},
            {"MixHorLineWithGrayMask", [&] { return image->MixHorLineWithGrayMask(0, 8, 1, buffer.data(), mask); }},
            {"SetPixel",               [&] { return image->SetPixel(4, 2, 1); }},
            {"Clear",                  [&] { return image->Clear(1); }},
            {"GetPixel",               [&] { return static_cast<int>(image->GetPixel(4, 2, nullptr)); }},
            {"GetPixelBGR",            [&] { return static_cast<int>(image->GetPixelBGR(4, 2)); }},
        };
        // clang-format on
        for (const auto& c : calls) {
            {
                // The inner braces end the refusal before the checks below, because SamePixels has
                // to lock the block to read it.
                locktest::RefuseLock refuse(*image, true);
                EXPECT_EQ(c.call(), 0) << c.name << ", type " << type;
            }
            // The buffer is compared after every call, not once at the end, so a failure names the
            // call that wrote to it.
            EXPECT_EQ(buffer, untouched) << c.name << ", type " << type;
            EXPECT_TRUE(testsupport::SamePixels(*before, *image)) << c.name << ", type " << type;
            // A refused call must also leave no lock behind, or the block would stay locked for
            // whoever uses the image next.
            EXPECT_TRUE(locktest::IsLockFree(*image)) << c.name << ", type " << type;
        }
    }
}

}  // namespace

#endif  // defined(__linux__)

// RotateImage when GlobalLock gives no address for an image of memory type 1 (support/
// refuse_lock.h stands in for the lock). Only the library's locks are refused: the store's own
// locks of that handle (the background fill, the header refresh) still work. Linux only.
#if defined(__linux__)

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "rotate/rotation_geometry.h"
#include "support/images.h"
#include "support/refuse_lock.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;

using locktest::IsLockFree;
using locktest::PlatformLock;
using locktest::RefuseLock;

TEST(RotateImageLockFailure, FailsReleasingWhatWasLockedWithoutDrawing) {
    ASSERT_NE(PlatformLock(), nullptr);
    for (bool refuseSource : {true, false}) {
        for (int32_t smooth : {0, 1}) {
            auto source = MakeImage(ruda::kBgr24, 10, 7, 5, 2835, 2835, 1);
            const vivi::RotatedExtent size = vivi::RotatedSize(10, 7, 30);
            PRuda destination;  // fits, so it is reused with its memory type 1
            ASSERT_TRUE(destination.CreateImage(ruda::kBgr24, size.width, size.height, 0, nullptr,
                                                2835, 2835, 1, 0, 0));
            PRuda background;
            ASSERT_TRUE(background.CreateImage(ruda::kBgr24, size.width, size.height, 0, nullptr,
                                               2835, 2835, 15, 0, 0));
            background.Clear(0x405060);
            ProgressRecorder recorder;
            {
                RefuseLock refuse(refuseSource ? *source : destination);
                EXPECT_EQ(RotateImage(source.get(), &destination, 30, smooth, 0x405060,
                                      &ProgressRecorder::Callback, 0, 100),
                          0)
                    << refuseSource;
            }
            EXPECT_TRUE(recorder.values.empty()) << refuseSource;
            EXPECT_TRUE(IsLockFree(*source)) << refuseSource;
            EXPECT_TRUE(IsLockFree(destination)) << refuseSource;
            // set up and filled with the background, nothing drawn over it
            EXPECT_TRUE(testsupport::SamePixels(background, destination)) << refuseSource;
        }
    }
}

TEST(RotateImageLockFailure, PackedPixelsAreNeverLocked) {
    // 1- and 4-bit images go through GetPixel and SetPixel: a refused lock changes nothing.
    for (int type : {ruda::kBilevel, ruda::kPalette4}) {
        auto source = MakeImage(type, 9, 6, 8, 2835, 2835, 1);
        PRuda expected, destination;
        ASSERT_EQ(RotateImage(source.get(), &expected, 30, 1, 0, nullptr, 0, 0), 1);
        {
            RefuseLock refuse(*source);
            EXPECT_EQ(RotateImage(source.get(), &destination, 30, 1, 0, nullptr, 0, 0), 1) << type;
        }
        EXPECT_TRUE(testsupport::SamePixels(expected, destination)) << type;
    }
}

}  // namespace

#endif  // defined(__linux__)

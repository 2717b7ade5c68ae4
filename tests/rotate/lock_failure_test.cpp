// RotateImage when GlobalLock gives no address for an image of memory type 1. The store never
// does that by itself, so this program puts its own ruda_GlobalLock (which GlobalLock maps onto)
// in front of the platform's: it passes every call through, except calls made from outside the
// store for the one handle a test names, which it refuses. The store's own locks of that handle
// (the background fill, the header refresh) still work. Linux only: elsewhere GlobalLock cannot
// be stood in for this way.
#if defined(__linux__)

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "rotate/rotation_geometry.h"
#include "support/images.h"
#include "vivi.h"

namespace {

HGLOBAL refusedHandle = nullptr;

using LockFunction = void* (*)(HGLOBAL);

LockFunction PlatformLock() {
    static const LockFunction lock =
        reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "ruda_GlobalLock"));
    return lock;
}

// True when the code at address lies in the same loaded module as the platform's GlobalLock.
bool InTheStore(const void* address) {
    Dl_info caller{}, store{};
    return dladdr(address, &caller) && dladdr(reinterpret_cast<void*>(PlatformLock()), &store) &&
           caller.dli_fbase == store.dli_fbase;
}

}  // namespace

extern "C" void* ruda_GlobalLock(HGLOBAL memory) {
    if (memory && memory == refusedHandle && !InTheStore(__builtin_return_address(0))) {
        return nullptr;
    }
    return PlatformLock()(memory);
}

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;

HGLOBAL HandleOf(const PRuda& image) {
    tagZelInfo info{};
    EXPECT_TRUE(image.GetZelInfo(&info));
    return static_cast<HGLOBAL>(info.memory);
}

// No lock left on the image's block: one more lock is its only one.
bool IsLockFree(const PRuda& image) {
    HGLOBAL handle = HandleOf(image);
    if (!PlatformLock()(handle)) return false;
    return GlobalUnlock(handle) == FALSE;
}

struct RefuseLock {
    explicit RefuseLock(const PRuda& image) { refusedHandle = HandleOf(image); }
    ~RefuseLock() { refusedHandle = nullptr; }
};

TEST(RotateImageLockFailure, FailsReleasingWhatWasLockedWithoutDrawing) {
    ASSERT_NE(PlatformLock(), nullptr);
    for (bool refuseSource : {true, false}) {
        for (int32_t smooth : {0, 1}) {
            auto source = MakeImage(1, 10, 7, 5, 2835, 2835, 1);
            const vivi::RotatedExtent size = vivi::RotatedSize(10, 7, 30);
            PRuda destination;  // fits, so it is reused with its memory type 1
            ASSERT_TRUE(destination.CreateImage(1, size.width, size.height, 0, nullptr, 2835, 2835,
                                                1, 0, 0));
            PRuda background;
            ASSERT_TRUE(background.CreateImage(1, size.width, size.height, 0, nullptr, 2835, 2835,
                                               15, 0, 0));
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
    for (int type : {0, 2}) {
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

// A stand-in for the platform's GlobalLock that refuses the one handle a test names, for tests of
// what happens when the block of a memory-type-1 image gives no address. The store never does
// that by itself, so the program puts its own ruda_GlobalLock (which GlobalLock maps onto) in
// front of the platform's; every other call passes through. By default only locks taken from
// outside the store are refused (the store's own locks of the handle still work); RefuseLock can
// refuse the store's too. Include it from one source file of a program only, and on Linux only:
// elsewhere GlobalLock cannot be stood in for this way.
#ifndef VIVI_TESTS_SUPPORT_REFUSE_LOCK_H
#define VIVI_TESTS_SUPPORT_REFUSE_LOCK_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ruda/ruda.h"

namespace locktest {

inline HGLOBAL refusedHandle = nullptr;
inline bool refusedInStore = false;

using LockFunction = void* (*)(HGLOBAL);

inline LockFunction PlatformLock() {
    static const LockFunction lock =
        reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "ruda_GlobalLock"));
    return lock;
}

// True when the code at address lies in the same loaded module as the platform's GlobalLock.
inline bool InTheStore(const void* address) {
    Dl_info caller{}, store{};
    return dladdr(address, &caller) && dladdr(reinterpret_cast<void*>(PlatformLock()), &store) &&
           caller.dli_fbase == store.dli_fbase;
}

inline HGLOBAL HandleOf(const PRuda& image) {
    tagZelInfo info{};
    EXPECT_TRUE(image.GetZelInfo(&info));
    return static_cast<HGLOBAL>(info.memory);
}

// No lock left on the image's block: one more lock is its only one.
inline bool IsLockFree(const PRuda& image) {
    HGLOBAL handle = HandleOf(image);
    if (!PlatformLock()(handle)) return false;
    return GlobalUnlock(handle) == FALSE;
}

// Refuses the image's block while the object lives: to callers outside the store, or with
// inStore to the store's own calls as well.
struct RefuseLock {
    explicit RefuseLock(const PRuda& image, bool inStore = false) {
        refusedHandle = HandleOf(image);
        refusedInStore = inStore;
    }
    ~RefuseLock() {
        refusedHandle = nullptr;
        refusedInStore = false;
    }
};

}  // namespace locktest

extern "C" void* ruda_GlobalLock(HGLOBAL memory) {
    using namespace locktest;
    if (memory && memory == refusedHandle &&
        (refusedInStore || !InTheStore(__builtin_return_address(0)))) {
        return nullptr;
    }
    return PlatformLock()(memory);
}

#endif  // VIVI_TESTS_SUPPORT_REFUSE_LOCK_H

// The portable Win32 stand-ins: rectangle functions, palette handles and global memory.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ruda/platform.h"

namespace {

// The output is the larger left and top with the smaller right and bottom. For (-4,0,20,10) and
// (0,0,100,80) that gives (0,0,20,10). Right and bottom edges are exclusive, so an overlap of zero
// or negative width or height counts as none.
TEST(Rect, IntersectionTable) {
    struct Case {
        RECT a, b;
        BOOL result;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, TRUE, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}},  // touching edges: empty
        {{0, 0, 10, 10}, {2, 2, 3, 3}, TRUE, {2, 2, 3, 3}},
        {{-4, 0, 20, 10}, {0, 0, 100, 80}, TRUE, {0, 0, 20, 10}},
        {{5, 5, 5, 9}, {0, 0, 10, 10}, FALSE, {0, 0, 0, 0}},  // empty operand
        {{3, 3, 1, 1}, {0, 0, 10, 10}, FALSE, {0, 0, 0, 0}},  // reversed operand
        {{0, 0, 10, 10}, {20, 20, 30, 30}, FALSE, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The output starts at sevens, so the FALSE cases pass only if the call overwrites all
        // four fields with zeros.
        RECT out{7, 7, 7, 7};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.result);
        EXPECT_TRUE(EqualRect(&out, &c.expected))
            << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    }
}

TEST(Rect, SetCopyEqualEmpty) {
    RECT r;
    ASSERT_TRUE(SetRect(&r, 1, 2, 3, 4));
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    RECT c;
    ASSERT_TRUE(CopyRect(&c, &r));
    EXPECT_TRUE(EqualRect(&c, &r));
    c.bottom = 5;
    EXPECT_FALSE(EqualRect(&c, &r));
    // Empty means right <= left or bottom <= top: the last rectangle has width 1 - 3 = -2 and
    // counts as empty although its height is 10.
    const RECT emptyRects[] = {{0, 0, 0, 0}, {5, 0, 5, 10}, {0, 5, 10, 5}, {3, 0, 1, 10}};
    for (const RECT& e : emptyRects)
        EXPECT_TRUE(IsRectEmpty(&e));
    EXPECT_FALSE(IsRectEmpty(&r));
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(CopyRect(nullptr, &r));
}

// The caller owns the returned handle and releases it with DeleteObject. The byte buffer dies on
// return, so the palette must hold its own copy of the entries. LOGPALETTE already declares one
// entry, which leaves the buffer one entry larger than needed.
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    std::vector<uint8_t> bytes(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(entries.size());
    std::memcpy(log->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
    return CreatePalette(log);
}

TEST(Palette, EntriesNearestAndDelete) {
    HPALETTE palette = MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}});
    ASSERT_NE(palette, nullptr);
    // With a null buffer the call answers the palette's size, whatever range is asked for.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
    PALETTEENTRY out[8] = {};
    EXPECT_EQ(GetPaletteEntries(palette, 1, 8, out), 3u);  // clipped at the palette's end
    EXPECT_EQ(out[0].peRed, 255);
    EXPECT_EQ(out[1].peGreen, 255);
    // Index 4 is one past the last entry, so nothing is left to copy.
    EXPECT_EQ(GetPaletteEntries(palette, 4, 1, out), 0u);

    struct Case {
        COLORREF colour;
        UINT index;
    };
    // By summed squared channel differences, (10,200,30) lies 4025 from green and 41000 from
    // black, and pure blue lies 65025 from black but 130050 from red, so it falls to entry 0.
    const Case cases[] = {
        {RGB(0, 0, 0), 0},
        {RGB(250, 10, 0), 1},  // entries 1 and 3 tie: the first wins
        {RGB(10, 200, 30), 2},
        {RGB(0, 0, 255), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNearestPaletteIndex(palette, c.colour), c.index);

    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(palette)) << "a deleted handle is no longer known";
    // Failure needs a value of its own here, because 0 is a valid index; for the entry count
    // below, 0 is enough.
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0), CLR_INVALID);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 0u);
    EXPECT_FALSE(DeleteObject(nullptr));
}

TEST(GlobalMemory, MovableHandlesAreNotAddressesAndLocksCount) {
    HGLOBAL handle = GlobalAlloc(GHND, 100);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GlobalSize(handle), 100u);
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(handle));
    ASSERT_NE(p, nullptr);
    // A movable handle has to go through GlobalLock; code that casts the handle to a pointer would
    // miss the block.
    EXPECT_NE(static_cast<void*>(p), handle);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0) << "GHND zero-fills";
    p[99] = 7;
    // This second lock raises the count to two, which is why the first unlock below still reports
    // TRUE and the next one FALSE.
    EXPECT_EQ(GlobalLock(handle), p) << "the block stays where it is";
    EXPECT_TRUE(GlobalUnlock(handle)) << "one lock left";
    EXPECT_FALSE(GlobalUnlock(handle)) << "now unlocked";
    EXPECT_FALSE(GlobalUnlock(handle)) << "no lock to take back";
    EXPECT_EQ(GlobalFree(handle), nullptr);
    EXPECT_EQ(GlobalLock(handle), nullptr) << "freed";
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFree(handle), handle) << "an unknown handle comes back";
}

// For a fixed block the handle is the address itself and locks are not counted, so GlobalUnlock
// answers FALSE even straight after a lock.
TEST(GlobalMemory, FixedBlocksAreTheirOwnHandle) {
    HGLOBAL block = GlobalAlloc(GPTR, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalSize(block), 16u);
    EXPECT_EQ(static_cast<uint8_t*>(block)[15], 0);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
    // An address that was never allocated must be refused, not handed back as if it were a fixed
    // block.
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr) << "not a block of ours";
}

TEST(GlobalMemory, ThreadsAllocateAndLockIndependently) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                // Odd rounds take movable blocks and even rounds fixed ones, with sizes from 8 to
                // 39 bytes.
                HGLOBAL h = GlobalAlloc(i % 2 ? GHND : GPTR, 8 + i % 32);
                auto* p = static_cast<uint8_t*>(GlobalLock(h));
                if (!p) {
                    ++failures[t];
                    continue;
                }
                p[0] = static_cast<uint8_t>(t);
                // The second lock must lead to the same bytes; a block shared with another thread
                // could show that thread's number instead.
                if (static_cast<uint8_t*>(GlobalLock(h))[0] != t) ++failures[t];
                GlobalUnlock(h);
                GlobalUnlock(h);
                if (GlobalFree(h) != nullptr) ++failures[t];
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(Palette, ThreadsMakeAndDeleteHandlesIndependently) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                // The largest value is 7 * 30 + 6 = 216, so the cast to a byte loses nothing.
                const BYTE v = static_cast<BYTE>(t * 30 + i % 7);
                HPALETTE p = MakePalette({{0, 0, 0, 0}, {v, v, v, 0}});
                // When v is 0, in thread 0 at every seventh round, both entries are black and the
                // lower index wins the tie; otherwise entry 1 matches exactly.
                if (GetNearestPaletteIndex(p, RGB(v, v, v)) != (v == 0 ? 0u : 1u)) ++failures[t];
                if (!DeleteObject(p)) ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace

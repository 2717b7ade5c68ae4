// The allocation-failure hook itself (the sweep over every export is in tests/hardening/): only
// the armed allocation fails, every kind of allocation is counted, and arming restarts the count.
#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "ruda/ruda.h"

namespace {

TEST(FaultInjection, FailsOnlyTheArmedAllocation) {
    ruda::FailAllocationAt(2);
    PMem first, second, third;
    EXPECT_NE(first.AllocMemory(16, 0x40), nullptr);
    EXPECT_EQ(second.AllocMemory(16, 0x40), nullptr);
    EXPECT_NE(third.AllocMemory(16, 0x40), nullptr);
    EXPECT_EQ(ruda::AllocationsCounted(), 3);
    ruda::FailAllocationAt(0);
    EXPECT_EQ(ruda::AllocationsCounted(), 0);
    EXPECT_NE(second.AllocMemory(16, 0x40), nullptr);
    EXPECT_EQ(ruda::AllocationsCounted(), 1);
}

// Image blocks of both memory kinds and palette handles go through the hook, and a failed
// creation leaves the image as it was.
TEST(FaultInjection, CountsImageBlocksAndPalettes) {
    for (int memType : {ruda::kMemDefault, ruda::kMemMovable}) {
        PRuda image;
        ASSERT_TRUE(image.CreateImage(ruda::kPalette8, 4, 3, 0, nullptr, 0, 0, memType, 0, 0));
        ruda::FailAllocationAt(1);
        EXPECT_EQ(image.CreateImage(ruda::kBgr24, 9, 9, 0, nullptr, 0, 0, memType, 0, 0), 0);
        EXPECT_EQ(image.GetImageType(), ruda::kPalette8) << memType;
        EXPECT_EQ(ruda::AllocationsCounted(), 1) << memType;
        ruda::FailAllocationAt(1);
        EXPECT_EQ(image.GetPalette(nullptr), nullptr) << memType;
        ruda::FailAllocationAt(0);
        HPALETTE palette = image.GetPalette(nullptr);
        EXPECT_NE(palette, nullptr) << memType;
        DeleteObject(palette);
    }
}

}  // namespace

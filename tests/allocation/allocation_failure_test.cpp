// Every export over allocations that fail: with the fault-injection hook armed for the n-th
// allocation of a call, for every n the call makes, the call must report 0. One allocation past
// the last, it must succeed with the bytes of an undisturbed call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ruda/fault_injection.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;

// Owns the pictures for one call. The calls get only raw pointers from it, so a set must outlive
// its call and, for the reference, the comparison at the end.
struct Images {
    std::unique_ptr<PRuda> source;
    std::unique_ptr<PRuda> mask;
    // Never null: where a case asks for no ready-made destination, this is an empty PRuda that the
    // export fills.
    std::unique_ptr<PRuda> destination;
};

// The source and a gray mask, 37 x 21; the destination of the given type and size, or empty.
Images Make(int type, int destinationType = -1, int width = 0, int height = 0) {
    // The last argument of each MakeImage call is a fixed number, so two calls of Make with the
    // same arguments ask for the same pictures. The final comparison relies on this, as it sets
    // the result of one set against that of another.
    Images images;
    images.source = MakeImage(type, 37, 21, 11);
    images.mask = MakeImage(ruda::kGray8, 37, 21, 12);
    // The default of -1 selects the empty destination, and width and height are then ignored.
    // Make(t, t, 23, 30) instead builds a 23 x 30 destination of the source's type.
    images.destination = destinationType < 0 ? std::make_unique<PRuda>()
                                             : MakeImage(destinationType, width, height, 13);
    return images;
}

// One row of the table: how to build the pictures and which export to call on them. The two steps
// are kept apart so that the hook can be armed between them, which leaves the allocations of
// building the pictures out of the count.
struct Case {
    const char* name;
    std::vector<int> types;
    // Called once for every run, not once per case, because a run may change its pictures.
    Images (*setup)(int type);
    // Returns the export's own result: 0 for failure, anything else for success.
    int32_t (*run)(Images& images);
    bool inPlace;  // the result is the source itself
};

// At namespace scope so that the lambdas can take its address without a capture; a lambda with a
// capture would not convert to the plain function pointer in Case.
const POINT kAt{3, 2};

// clang-format off
const Case kCases[] = {
    {"Invert",                {ruda::kBilevel, ruda::kBgr24, ruda::kRgb555}, [](int t) { return Make(t); },               [](Images& i) { return Invert(i.source.get(), 1, nullptr, 0, 100); }, true},
    {"Composite",             {ruda::kPalette4, ruda::kBgr48},             [](int t) { return Make(t, t, 23, 30); },      [](Images& i) { return Composite(i.source.get(), i.destination.get(), 2, nullptr, 0, 100); }, true},
    {"CombineImage copy",     {ruda::kBilevel, ruda::kBgr24},              [](int t) { return Make(t, t, 23, 30); },      [](Images& i) { return CombineImage(i.source.get(), nullptr, i.destination.get(), &kAt, nullptr, nullptr, 0, 100); }, false},
    {"CombineImage mask",     {ruda::kPalette8, ruda::kRgb555},            [](int t) { return Make(t, t, 23, 30); },      [](Images& i) { return CombineImage(i.source.get(), i.mask.get(), i.destination.get(), &kAt, nullptr, nullptr, 0, 100); }, false},
    {"MirrorHorizontal",      {ruda::kPalette4, ruda::kBgr24},             [](int t) { return Make(t); },               [](Images& i) { return MirrorHorizontal(i.source.get(), nullptr, 0, 100); }, true},
    {"MirrorVertical",        {ruda::kGray16},                             [](int t) { return Make(t); },               [](Images& i) { return MirrorVertical(i.source.get(), nullptr, 0, 100); }, true},
    {"MirrorDiagonal",        {ruda::kBilevel},                            [](int t) { return Make(t); },               [](Images& i) { return MirrorDiagonal(i.source.get(), nullptr, 0, 100); }, true},
    {"RotateImageLeft",       {ruda::kPalette8, ruda::kBgr24},             [](int t) { return Make(t); },               [](Images& i) { return RotateImageLeft(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RotateImageRight",      {ruda::kPalette4},                           [](int t) { return Make(t); },               [](Images& i) { return RotateImageRight(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RotateImage180",        {ruda::kBilevel, ruda::kBgra32},             [](int t) { return Make(t); },               [](Images& i) { return RotateImage180(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RotateImage nearest",   {ruda::kBilevel, ruda::kPalette8, ruda::kBgr24}, [](int t) { return Make(t); },           [](Images& i) { return RotateImage(i.source.get(), i.destination.get(), 30, 0, 0x203040, nullptr, 0, 100); }, false},
    {"RotateImage bilinear",  {ruda::kGray8, ruda::kBgr48},                [](int t) { return Make(t); },               [](Images& i) { return RotateImage(i.source.get(), i.destination.get(), -20, 1, 0, nullptr, 0, 100); }, false},
    {"RotateImage by 180",    {ruda::kPalette4},                           [](int t) { return Make(t); },               [](Images& i) { return RotateImage(i.source.get(), i.destination.get(), 180, 0, 0, nullptr, 0, 100); }, false},
    {"Rotate24bitImageWithBKClr", {ruda::kBgr24},                          [](int t) { return Make(t); },               [](Images& i) { return Rotate24bitImageWithBKClr(i.source.get(), i.destination.get(), 17, 3, 0x102030, nullptr, 0, 100); }, false},
    {"Rotate24bitImage",      {ruda::kBgr24},                              [](int t) { return Make(t); },               [](Images& i) { return Rotate24bitImage(i.source.get(), i.destination.get(), -33, 2, nullptr, 0, 100); }, false},
    {"RotateGrayImage",       {ruda::kGray8},                              [](int t) { return Make(t); },               [](Images& i) { return RotateGrayImage(i.source.get(), i.destination.get(), 45, 3, 99, nullptr, 0, 100); }, false},
    {"RotateGrayImage by 360", {ruda::kGray8},                             [](int t) { return Make(t); },               [](Images& i) { return RotateGrayImage(i.source.get(), i.destination.get(), 360, 3, 99, nullptr, 0, 100); }, false},
    {"RescaleImage copy",     {ruda::kPalette8, ruda::kBgr24},             [](int t) { return Make(t, t, 37, 21); },      [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RescaleImage shrink",   {ruda::kBilevel, ruda::kBgr24, ruda::kRgb565, ruda::kBgr48}, [](int t) { return Make(t, t, 19, 9); }, [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RescaleImage enlarge",  {ruda::kGray8, ruda::kGray16, ruda::kBgra32}, [](int t) { return Make(t, t, 50, 40); },     [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RescaleImage rows kept", {ruda::kBgrx32},                            [](int t) { return Make(t, t, 50, 21); },      [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RescaleImage nearest",  {ruda::kPalette4, ruda::kPalette8},          [](int t) { return Make(t, t, 50, 9); },       [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"RescaleImage to colour", {ruda::kPalette4},                          [](int t) { return Make(t, ruda::kBgr24, 19, 40); }, [](Images& i) { return RescaleImage(i.source.get(), i.destination.get(), nullptr, 0, 100); }, false},
    {"Rescale24bit masked",   {ruda::kBgr24},                              [](int t) { return Make(t); },               [](Images& i) { return Rescale24bit(i.source.get(), i.mask.get(), i.destination.get(), 50, 12, nullptr, 0, 100); }, false},
};
// clang-format on

const PRuda& Output(const Case& c, const Images& images) {
    // Returns a reference into the given set, valid only while that set lives. Composite is handed
    // a destination too, yet its row marks the source as the result.
    return c.inPlace ? *images.source : *images.destination;
}

// Works in three passes per case and type: an undisturbed run counts the allocations, then one run
// per allocation makes just that one fail, then a run armed beyond the last must match the first.
// With 3 allocations counted, the runs are armed at 1, 2, 3 and finally 4.
TEST(AllocationFailure, EveryAllocationOfEveryExportIsReported) {
    for (const Case& c : kCases) {
        for (const int type : c.types) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
            Images reference = c.setup(type);
            // Comes after setup, since arming with 0 injects no failure and also sets the count
            // back to zero; the count read below then covers the export alone.
            ruda::FailAllocationAt(0);
            // An assertion that ends the test, because the count of a run that failed early would
            // not cover the whole call.
            ASSERT_NE(c.run(reference), 0);
            // Has to be read before the hook is set again, which would clear it.
            const long long allocations = ruda::AllocationsCounted();
            // Without this, a count of 0 would skip the loop below and the case would pass with no
            // failure ever injected.
            EXPECT_GT(allocations, 0);

            // Counts from 1, as the hook does; 0 means disarmed.
            for (long long n = 1; n <= allocations; ++n) {
                // A new set for each n, so that whatever a failed call leaves behind cannot
                // influence the next one.
                Images images = c.setup(type);
                ruda::FailAllocationAt(n);
                const int32_t result = c.run(images);
                // Disarms before anything else is allocated. If the call returned before reaching
                // its n-th allocation, the hook would still be pending and could strike the next
                // setup instead.
                ruda::FailAllocationAt(0);
                EXPECT_EQ(result, 0) << "allocation " << n << " of " << allocations << " failed";
            }

            Images images = c.setup(type);
            // Still armed, but one past the counted allocations, so a call that repeats the
            // reference run never reaches it. An extra allocation would be made to fail here.
            ruda::FailAllocationAt(allocations + 1);
            const int32_t result = c.run(images);
            ruda::FailAllocationAt(0);
            EXPECT_NE(result, 0);
            // The reference set has been kept since the counting run, so this compares two
            // separate calls on equally built pictures.
            EXPECT_TRUE(testsupport::SamePixels(Output(c, reference), Output(c, images)));
            EXPECT_TRUE(testsupport::SamePalette(Output(c, reference), Output(c, images)));
        }
    }
}

// The hook itself: only the n-th allocation fails, and arming it restarts the count.
TEST(AllocationFailure, HookFailsOnlyTheArmedAllocation) {
    ruda::FailAllocationAt(2);
    // Three separate objects, so that none of the three requests is made on an object already
    // holding a block.
    PMem first, second, third;
    EXPECT_NE(first.AllocMemory(16, 0x40), nullptr);
    EXPECT_EQ(second.AllocMemory(16, 0x40), nullptr);
    EXPECT_NE(third.AllocMemory(16, 0x40), nullptr);
    // The failed request counts as well: two successes and one failure make 3.
    EXPECT_EQ(ruda::AllocationsCounted(), 3);
    ruda::FailAllocationAt(0);
    EXPECT_EQ(ruda::AllocationsCounted(), 0);
    // The object whose request was refused above can allocate once the hook is disarmed.
    EXPECT_NE(second.AllocMemory(16, 0x40), nullptr);
}

}  // namespace

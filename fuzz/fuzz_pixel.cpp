// Fuzz target: Invert, Composite and CombineImage on images, modes, rectangles, positions and
// cancels from the input. Checked: inputs that are only read stay unchanged, a failed call
// leaves its image unchanged, every report carries the caller's range, and inverting twice
// gives the image back.
#include "fuzz_support.h"

using namespace fuzz;

// Runs one of three pixel operations per input, chosen by the remainder of op, and compares the
// images afterwards with snapshots taken before the call. Which snapshot matters depends on the
// image the operation writes: the first argument for Invert and Composite, the second for
// CombineImage. Arguments may be the same object, so the checks on read-only inputs are skipped
// when the input is also the destination.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s(data, size);
    // Both must be taken before the switch, while the images still hold their original content.
    const Snapshot second = Snapshot::Of(s.im.secondArg);
    const Snapshot mask = Snapshot::Of(s.im.maskArg);

    switch (s.call.op % 3) {
        case 0: {
            const int32_t result =
                Invert(s.im.firstArg, s.call.mode, s.callback, s.call.start, s.call.end);
            CheckFailedInPlace(result, s.watch, s.first, s.im.firstArg, "a failed Invert changed");
            // Undoing is tried only after a complete run; a cancelled one gives no full inversion
            // to reverse. The second call needs the same mode and passes no callback, so nothing
            // can cancel it.
            if (result == 1 && !s.watch.cancelled()) {
                Check(Invert(s.im.firstArg, s.call.mode, nullptr, 0, 0) == 1,
                      "second Invert failed");
                Check(Snapshot::Of(s.im.firstArg) == s.first, "Invert twice is not the image");
            }
            break;
        }
        case 1: {
            const int32_t result = Composite(s.im.firstArg, s.im.secondArg, s.call.mode, s.callback,
                                             s.call.start, s.call.end);
            CheckFailedInPlace(result, s.watch, s.first, s.im.firstArg,
                               "a failed Composite changed");
            if (s.im.secondArg != s.im.firstArg)
                Check(Snapshot::Of(s.im.secondArg) == second, "Composite changed its operand");
            break;
        }
        default: {
            const RECT rect = {s.call.rect[0], s.call.rect[1], s.call.rect[2], s.call.rect[3]};
            const POINT point = {s.call.point[0], s.call.point[1]};
            const int32_t result = CombineImage(s.im.firstArg, s.im.maskArg, s.im.secondArg,
                                                s.call.flags & kNullPoint ? nullptr : &point,
                                                s.call.flags & kNullRect ? nullptr : &rect,
                                                s.callback, s.call.start, s.call.end);
            // The destination is the second image here, so a failure is measured against its
            // snapshot and not s.first.
            CheckFailedInPlace(result, s.watch, second, s.im.secondArg,
                               "a failed CombineImage changed its destination");
            if (s.im.firstArg != s.im.secondArg)
                Check(Snapshot::Of(s.im.firstArg) == s.first, "CombineImage changed its source");
            if (s.im.maskArg != s.im.secondArg)
                Check(Snapshot::Of(s.im.maskArg) == mask, "CombineImage changed its mask");
            break;
        }
    }
    return 0;
}

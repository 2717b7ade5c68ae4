// Fuzz target: Invert, Composite and CombineImage on images, modes, rectangles, positions and
// cancels from the input. Checked: inputs that are only read stay unchanged, a failed call
// leaves its image unchanged, every report carries the caller's range, and inverting twice
// gives the image back.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    const OpCall call = OpCall::Decode(reader);
    Images im = MakeImages(call, reader.rest(), reader.restSize());
    const Snapshot first = Snapshot::Of(im.firstArg);
    const Snapshot second = Snapshot::Of(im.secondArg);
    const Snapshot mask = Snapshot::Of(im.maskArg);
    ProgressWatch watch(call.start, call.end, call.cancelAt);
    const ProgressCallback callback = CallbackOf(call);

    switch (call.op % 3) {
        case 0: {
            const int32_t result = Invert(im.firstArg, call.mode, callback, call.start, call.end);
            CheckFailedInPlace(result, watch, first, im.firstArg, "a failed Invert changed");
            if (result == 1 && !watch.cancelled()) {
                Check(Invert(im.firstArg, call.mode, nullptr, 0, 0) == 1, "second Invert failed");
                Check(Snapshot::Of(im.firstArg) == first, "Invert twice is not the image");
            }
            break;
        }
        case 1: {
            const int32_t result =
                Composite(im.firstArg, im.secondArg, call.mode, callback, call.start, call.end);
            CheckFailedInPlace(result, watch, first, im.firstArg, "a failed Composite changed");
            if (im.secondArg != im.firstArg)
                Check(Snapshot::Of(im.secondArg) == second, "Composite changed its operand");
            break;
        }
        default: {
            const RECT rect = {call.rect[0], call.rect[1], call.rect[2], call.rect[3]};
            const POINT point = {call.point[0], call.point[1]};
            const int32_t result = CombineImage(
                im.firstArg, im.maskArg, im.secondArg, call.flags & kNullPoint ? nullptr : &point,
                call.flags & kNullRect ? nullptr : &rect, callback, call.start, call.end);
            CheckFailedInPlace(result, watch, second, im.secondArg,
                               "a failed CombineImage changed its destination");
            if (im.firstArg != im.secondArg)
                Check(Snapshot::Of(im.firstArg) == first, "CombineImage changed its source");
            if (im.maskArg != im.secondArg)
                Check(Snapshot::Of(im.maskArg) == mask, "CombineImage changed its mask");
            break;
        }
    }
    return 0;
}

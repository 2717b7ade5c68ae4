// Fuzz target: RotateImage at any 32-bit angle, nearest or bilinear, with any background, into
// destinations of any earlier state. Checked: the source stays unchanged, a zero turn copies
// the pixels, and every report carries the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    const OpCall call = OpCall::Decode(reader);
    Images im = MakeImages(call, reader.rest(), reader.restSize());
    const Snapshot first = Snapshot::Of(im.firstArg);
    ProgressWatch watch(call.start, call.end, call.cancelAt);

    const int32_t result = RotateImage(im.firstArg, im.secondArg, call.angle, call.mode,
                                       call.background, CallbackOf(call), call.start, call.end);
    if (im.firstArg != im.secondArg)
        Check(Snapshot::Of(im.firstArg) == first, "RotateImage changed its source");
    if (result == 1 && !watch.cancelled() && call.angle % 360 == 0)
        Check(Snapshot::Of(im.secondArg).SamePixels(first), "a zero turn is not a copy");
    return 0;
}

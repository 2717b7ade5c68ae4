// Fuzz target: the three supersampled rotations at any 32-bit angle, grid factor and
// background. Checked: the source stays unchanged, a zero turn copies the pixels, and every
// report carries the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    const OpCall call = OpCall::Decode(reader);
    Images im = MakeImages(call, reader.rest(), reader.restSize());
    const Snapshot first = Snapshot::Of(im.firstArg);
    ProgressWatch watch(call.start, call.end, call.cancelAt);
    const ProgressCallback callback = CallbackOf(call);
    const int32_t grid = call.Grid();

    int32_t result = 0;
    switch (call.op % 3) {
        case 0:
            result = Rotate24bitImageWithBKClr(im.firstArg, im.secondArg, call.angle, grid,
                                               static_cast<uint32_t>(call.background), callback,
                                               call.start, call.end);
            break;
        case 1:
            result = Rotate24bitImage(im.firstArg, im.secondArg, call.angle, grid, callback,
                                      call.start, call.end);
            break;
        default:
            result = RotateGrayImage(im.firstArg, im.secondArg, call.angle, grid, call.mode,
                                     callback, call.start, call.end);
            break;
    }
    if (im.firstArg != im.secondArg)
        Check(Snapshot::Of(im.firstArg) == first, "a supersampled turn changed its source");
    if (result == 1 && !watch.cancelled() && call.angle % 360 == 0)
        Check(Snapshot::Of(im.secondArg).SamePixels(first), "a zero turn is not a copy");
    return 0;
}

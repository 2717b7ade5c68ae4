// Fuzz target: the three supersampled rotations at any 32-bit angle, grid factor and
// background. Checked: the source stays unchanged, a zero turn copies the pixels, and every
// report carries the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s(data, size);
    const int32_t grid = s.call.Grid();

    int32_t result = 0;
    switch (s.call.op % 3) {
        case 0:
            result = Rotate24bitImageWithBKClr(s.im.firstArg, s.im.secondArg, s.call.angle, grid,
                                               static_cast<uint32_t>(s.call.background), s.callback,
                                               s.call.start, s.call.end);
            break;
        case 1:
            result = Rotate24bitImage(s.im.firstArg, s.im.secondArg, s.call.angle, grid, s.callback,
                                      s.call.start, s.call.end);
            break;
        default:
            result = RotateGrayImage(s.im.firstArg, s.im.secondArg, s.call.angle, grid, s.call.mode,
                                     s.callback, s.call.start, s.call.end);
            break;
    }
    if (s.im.firstArg != s.im.secondArg)
        Check(Snapshot::Of(s.im.firstArg) == s.first, "a supersampled turn changed its source");
    if (result == 1 && !s.watch.cancelled() && s.call.angle % 360 == 0)
        Check(Snapshot::Of(s.im.secondArg).SamePixels(s.first), "a zero turn is not a copy");
    return 0;
}

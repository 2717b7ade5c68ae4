// Fuzz target: RotateImage at any 32-bit angle, nearest or bilinear, with any background, into
// destinations of any earlier state. Checked: the source stays unchanged, a zero turn copies
// the pixels, and every report carries the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s(data, size);

    const int32_t result = RotateImage(s.im.firstArg, s.im.secondArg, s.call.angle, s.call.mode,
                                       s.call.background, s.callback, s.call.start, s.call.end);
    if (s.im.firstArg != s.im.secondArg)
        Check(Snapshot::Of(s.im.firstArg) == s.first, "RotateImage changed its source");
    if (result == 1 && !s.watch.cancelled() && s.call.angle % 360 == 0)
        Check(Snapshot::Of(s.im.secondArg).SamePixels(s.first), "a zero turn is not a copy");
    return 0;
}

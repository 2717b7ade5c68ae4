// Fuzz target: the mirrors, the quarter turns and the half turn. Checked: a failed mirror leaves
// its image unchanged and a mirror done twice gives it back; a turn leaves its source unchanged
// and the opposite turn gives it back (pixels, palette and resolution); every report carries
// the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

namespace {

using Mirror = int32_t(VIVI_CALL*)(PRuda*, ProgressCallback, int32_t, int32_t);
using Turn = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);

bool SameTurned(const Snapshot& a, const Snapshot& b) {
    return a.SamePixels(b) && a.SamePalette(b) && a.dpmX == b.dpmX && a.dpmY == b.dpmY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s(data, size);

    static const Mirror kMirrors[] = {MirrorHorizontal, MirrorVertical, MirrorDiagonal};
    static const Turn kTurns[] = {RotateImageLeft, RotateImageRight, RotateImage180};
    static const Turn kBack[] = {RotateImageRight, RotateImageLeft, RotateImage180};
    const int op = s.call.op % 6;
    if (op < 3) {
        const int32_t result = kMirrors[op](s.im.firstArg, s.callback, s.call.start, s.call.end);
        CheckFailedInPlace(result, s.watch, s.first, s.im.firstArg, "a failed mirror changed");
        if (result == 1 && !s.watch.cancelled()) {
            Check(kMirrors[op](s.im.firstArg, nullptr, 0, 0) == 1, "second mirror failed");
            Check(Snapshot::Of(s.im.firstArg) == s.first, "a mirror twice is not the image");
        }
        return 0;
    }
    const int32_t result =
        kTurns[op - 3](s.im.firstArg, s.im.secondArg, s.callback, s.call.start, s.call.end);
    if (s.im.firstArg != s.im.secondArg)
        Check(Snapshot::Of(s.im.firstArg) == s.first, "a turn changed its source");
    if (result == 1 && !s.watch.cancelled()) {
        PRuda back;
        Check(kBack[op - 3](s.im.secondArg, &back, nullptr, 0, 0) == 1, "the opposite turn failed");
        Check(SameTurned(Snapshot::Of(&back), s.first), "a turn and its opposite is not the image");
    }
    return 0;
}

// Fuzz target: RescaleImage into destinations of any type and size, and Rescale24bit to any
// new size under any mask. Checked: the source stays unchanged (Rescale24bit blackens its
// masked pixels, row by row, when it rescales under a mask), the mask stays unchanged, and
// every report carries the caller's range.
#include "fuzz_support.h"

using namespace fuzz;

namespace {

// The source as Rescale24bit's first pass leaves it: black wherever the mask's gray is 255.
Snapshot Blackened(const Snapshot& source, const PRuda& mask) {
    Snapshot out = source;
    std::vector<uint8_t> gray(static_cast<size_t>(out.width));
    for (int y = 0; y < out.height; ++y) {
        mask.GetGrayHorLine(0, out.width - 1, y, gray.data(), nullptr);
        for (int x = 0; x < out.width; ++x) {
            if (gray[x] == 255) std::memset(&out.rows[y][3 * static_cast<size_t>(x)], 0, 3);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s(data, size);
    const Snapshot mask = Snapshot::Of(s.im.maskArg);

    if (s.call.op % 2 == 0) {
        RescaleImage(s.im.firstArg, s.im.secondArg, s.callback, s.call.start, s.call.end);
        if (s.im.firstArg != s.im.secondArg)
            Check(Snapshot::Of(s.im.firstArg) == s.first, "RescaleImage changed its source");
        return 0;
    }
    // Sizes up to 512 either way, negative ones as given.
    const int newWidth = s.call.newWidth > 512 ? s.call.newWidth % 513 : s.call.newWidth;
    const int newHeight = s.call.newHeight > 512 ? s.call.newHeight % 513 : s.call.newHeight;
    Rescale24bit(s.im.firstArg, s.im.maskArg, s.im.secondArg, newWidth, newHeight, s.callback,
                 s.call.start, s.call.end);
    if (!s.im.firstArg || s.im.firstArg == s.im.secondArg) return 0;
    const Snapshot after = Snapshot::Of(s.im.firstArg);
    if (s.im.maskArg && s.im.maskArg != s.im.firstArg && !s.im.maskArg->IsEmpty() &&
        s.first.type == 1 && (newWidth != s.first.width || newHeight != s.first.height)) {
        Check(after.memType == s.first.memType && after.SamePalette(s.first) &&
                  RowsFromEither(after, s.first, Blackened(s.first, *s.im.maskArg)),
              "Rescale24bit changed its source beyond blackening masked pixels");
    } else if (s.im.maskArg != s.im.firstArg) {
        Check(after == s.first, "Rescale24bit changed its source");
    }
    if (s.im.maskArg && s.im.maskArg != s.im.firstArg && s.im.maskArg != s.im.secondArg)
        Check(Snapshot::Of(s.im.maskArg) == mask, "Rescale24bit changed its mask");
    return 0;
}

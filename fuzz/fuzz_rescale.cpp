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
    Reader reader(data, size);
    const OpCall call = OpCall::Decode(reader);
    Images im = MakeImages(call, reader.rest(), reader.restSize());
    const Snapshot first = Snapshot::Of(im.firstArg);
    const Snapshot mask = Snapshot::Of(im.maskArg);
    ProgressWatch watch(call.start, call.end, call.cancelAt);
    const ProgressCallback callback = CallbackOf(call);

    if (call.op % 2 == 0) {
        RescaleImage(im.firstArg, im.secondArg, callback, call.start, call.end);
        if (im.firstArg != im.secondArg)
            Check(Snapshot::Of(im.firstArg) == first, "RescaleImage changed its source");
        return 0;
    }
    // Sizes up to 512 either way, negative ones as given.
    const int newWidth = call.newWidth > 512 ? call.newWidth % 513 : call.newWidth;
    const int newHeight = call.newHeight > 512 ? call.newHeight % 513 : call.newHeight;
    Rescale24bit(im.firstArg, im.maskArg, im.secondArg, newWidth, newHeight, callback, call.start,
                 call.end);
    if (!im.firstArg || im.firstArg == im.secondArg) return 0;
    const Snapshot after = Snapshot::Of(im.firstArg);
    if (im.maskArg && im.maskArg != im.firstArg && !im.maskArg->IsEmpty() && first.type == 1 &&
        (newWidth != first.width || newHeight != first.height)) {
        Check(after.memType == first.memType && after.SamePalette(first) &&
                  RowsFromEither(after, first, Blackened(first, *im.maskArg)),
              "Rescale24bit changed its source beyond blackening masked pixels");
    } else if (im.maskArg != im.firstArg) {
        Check(after == first, "Rescale24bit changed its source");
    }
    if (im.maskArg && im.maskArg != im.firstArg && im.maskArg != im.secondArg)
        Check(Snapshot::Of(im.maskArg) == mask, "Rescale24bit changed its mask");
    return 0;
}

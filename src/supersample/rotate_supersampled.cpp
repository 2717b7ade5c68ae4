// Supersampled rotation of 24-bit colour (type 1) and 8-bit gray (type 5) images:
// Rotate24bitImageWithBKClr, Rotate24bitImage and RotateGrayImage.
//
// The whole source is turned about its centre by a whole number of degrees, counter-clockwise as
// displayed for a positive angle, into a destination just large enough to hold it. Each
// destination pixel is the mean, truncated, of an n x n grid of point samples, n being the grid
// factor (at most 256, so one channel's sum stays within 32 bits). A sample outside the source
// contributes the background colour (given as 0x00BBGGRR), the nearest edge pixel of the source,
// or the background gray level, by operation. Any other image type is refused. The source is
// only read. The destination ends as one created afresh: type 1 or 5, no palette, resolution 0
// (the source's is not carried over), memory type 15. One that already has that type, size and
// memory type keeps its block (the pages of a new block would fault in on every call): every
// finished row is written whole, padding as zeros, straight into its memory, and when a run ends
// early the rows it did not reach are cleared, as a new image would have them. A turn by a
// multiple of 360 degrees is a plain copy made by the store; every other angle, quarter and half
// turns included, takes the sampling path.
////
// The three operations share one front end over what a sample outside the source gives. Where
// the source's pixel memory may be addressed, the kernels of the call's CPU path read it directly
// (memory_sampler.cpp over supersample_kernels.h); otherwise, and under the test switch that
// forces the store's row calls, every sample is read through the store (store_sampler.cpp), the
// reference for the bytes. Finished rows go out through a RowWriter (row_writer.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/simd.h"
#include "core/destination.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "supersample/memory_sampler.h"
#include "supersample/row_writer.h"
#include "supersample/store_sampler.h"
#include "supersample/supersample_geometry.h"
#include "supersample/supersample_kernels.h"
#include "supersample/supersample_turn.h"
#include "supersample/turn.h"
#include "supersample/wide_sampler.h"
#include "vivi.h"

namespace vivi {
namespace supersample {

bool TakesType(int type) {
    return type == ruda::kBgr24 || type == ruda::kGray8 || type == ruda::kBgrx32 ||
           type == ruda::kBgr48 || type == ruda::kGray16 || type == ruda::kBgra32;
}

int32_t TurnSupersampled(PRuda* source, PRuda* destination, const SupersampleRequest& request,
                         ProgressCallback callback, int32_t start, int32_t end) {
    if (!source || !destination || source == destination) return 0;
    const int imageType = source->GetImageType();
    if (!TakesType(imageType)) return 0;
    const double angle = request.angle;
    const int32_t gridFactor = request.gridFactor;

    // A whole number of full turns (the remainder truncates, so -360 and 720 count) is a copy.
    if (request.copyFullTurns && std::trunc(angle) == angle && std::fmod(angle, 360.0) == 0) {
        destination->DeleteImage(1);
        return destination->GenerateImage(source, ruda::kMemDefault, 0, 0);
    }

    // No samples to average: refused before the destination is touched.
    if (gridFactor <= 0) return 0;
    const int n = std::min(gridFactor, 256);

    const int w = source->GetImageWidth();
    const int h = source->GetImageHeight();
    const double theta = angle * kRadiansPerDegree;
    const double s = std::sin(theta);
    const double c = std::cos(theta);

    const Box box = DestinationBox(w, h, s, c);
    if (box.width() > std::numeric_limits<int>::max() ||
        box.height() > std::numeric_limits<int>::max()) {
        destination->DeleteImage(1);  // as for a failed creation: emptied, 0
        return 0;
    }
    const int columns = static_cast<int>(box.width());
    const int rows = static_cast<int>(box.height());

    const DestinationShape shape{imageType, columns, rows, 0, 0, 0, ruda::kMemDefault};
    RowWriter writer(*destination);
    if (!writer.Make(shape)) return 0;

    const int pixelBytes = ruda::QueryFormat(imageType)->bytesPerPixel;
    const uint64_t count = static_cast<uint64_t>(columns) * static_cast<uint64_t>(pixelBytes);
    const int lineBytes = destination->GetLineBytes();
    if (count > std::numeric_limits<uint32_t>::max() || lineBytes < 0) {
        writer.ClearUnwritten();
        return 0;
    }

    Turn turn{};
    turn.n = n;
    turn.c = c;
    turn.s = s;
    turn.x0 = 0.5 / n + static_cast<double>(box.minX);
    turn.dx = c / n;
    turn.dy = s / n;
    turn.minY = box.minY;
    turn.columns = columns;
    turn.rows = rows;
    turn.count = static_cast<uint32_t>(count);
    turn.lineBytes = lineBytes;

    Progress progress(callback, start, end);
    PixelMemory memory;
    int32_t result = 0;
    if (imageType == ruda::kBgr24 || imageType == ruda::kGray8) {
        const uint8_t* fill = request.fill;
        const uint32_t background =
            request.outside == Outside::kNearestEdge ? 0
            : pixelBytes == 3 ? fill[0] | fill[1] << 8 | static_cast<uint32_t>(fill[2]) << 16
                              : fill[0];
        const Sampling sampling{pixelBytes, request.outside, background};
        const SupersampleKernel& kernel =
            SupersampleKernelsFor(vivi_common::ActiveCpuPath()).For(pixelBytes);
        result = !vivi::testing::StoreRowsForced() && KernelsFit(*source, turn, memory)
                     ? SampleFromMemory(kernel, *source, memory, writer, turn, sampling, progress)
                     : SampleThroughStore(*source, writer, turn, sampling, progress);
    } else if (source->GetMemType() != ruda::kMemNoDirectAccess && memory.Open(*source)) {
        const int sampleBytes = imageType == ruda::kBgr48 || imageType == ruda::kGray16 ? 2 : 1;
        result = SampleWide(memory.Rows(), WideLayout{pixelBytes, sampleBytes}, writer, turn,
                            request.outside, request.fill, progress);
    }
    if (!result) writer.ClearUnwritten();
    return result;
}

}  // namespace supersample
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL Rotate24bitImageWithBKClr(PRuda* source, PRuda* destination,
                                                                int32_t angle, int32_t gridFactor,
                                                                uint32_t background,
                                                                ProgressCallback callback,
                                                                int32_t start, int32_t end) {
    using namespace vivi;
    // 0x00BBGGRR: blue is the first byte of a pixel, red the third; bits 24-31 are ignored.
    const uint32_t bgr =
        (background >> 16 & 0xFFu) | (background & 0xFF00u) | (background & 0xFFu) << 16;
    if (!source || source->GetImageType() != ruda::kBgr24) return 0;
    const uint8_t fill[3] = {static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                             static_cast<uint8_t>(bgr >> 16)};
    return supersample::TurnSupersampled(
        source, destination,
        {static_cast<double>(angle), gridFactor, supersample::Outside::kBackground, fill, true},
        callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL Rotate24bitImage(PRuda* source, PRuda* destination,
                                                       int32_t angle, int32_t gridFactor,
                                                       ProgressCallback callback, int32_t start,
                                                       int32_t end) {
    using namespace vivi;
    if (!source || source->GetImageType() != ruda::kBgr24) return 0;
    const uint8_t fill[3] = {0, 0, 0};
    return supersample::TurnSupersampled(
        source, destination,
        {static_cast<double>(angle), gridFactor, supersample::Outside::kNearestEdge, fill, true},
        callback, start, end);
}

extern "C" VIVI_API int32_t VIVI_CALL RotateGrayImage(PRuda* source, PRuda* destination,
                                                      int32_t angle, int32_t gridFactor,
                                                      int32_t backgroundGray,
                                                      ProgressCallback callback, int32_t start,
                                                      int32_t end) {
    using namespace vivi;
    const uint32_t gray = static_cast<uint32_t>(backgroundGray) & 0xFFu;  // bits 0-7 only
    if (!source || source->GetImageType() != ruda::kGray8) return 0;
    const uint8_t fill[1] = {static_cast<uint8_t>(gray)};
    return supersample::TurnSupersampled(
        source, destination,
        {static_cast<double>(angle), gridFactor, supersample::Outside::kBackground, fill, true},
        callback, start, end);
}

// ViviTurnImage: a turn by any angle in degrees, nearest, bilinear or supersampled, on every image
// type (include/vivi_turn.h). It is built from the exports' own parts: RotateImage's geometry,
// row kernels and row drawing (turn_rows.h) for nearest and bilinear sampling, the supersampled
// exports' turn (supersample_turn.h) for supersampled sampling, and the orthogonal exports for
// exact quarter and half turns. What it adds: angles between whole degrees (finer fixed-point
// entries for nearest sampling, the same double-precision mapping for the others), a border that
// blends toward the background, and the conversions around a mixed turn of types whose stored
// values cannot be mixed (turn_pixels.h).
#include <cmath>
#include <cstdint>

#include "core/destination.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"
#include "rotate/turn_pixels.h"
#include "rotate/turn_rows.h"
#include "ruda/ruda.h"
#include "supersample/supersample_turn.h"
#include "vivi.h"
#include "vivi_turn.h"

namespace vivi {
namespace {

constexpr int32_t kKnownFlags = VIVI_TURN_EXPORT_EDGE | VIVI_TURN_GRAY_RESULT | VIVI_TURN_EXTEND;

// A whole number of degrees that fits the exports' 32-bit angle.
bool IsWholeAngle(double angle) {
    return std::trunc(angle) == angle && angle >= INT32_MIN && angle <= INT32_MAX;
}

// The exact turn of a multiple of 90 degrees (reduced: 0, 90, 180 or 270).
int32_t ExactTurn(PRuda* source, PRuda* destination, double reduced, ProgressCallback callback,
                  int32_t start, int32_t end) {
    if (reduced == 90) return RotateImageLeft(source, destination, callback, start, end);
    if (reduced == 180) return RotateImage180(source, destination, callback, start, end);
    if (reduced == 270) return RotateImageRight(source, destination, callback, start, end);
    destination->DeleteImage(1);
    return destination->GenerateImage(source, ruda::kMemDefault, 0, 0) != 0;
}

// Nearest or bilinear sampling through RotateImage's row drawing. fill: the working type's
// stored background value; exportGeometry: the tables' entries (a whole angle).
int32_t TurnRows(PRuda* source, PRuda* destination, double reduced, bool bilinear,
                 bool exportGeometry, bool exportEdge, uint64_t fill, ProgressCallback callback,
                 int32_t start, int32_t end) {
    const int32_t width = source->GetImageWidth();
    const int32_t height = source->GetImageHeight();
    const TurnEntries entries =
        exportGeometry ? TableEntries(static_cast<int32_t>(reduced)) : FineEntries(reduced);
    const RotatedExtent size = RotatedSizeOf(width, height, entries);
    // The pixel a bilinear neighbour outside the source counts as.
    uint8_t fillBytes[8] = {};
    if (bilinear && !exportEdge && !StoredBytesOf(source->GetImageType(), fill, fillBytes))
        return 0;
    if (destination->GetMemType() == ruda::kMemNoDirectAccess) destination->DeleteImage(1);
    if (!PrepareTurnDestination(*source, *destination, size)) return 0;
    TurnPlan plan{};
    plan.size = size;
    plan.bilinear = bilinear;
    plan.nearest = NearestMappingOf(width, height, entries, size);
    plan.bilinearMapping =
        BilinearMappingOf(width, height, reduced, size, exportEdge ? kBilinearWhite : fillBytes);
    if (!HandOverTurnPalette(*source, *destination, fill, &plan.fill)) return 0;
    return DrawTurn(source, destination, plan, callback, start, end);
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL ViviTurnImage(PRuda* source, PRuda* destination, double angle,
                                                    int32_t sampling, int32_t gridFactor,
                                                    uint64_t background, int32_t flags,
                                                    int32_t threshold, ProgressCallback callback,
                                                    int32_t start, int32_t end) {
    using namespace vivi;
    if (!source || source->IsEmpty() || !destination || destination == source) return 0;
    if (!std::isfinite(angle) || (flags & ~kKnownFlags) != 0) return 0;
    if (sampling < VIVI_TURN_NEAREST || sampling > VIVI_TURN_SUPERSAMPLED) return 0;
    if (sampling == VIVI_TURN_SUPERSAMPLED && gridFactor <= 0) return 0;
    const bool exportEdge = (flags & VIVI_TURN_EXPORT_EDGE) != 0;
    const bool whole = IsWholeAngle(angle);
    const int type = source->GetImageType();

    // The exports' nearest and bilinear turns by whole degrees are RotateImage's.
    if (exportEdge && whole && sampling != VIVI_TURN_SUPERSAMPLED) {
        return RotateImage(source, destination, static_cast<int32_t>(angle),
                           sampling == VIVI_TURN_BILINEAR, background, callback, start, end);
    }

    const double reduced = ReduceDegrees(angle);
    const bool mixed = sampling != VIVI_TURN_NEAREST;
    const int workingType = mixed ? WorkingTypeOf(type) : type;
    // The type the caller gets: palettes turn into 24-bit colour, bilevel into gray when asked.
    const bool grayResult = type == ruda::kBilevel && (flags & VIVI_TURN_GRAY_RESULT) != 0;
    bool workingIsResult = true;  // palettes and 24-bit colour stay as turned
    if (workingType != type && (type == ruda::kRgb555 || type == ruda::kRgb565))
        workingIsResult = false;  // packed back
    if (workingType != type && type == ruda::kBilevel) workingIsResult = grayResult;

    // The source as the turn reads it: converted, or copied out of memory that may not be
    // addressed.
    PRuda working;
    PRuda* from = source;
    if (workingType != type || source->GetMemType() == ruda::kMemNoDirectAccess) {
        if (!MakeWorkingImage(*source, workingType, working)) return 0;
        from = &working;
    }
    PRuda turned;
    PRuda* into = workingIsResult ? destination : &turned;

    // Images with alpha take the background with alpha 0 outside the picture.
    uint64_t fill = WorkingBackground(type, workingType, background);
    if (workingType == ruda::kBgra32 && !exportEdge) fill &= 0x00FFFFFFu;

    int32_t result;
    if (!exportEdge && std::fmod(reduced, 90.0) == 0) {
        result = ExactTurn(from, into, reduced, callback, start, end);
    } else if (sampling == VIVI_TURN_SUPERSAMPLED) {
        uint8_t fillBytes[8] = {};
        if (!StoredBytesOf(workingType, fill, fillBytes)) return 0;
        const supersample::Outside outside = (flags & VIVI_TURN_EXTEND) != 0
                                                 ? supersample::Outside::kNearestEdge
                                                 : supersample::Outside::kBackground;
        // The exports' angle as it is (their sines are of the angle given), beyond their range
        // the reduced one.
        const double turn = std::fabs(angle) <= INT32_MAX ? angle : reduced;
        result = supersample::TurnSupersampled(
            from, into, {turn, gridFactor, outside, fillBytes, exportEdge}, callback, start, end);
        // The supersampled exports make their destination without a resolution; a turn with
        // clean edges keeps the source's, as the nearest and bilinear turns do.
        BITMAPINFOHEADER* header = exportEdge ? nullptr : into->GetBIH();
        if (header) {
            header->biXPelsPerMeter = source->GetDpmX();
            header->biYPelsPerMeter = source->GetDpmY();
        }
    } else {
        result = TurnRows(from, into, reduced, mixed, exportEdge && whole, exportEdge, fill,
                          callback, start, end);
    }
    if (into == destination || into->IsEmpty()) return result;
    // Back into the caller's type: what the turn left, also after a cancel.
    const bool converted = type == ruda::kBilevel
                               ? ThresholdGray(*into, *source, threshold, *destination)
                               : PackColour(*into, type, *destination);
    return converted ? result : 0;
}

// What RotateImage and the new turns (ViviTurnImage) share once the geometry is settled: the
// destination made ready for the turned size, the palette handed over, and every destination row
// drawn over the lanes from a plan of mappings, with the exports' reports.
#ifndef VIVI_ROTATE_TURN_ROWS_H
#define VIVI_ROTATE_TURN_ROWS_H

#include <cstdint>

#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"
#include "vivi.h"

namespace vivi {

// A turn settled: the destination's size, the sampling, both mappings into that size (only the
// one sampled is used) and the stored background value (for palette images its index).
struct TurnPlan {
    RotatedExtent size;
    bool bilinear;  // bilinear where the pixel layout has it, else nearest
    NearestMapping nearest;
    BilinearMapping bilinearMapping;
    uint64_t fill;
};

// Keeps a destination of the source's type and the turned size as it is; empties and creates
// any other (the source's type, resolution and memory type). Returns false when creation fails.
bool PrepareTurnDestination(const PRuda& source, PRuda& destination, RotatedExtent size);

// Hands the source's palette over and gives the stored background: the caller's value, or for
// palette images the index nearest to the colour reference in its low 32 bits. False when the
// palette could not be handed over.
bool HandOverTurnPalette(const PRuda& source, PRuda& destination, uint64_t background,
                         uint64_t* fill);

// Draws the turn into a prepared destination: Begin, one unit per destination row (the value not
// limited to end), Finish. Every stored byte, row padding included, is what clearing the
// destination to the background and then drawing would give, also after a cancel or a refusal
// (memory type 8 is refused after the clear). Returns the export's result.
int32_t DrawTurn(PRuda* source, PRuda* destination, const TurnPlan& plan, ProgressCallback callback,
                 int32_t start, int32_t end);

}  // namespace vivi

#endif  // VIVI_ROTATE_TURN_ROWS_H

// libvivi beyond the fifteen exports: a turn by any angle, on every image type.
//
// The same progress contract as the exports (vivi.h): Begin once the arguments have passed their
// checks, one unit per destination row with the running total not limited to end, Finish; a
// nonzero callback result cancels and the call returns 0, leaving the rows drawn so far. Exact
// quarter and half turns report as RotateImageLeft, RotateImageRight and RotateImage180 do, and
// a turn by 0 degrees is a copy made without reports. Conversions of the pixels before and after
// the turn (below) make no reports of their own.
#ifndef VIVI_TURN_H
#define VIVI_TURN_H

#include <cstdint>

#include "vivi.h"

// Sampling of ViviTurnImage.
#define VIVI_TURN_NEAREST 0
#define VIVI_TURN_BILINEAR 1
#define VIVI_TURN_SUPERSAMPLED 2  // the mean of gridFactor x gridFactor point samples a pixel

// Flags of ViviTurnImage, or-ed together.
// The exports' border and geometry: bilinear edges fade toward white as RotateImage's do, and
// for a whole number of degrees the bytes are those of RotateImage (nearest or bilinear, and
// smoothing only where RotateImage smooths) and of the supersampled exports (types 1 and 5,
// multiples of 90 degrees sampled, multiples of 360 copied), whatever the type.
#define VIVI_TURN_EXPORT_EDGE 1
// Bilevel sources: the turned gray image (type 5) instead of a bilevel one.
#define VIVI_TURN_GRAY_RESULT 2
// Supersampled sampling: a sample outside the source takes the source's nearest edge pixel
// instead of the background (as Rotate24bitImage does).
#define VIVI_TURN_EXTEND 4

extern "C" {

// source turned by angle degrees (any finite value, counter-clockwise for positive angles) about
// its centre into destination (emptied and created afresh, or kept when it already has the
// result's type and size), sized for the turned picture. The centre rule, the destination's size
// and the mapping are those of RotateImage for nearest and bilinear sampling and those of the
// supersampled exports for supersampled sampling; a fractional angle takes finer fixed-point
// entries (2^30) for nearest sampling.
//
// Without VIVI_TURN_EXPORT_EDGE a multiple of 90 degrees is an exact quarter or half turn (or
// a copy), and the border blends toward the background: a neighbour or sample outside the source
// counts as the background. Images with alpha (type 10) take the background with alpha 0, so
// the uncovered area is transparent and the border fades to transparency.
//
// background: the stored pixel value of the result's type (vivi.h's RotateImage); for palette
// and bilevel sources a colour reference 0x00BBGGRR (matched to the nearest palette entry when
// the result keeps the palette).
// Types: nearest sampling keeps every type (palettes too). Bilinear and supersampled sampling
// mix 24-bit colour, 8- and 16-bit gray, 48-bit colour and 32-bit colour with alpha (or its
// unused byte) as they are; palette images through their colours into a 24-bit result; 15- and
// 16-bit colour through 24-bit colour and back into their type; bilevel images through gray and
// back into bilevel (a turned gray of at least threshold takes the lighter palette entry), or
// into the gray result with VIVI_TURN_GRAY_RESULT.
// gridFactor: 1 .. 256 (above 256 acts as 256) for supersampled sampling, ignored otherwise.
// A source of memory type 8 is read through a copy (RotateImage itself refuses it).
// The result has the source's resolution (exchanged by a quarter turn); with
// VIVI_TURN_EXPORT_EDGE, the resolution the exports give.
// Returns 1 on success, 0 on a failed check, a failure or a cancel.
VIVI_API int32_t VIVI_CALL ViviTurnImage(PRuda* source, PRuda* destination, double angle,
                                         int32_t sampling, int32_t gridFactor, uint64_t background,
                                         int32_t flags, int32_t threshold,
                                         ProgressCallback callback, int32_t start, int32_t end);

}  // extern "C"

#endif  // VIVI_TURN_H

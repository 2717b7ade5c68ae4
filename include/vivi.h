// libvivi: raster image operations on images held by the ruda image store.
//
// Every export runs synchronously (it returns once all its work is done), keeps no state
// between calls and returns 1 on success, 0 on failure or cancellation (RescaleImage and the
// operations that hand their work to the store may return another nonzero value on success).
// Nothing is thrown.
// The work runs on the calling thread unless the library's thread setting allows more: then
// rows are shared out over worker threads, with the same bytes and the same reports, made on the
// calling thread only. The setting is ViviSetThreads (vivi_settings.h, the library's
// configuration functions beside these exports, also exported by Vivi.dll); the VIVI_THREADS
// environment variable gives its initial value, read once per process. Each call reads the
// setting when it starts.
//
// Progress: every export ends with (callback, start, end). The callback may be null: then
// nothing is reported and nothing can cancel. Every report is callback(start, end, value).
// - Begin: the first report is start, made once the arguments have passed their checks. Its
//   result is ignored.
// - Units: after each unit of work (a row, a pair of rows or a block, by operation) a running
//   total moves on by (end - start - 1) / units, in 32-bit floating point, and is reported,
//   truncated toward zero, only when it has passed the last value reported + 1. A nonzero result
//   cancels: the export returns 0 at once and leaves the units already done in place (on several
//   threads those may be more than the reports counted). The
//   values are limited to end, except in RotateImage (other than by exactly 180 degrees),
//   RescaleImage, and Rescale24bit where it is a plain RescaleImage (no mask, or the source's own
//   size): these report the running total as it is, which may lie above end.
// - Finish: end, unless end was the last value reported. Its result is ignored, so a cancel
//   asked for at Finish still returns 1. When the last unit's own report already reached end
//   (a mirror whose last pair of rows lands exactly on it, say), no Finish follows and that
//   report is an ordinary one: a cancel there is honoured and the export returns 0.
// - A range with end <= start + 1 (one that runs downwards included) makes no report after a
//   unit of work, so such a call cannot be cancelled (the masked Rescale24bit still reports the
//   middle of the range, below, and ignores its answer).
// - Rescale24bit with a mask works in two halves: the first reports from start towards
//   mid = (start + end) / 2, the second starts with a report of mid whose result is ignored, as
//   Begin's is, and goes on to end.
// - The callback is called on the thread that made the call, never on a worker. It may fork (a
//   host that hands the rest of a job to a child process): before the fork goes ahead the
//   workers finish the bands of rows they are on, and the child then finishes the call alone on
//   its one thread, with the same bytes and making the remaining reports, while the parent goes
//   on as before.
// - Calls that succeed without any report: Invert through a palette, CombineImage without a
//   mask, a supersampled turn by a multiple of 360 degrees, RescaleImage into the source's own
//   type and size, and Rescale24bit at the source's own size.
// - Failures: a failed argument check, and a scratch allocation that fails before the work
//   begins, report nothing. RotateImage180 (and RotateImage by 180) allocates its row buffers
//   after Begin, and the quarter turns allocate each block's buffers as they go, so their
//   allocation failures come after reports. When RescaleImage cannot fetch a row after Begin,
//   it reports end (Finish) and returns 0.
#ifndef VIVI_H
#define VIVI_H

#include <cstdint>

#include "ruda/ruda.h"

// Calling convention of the exports and of the progress callback.
#if defined(_WIN32) && !defined(_WIN64)
#define VIVI_CALL __stdcall
#else
#define VIVI_CALL
#endif

// Export attribute. Building Vivi.dll, the module definition file (src/vivi.def) alone says what
// is exported, so the functions carry no dllexport of their own.
#if defined(_WIN32)
#ifdef VIVI_BUILDING
#define VIVI_API
#else
#define VIVI_API __declspec(dllimport)
#endif
#else
#define VIVI_API __attribute__((visibility("default")))
#endif

// Arguments: the range start, the range end and the value reported. Return 0 to go on, any other
// value to cancel.
typedef int32_t(VIVI_CALL* ProgressCallback)(int32_t start, int32_t end, int32_t current);

extern "C" {

// The negative of an image, in place. invertPixels 0: images of at most 8 bits a pixel are
// inverted through their palette where they have one. Otherwise every stored pixel value is
// complemented (the unused top bit of 15-bit pixels and the high byte of 32-bit pixels kept).
VIVI_API int32_t VIVI_CALL Invert(PRuda* image, int32_t invertPixels, ProgressCallback callback,
                                  int32_t start, int32_t end);

// target = target AND (mode 0), OR (1) or XOR (2) operand, byte by byte over the shorter of the
// two stored rows and the lower of the two heights. Both images must have the same bit count.
VIVI_API int32_t VIVI_CALL Composite(PRuda* target, PRuda* operand, int32_t mode,
                                     ProgressCallback callback, int32_t start, int32_t end);

// The rectangle sourceRect of source (null: the whole source) onto destination at position
// (null: 0, 0). With a mask, each pixel is mixed by the mask's gray value at the source pixel's
// position; without one it is copied. Source and destination must have the same bit count.
VIVI_API int32_t VIVI_CALL CombineImage(PRuda* source, PRuda* mask, PRuda* destination,
                                        const POINT* position, const RECT* sourceRect,
                                        ProgressCallback callback, int32_t start, int32_t end);

// Mirrors in place: left to right, top to bottom, and both at once (a half turn).
VIVI_API int32_t VIVI_CALL MirrorHorizontal(PRuda* image, ProgressCallback callback, int32_t start,
                                            int32_t end);
VIVI_API int32_t VIVI_CALL MirrorVertical(PRuda* image, ProgressCallback callback, int32_t start,
                                          int32_t end);
VIVI_API int32_t VIVI_CALL MirrorDiagonal(PRuda* image, ProgressCallback callback, int32_t start,
                                          int32_t end);

// Quarter turns (left: counter-clockwise) and the half turn into destination, which is emptied
// and created afresh with the source's type, palette and (exchanged) resolution. Destination
// must not be the source.
VIVI_API int32_t VIVI_CALL RotateImageLeft(PRuda* source, PRuda* destination,
                                           ProgressCallback callback, int32_t start, int32_t end);
VIVI_API int32_t VIVI_CALL RotateImageRight(PRuda* source, PRuda* destination,
                                            ProgressCallback callback, int32_t start, int32_t end);
VIVI_API int32_t VIVI_CALL RotateImage180(PRuda* source, PRuda* destination,
                                          ProgressCallback callback, int32_t start, int32_t end);

// Any whole number of degrees, counter-clockwise for positive angles, into a destination sized
// for the turned picture over the background (for palette images the low 32 bits are a colour
// reference 0x00BBGGRR, matched to the nearest palette entry). smooth: bilinear sampling for
// 24-bit colour and 8-bit gray images.
VIVI_API int32_t VIVI_CALL RotateImage(PRuda* source, PRuda* destination, int32_t angle,
                                       int32_t smooth, uint64_t background,
                                       ProgressCallback callback, int32_t start, int32_t end);

// Supersampled turns of 24-bit colour (type 1) and 8-bit gray (type 5) images: each destination
// pixel is the mean of gridFactor x gridFactor samples. Uncovered area takes the background
// colour (0x00BBGGRR), the source's nearest edge pixel, or the background gray level.
VIVI_API int32_t VIVI_CALL Rotate24bitImageWithBKClr(PRuda* source, PRuda* destination,
                                                     int32_t angle, int32_t gridFactor,
                                                     uint32_t background, ProgressCallback callback,
                                                     int32_t start, int32_t end);
VIVI_API int32_t VIVI_CALL Rotate24bitImage(PRuda* source, PRuda* destination, int32_t angle,
                                            int32_t gridFactor, ProgressCallback callback,
                                            int32_t start, int32_t end);
VIVI_API int32_t VIVI_CALL RotateGrayImage(PRuda* source, PRuda* destination, int32_t angle,
                                           int32_t gridFactor, int32_t backgroundGray,
                                           ProgressCallback callback, int32_t start, int32_t end);

// source resampled into destination, which the caller has created at the wanted type and
// size: area averaging when shrinking, linear interpolation when enlarging, nearest rows for
// palette types 2 and 3.
VIVI_API int32_t VIVI_CALL RescaleImage(PRuda* source, PRuda* destination,
                                        ProgressCallback callback, int32_t start, int32_t end);

// A 24-bit image rescaled to newWidth x newHeight into destination; source pixels whose mask
// value is 255 do not bleed into their neighbours. mask may be null.
VIVI_API int32_t VIVI_CALL Rescale24bit(PRuda* source, PRuda* mask, PRuda* destination,
                                        int32_t newWidth, int32_t newHeight,
                                        ProgressCallback callback, int32_t start, int32_t end);

}  // extern "C"

#endif  // VIVI_H

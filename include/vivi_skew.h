// libvivi: the skew of a scanned page, found from its lines of text, rules and tables.
//
// The same progress contract as the exports (vivi.h): the callback may be null; Begin reports
// start once the arguments have passed their checks, each unit of work (a row of the image
// read, then an angle tried) moves the total on, Finish reports end, and a nonzero answer
// cancels the call, which then returns 0.
#ifndef VIVI_SKEW_H
#define VIVI_SKEW_H

#include <cstdint>

#include "vivi.h"

extern "C" {

// The angle, in degrees, by which the page's lines are turned from the horizontal:
// counter-clockwise as displayed for a positive angle, as RotateImage turns, so that turning the
// image by -angle straightens it. Lines are looked for within -range .. range degrees (range
// 0.1 .. 30; 0 means 5); the angle is found to about 0.01 degree on pages of text.
//
// confidence (0 .. 1) says how clearly one angle stands out: near 1 for pages of text or
// tables, 0 (or nearly) for a page without lines (blank, a photograph, noise), where the angle
// is then only the best guess, and 0 for a page without any ink. Either output pointer may be
// null.
//
// Every image type is taken: colour and palette images through their gray levels; ink is the
// darker of the two classes that the image's gray levels split into (the lighter, for a page
// printed light on dark).
//
// Returns 1, or 0 for a null or empty image, a range outside 0 .. 30, memory that cannot be
// had, or a cancel.
VIVI_API int32_t VIVI_CALL ViviFindSkew(PRuda* image, double range, double* angle,
                                        double* confidence, ProgressCallback callback,
                                        int32_t start, int32_t end);

}  // extern "C"

#endif  // VIVI_SKEW_H

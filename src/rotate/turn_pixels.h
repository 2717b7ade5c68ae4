// The pixel conversions of ViviTurnImage around a turn whose sampling mixes values: images whose
// stored values cannot be mixed (palette indices, packed 5-5-5 and 5-6-5 words, bilevel pixels)
// are turned as 24-bit colour or 8-bit gray, and brought back into their type where one is
// asked for. Rows go through the store's conversions (ruda.h, "Conversions").
#ifndef VIVI_ROTATE_TURN_PIXELS_H
#define VIVI_ROTATE_TURN_PIXELS_H

#include <cstdint>

#include "ruda/ruda.h"

namespace vivi {

// The type a mixed turn of a source of this type works in: 1 for palette and packed colour
// types, 5 for bilevel, else the type itself.
int WorkingTypeOf(int type);

// source's pixels as a new image of workingType (1 or 5, or source's own type for a plain
// copy), with source's resolution, in plain memory. False when the image could not be made.
bool MakeWorkingImage(const PRuda& source, int workingType, PRuda& working);

// The stored value, in an image of workingType, of the background of a turn of a source of
// sourceType (a colour reference for palette and bilevel sources, a stored value otherwise).
uint64_t WorkingBackground(int sourceType, int workingType, uint64_t background);

// The stored bytes of value in an image of type (as SetPixel would store it), into bytes (8 at
// least). False when the type has no byte-addressable pixels.
bool StoredBytesOf(int type, uint64_t value, uint8_t* bytes);

// turned (type 1) into a new destination of type 4 or 6, of the same size and resolution.
bool PackColour(const PRuda& turned, int type, PRuda& destination);

// turned (type 5) into a new bilevel destination with source's palette: a gray of at least
// threshold takes the lighter of its two entries (entry 1 when both are as light).
bool ThresholdGray(const PRuda& turned, const PRuda& source, int32_t threshold, PRuda& destination);

}  // namespace vivi

#endif  // VIVI_ROTATE_TURN_PIXELS_H

// Pixels between numpy arrays and store images.
//
// Array layouts (the caller picks the type; these routines trust the shape it checked):
//   type 0   bool H x W, one bit a pixel packed high bit first (any nonzero byte is 1)
//   type 1   uint8 H x W x 3, R, G, B (or B, G, R) into the stored B, G, R
//   type 2   uint8 H x W palette indices, two a byte, high nibble first
//   type 3   uint8 H x W palette indices
//   type 5   uint8 H x W gray levels
//   type 8   uint16 H x W x 3, samples stored high byte first, B, G, R
//   type 9   uint16 H x W, one sample stored high byte first
//   type 10  uint8 H x W x 4, colour channels as type 1, alpha last
// Reading back gives the same layouts, and for the colour types without an array form (4, 6
// and 7) uint8 H x W x 3 colour through the store's own B, G, R conversion.
//
// Picture row 0 is the array's first row and the store's last stored row (rows are stored
// bottom-up). Where the stored bytes are an array layout of their own (8-bit samples: types 1,
// 3, 5, 7 and, in B, G, R order, 10), a result is a view of the image's rows: a negative row
// stride, and for R, G, B order a negative channel stride (ViewOf). Elsewhere the pixels are
// copied, row by row, through the byte shuffles of shuffle_rows.h where a row is whole pixels of
// a plain layout, on several threads for a large image (lanes.h).
#ifndef RIDUVIZ_ARRAYS_H
#define RIDUVIZ_ARRAYS_H

#include <cstddef>
#include <cstdint>

#include "ruda/ruda.h"

namespace riduviz {

// Where the array's samples are: element (y, x, c) at data + y * rowStride + x * pixelStride +
// c * channelStride (bytes). channelStride is unused for one-channel arrays.
struct ArrayView {
    const uint8_t* data = nullptr;
    int64_t height = 0;
    int64_t width = 0;
    ptrdiff_t rowStride = 0;
    ptrdiff_t pixelStride = 0;
    ptrdiff_t channelStride = 0;
};

// Colour channel order of 3- and 4-channel 8-bit and 16-bit arrays.
enum class ChannelOrder { kRgb, kBgr };

// The address of an image's first stored row (its bottom picture row), locking nothing: the
// module makes its images with plain heap blocks. Null for an empty image or a movable block.
uint8_t* StoredBase(const PRuda& image);

// Copies the array's pixels into image, already created with the array's type and size.
// Returns the largest index of a 4-bit palette array (0 for other types): 4-bit pixels keep only
// the low four bits, so the caller refuses larger ones.
int FillImage(PRuda& image, const ArrayView& array, ChannelOrder order);

// Copies array rows first .. last - 1 into the same picture rows of image, on the calling
// thread: one band of a call that works on each band as soon as it is in (FillImage alone
// checks 4-bit indices).
void FillRows(PRuda& image, const ArrayView& array, ChannelOrder order, int64_t first,
              int64_t last);

// The number of channels of the array that ReadImage writes for this type (1, 3 or 4), and the
// bytes of one sample (1 or 2).
int ArrayChannels(int type);
int ArraySampleBytes(int type);

// A view of the image's own rows as the array of its type and order: the element (0, 0, 0) at
// data, strides in bytes. base is the image's first stored row (StoredBase). False when the
// layout has no such view (the pixels are then read with ReadImage).
struct ViewLayout {
    uint8_t* data = nullptr;
    ptrdiff_t rowStride = 0;
    ptrdiff_t pixelStride = 0;
    ptrdiff_t channelStride = 0;
};
bool ViewOf(const PRuda& image, uint8_t* base, ChannelOrder order, ViewLayout* view);

// Copies the image's pixels into out, a C-contiguous array of height x width x
// ArrayChannels(type) samples of ArraySampleBytes(type) bytes (bool for type 0).
void ReadImage(const PRuda& image, uint8_t* out, ChannelOrder order);

}  // namespace riduviz

#endif  // RIDUVIZ_ARRAYS_H

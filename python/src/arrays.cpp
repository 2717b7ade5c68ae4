// Pixels between numpy arrays and store images: the stored rows are addressed directly (the
// images here are plain heap blocks; a movable block is locked first) and each row goes through
// one row kernel that sees only row pointers, strides and a width.
#include "arrays.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace riduviz {
namespace {

// Stored byte (or sample) k of a colour pixel, k = B, G, R, A, is array channel map[k].
constexpr int kFromRgb[4] = {2, 1, 0, 3};
constexpr int kFromBgr[4] = {0, 1, 2, 3};
constexpr int kSingle[1] = {0};

// The result has four entries, and a kernel reads just the first Channels of them, so one table
// serves both three- and four-channel pixels. Alpha stays at index 3 in either order.
const int* ChannelMap(ChannelOrder order) {
    return order == ChannelOrder::kRgb ? kFromRgb : kFromBgr;
}

// ---- Row kernels: array side strided, store side packed --------------------------------------

template <int Channels>
void PutBytesRow(const uint8_t* src, ptrdiff_t pixelStride, ptrdiff_t channelStride, const int* map,
                 uint8_t* dst, int64_t width) {
    // Both strides count bytes and are signed, so the source may be a slice or a reversed view;
    // dst simply advances by Channels bytes a pixel and never reaches the row padding.
    for (int64_t x = 0; x < width; ++x, src += pixelStride) {
        for (int k = 0; k < Channels; ++k)
            *dst++ = src[map[k] * channelStride];
    }
}

// 16-bit samples are stored high byte first whatever the machine's order.
template <int Channels>
void PutSamples16Row(const uint8_t* src, ptrdiff_t pixelStride, ptrdiff_t channelStride,
                     const int* map, uint8_t* dst, int64_t width) {
    for (int64_t x = 0; x < width; ++x, src += pixelStride) {
        for (int k = 0; k < Channels; ++k) {
            uint16_t sample;
            // memcpy reads the sample in the machine's byte order without needing src to be
            // aligned; the shifts below then fix the stored order. Sample 0x1234 is stored as
            // 0x12, 0x34.
            std::memcpy(&sample, src + map[k] * channelStride, sizeof sample);
            *dst++ = static_cast<uint8_t>(sample >> 8);
            *dst++ = static_cast<uint8_t>(sample & 0xFF);
        }
    }
}

// Any nonzero byte becomes a 1 bit, most significant bit first: x = 10 sets 0x20 in byte 1. Bits
// are only ORed in, so the row must be zero beforehand, as it is in a newly created image.
void PutBitsRow(const uint8_t* src, ptrdiff_t pixelStride, uint8_t* dst, int64_t width) {
    for (int64_t x = 0; x < width; ++x, src += pixelStride) {
        if (*src) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

// Returns the largest index of the row; only its low four bits are stored.
uint8_t PutNibblesRow(const uint8_t* src, ptrdiff_t pixelStride, uint8_t* dst, int64_t width) {
    uint8_t largest = 0;
    for (int64_t x = 0; x < width; ++x, src += pixelStride) {
        // Taken from the whole byte before masking, so an index that does not fit four bits still
        // shows in the result: at x = 3 the value 26 stores 0x0A in the low nibble of byte 1 but
        // returns 26. Like PutBitsRow, the OR needs a zeroed row.
        largest = std::max(largest, *src);
        dst[x >> 1] |= static_cast<uint8_t>((*src & 0x0F) << ((x & 1) ? 0 : 4));
    }
    return largest;
}

// ---- Row kernels: both sides packed, the array side C-contiguous -----------------------------

template <int Channels>
void GetBytesRow(const uint8_t* src, int storedBytes, const int* map, uint8_t* dst, int64_t width) {
    // storedBytes may exceed Channels, which is how a 32-bit pixel is read as three channels. The
    // map is the one used for writing, with its index now on the array side, so a write followed
    // by a read restores the channel order.
    for (int64_t x = 0; x < width; ++x, src += storedBytes, dst += Channels) {
        for (int k = 0; k < Channels; ++k)
            dst[map[k]] = src[k];
    }
}

template <int Channels>
void GetSamples16Row(const uint8_t* src, const int* map, uint8_t* dst, int64_t width) {
    for (int64_t x = 0; x < width; ++x, src += 2 * Channels, dst += 2 * Channels) {
        for (int k = 0; k < Channels; ++k) {
            // The bytes 0x12, 0x34 combine to 0x1234 by value, and the memcpy then writes that in
            // the machine's own order at a possibly unaligned address.
            const uint16_t sample = static_cast<uint16_t>(src[2 * k] << 8 | src[2 * k + 1]);
            std::memcpy(dst + 2 * map[k], &sample, sizeof sample);
        }
    }
}

// Each pixel expands to a byte of 0 or 1; x = 10 takes byte 1 shifted right by 5.
void GetBitsRow(const uint8_t* src, uint8_t* dst, int64_t width) {
    for (int64_t x = 0; x < width; ++x)
        dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
}

void GetNibblesRow(const uint8_t* src, uint8_t* dst, int64_t width) {
    for (int64_t x = 0; x < width; ++x)
        dst[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
}

// The stored rows of an image by picture row; a movable block stays locked while this lives.
class StoredRows {
  public:
    // The image must hold pixels and must not be recreated or deleted while this object lives,
    // since the size and address are read once here.
    explicit StoredRows(const PRuda& image)
        : height_(image.GetImageHeight()), lineBytes_(image.GetLineBytes()) {
        tagZelInfo info{};
        info.size = sizeof info;
        image.GetZelInfo(&info);
        void* block = info.memory;
        // For this memory type the reported value is a handle, not an address. Keeping it in
        // handle_ is also what tells the destructor to unlock; it stays null for plain blocks.
        if (info.memType == ruda::kMemMovable) {
            handle_ = info.memory;
            block = GlobalLock(handle_);
        }
        // The offset skips the header and the palette, so base_ points at the bottom picture row.
        base_ = static_cast<uint8_t*>(block) + image.GetZelOffset();
    }
    ~StoredRows() {
        if (handle_) GlobalUnlock(handle_);
    }
    // A copy would unlock the same handle a second time.
    StoredRows(const StoredRows&) = delete;
    StoredRows& operator=(const StoredRows&) = delete;

    // Rows are stored bottom first: with height 3, y = 0 lies two rows past base_ and y = 2 at
    // base_ itself. The 64-bit members keep the product from overflowing an int.
    uint8_t* Row(int64_t y) const { return base_ + (height_ - 1 - y) * lineBytes_; }

  private:
    int64_t height_;
    int64_t lineBytes_;
    HGLOBAL handle_ = nullptr;
    uint8_t* base_ = nullptr;
};

}  // namespace

// The image must already exist, freshly zeroed, with at least the array's width and height.
// Returns the largest index met for 4-bit images, which the caller can compare with 15 or the
// palette size, and 0 for every other type.
int FillImage(PRuda& image, const ArrayView& a, ChannelOrder order) {
    const StoredRows rows(image);
    const int type = image.GetImageType();
    const int* map = ChannelMap(order);
    int largest = 0;
    for (int64_t y = 0; y < a.height; ++y) {
        const uint8_t* src = a.data + y * a.rowStride;
        uint8_t* dst = rows.Row(y);
        switch (type) {
            case ruda::kBilevel:
                PutBitsRow(src, a.pixelStride, dst, a.width);
                break;
            case ruda::kBgr24:
                PutBytesRow<3>(src, a.pixelStride, a.channelStride, map, dst, a.width);
                break;
            case ruda::kPalette4:
                largest = std::max<int>(largest, PutNibblesRow(src, a.pixelStride, dst, a.width));
                break;
            case ruda::kPalette8:
            case ruda::kGray8:
                // The only map entry is 0, so the channel stride has no effect and is passed as 0.
                PutBytesRow<1>(src, a.pixelStride, 0, kSingle, dst, a.width);
                break;
            case ruda::kBgr48:
                PutSamples16Row<3>(src, a.pixelStride, a.channelStride, map, dst, a.width);
                break;
            case ruda::kGray16:
                PutSamples16Row<1>(src, a.pixelStride, 0, kSingle, dst, a.width);
                break;
            case ruda::kBgra32:
                PutBytesRow<4>(src, a.pixelStride, a.channelStride, map, dst, a.width);
                break;
            // Types 4, 6 and 7 have no kernel here, so their rows stay as they were.
            default:
                break;
        }
    }
    return largest;
}

// Palette types count as one channel because ReadImage delivers their indices, not their colours.
int ArrayChannels(int type) {
    switch (type) {
        case ruda::kBgr24:
        case ruda::kRgb555:
        case ruda::kRgb565:
        case ruda::kBgrx32:
        case ruda::kBgr48:
            return 3;
        case ruda::kBgra32:
            return 4;
        default:
            return 1;
    }
}

int ArraySampleBytes(int type) {
    return type == ruda::kBgr48 || type == ruda::kGray16 ? 2 : 1;
}

// out receives rows top first with no padding between them, so it must hold height x width x
// ArrayChannels x ArraySampleBytes bytes: a 100 x 2 image of type 8 takes 1200.
void ReadImage(const PRuda& image, uint8_t* out, ChannelOrder order) {
    const StoredRows rows(image);
    const int type = image.GetImageType();
    const int64_t width = image.GetImageWidth();
    const int64_t height = image.GetImageHeight();
    const int64_t rowBytes = width * ArrayChannels(type) * ArraySampleBytes(type);
    const int* map = ChannelMap(order);
    // Types 4 and 6 go through the store's conversion to B, G, R, three bytes a pixel.
    std::unique_ptr<uint8_t[]> converted;
    // One row buffer serves the whole image; the other types leave it null and never touch it.
    if (type == ruda::kRgb555 || type == ruda::kRgb565)
        converted.reset(new uint8_t[static_cast<size_t>(width) * 3]);
    for (int64_t y = 0; y < height; ++y, out += rowBytes) {
        const uint8_t* src = rows.Row(y);
        switch (type) {
            case ruda::kBilevel:
                GetBitsRow(src, out, width);
                break;
            case ruda::kPalette4:
                GetNibblesRow(src, out, width);
                break;
            case ruda::kPalette8:
            case ruda::kGray8:
                // Copies width bytes, not the stored row length, which may include padding.
                std::memcpy(out, src, static_cast<size_t>(width));
                break;
            case ruda::kBgr24:
                GetBytesRow<3>(src, 3, map, out, width);
                break;
            case ruda::kRgb555:
            case ruda::kRgb565:
                // The run includes its last pixel, hence width - 1. The store finds the row from y
                // itself, so src is not used for these types.
                image.Get24bitHorLine(0, static_cast<int>(width - 1), static_cast<int>(y),
                                      converted.get());
                GetBytesRow<3>(converted.get(), 3, map, out, width);
                break;
            case ruda::kBgrx32:
                GetBytesRow<3>(src, 4, map, out, width);  // the unused fourth byte dropped
                break;
            case ruda::kBgr48:
                GetSamples16Row<3>(src, map, out, width);
                break;
            case ruda::kGray16:
                GetSamples16Row<1>(src, kSingle, out, width);
                break;
            case ruda::kBgra32:
                GetBytesRow<4>(src, 4, map, out, width);
                break;
            default:
                break;
        }
    }
}

}  // namespace riduviz

// Pixels between numpy arrays and store images: the stored rows are addressed directly (the
// images here are plain heap blocks; a movable block is locked first) and each row goes through
// one row kernel that sees only row pointers, strides and a width. Rows in a plain layout (whole
// pixels one after another, samples in native order) take a memcpy or a byte shuffle; others the
// strided loops.
#include "arrays.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "lanes.h"
#include "shuffle_rows.h"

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

// How a row of this array goes into (and out of) the store as one memcpy or one shuffle: the
// array row's first byte is at offset from element (y, 0, 0), and it is bytes long.
struct PlainRow {
    enum Kind { kNone, kCopy, kShuffle } kind = kNone;
    Shuffle shuffle = Shuffle::kSwap3;
    ptrdiff_t offset = 0;
    size_t units = 0;  // pixels, or 16-bit samples for Shuffle::kPairs
    size_t bytes = 0;
};

PlainRow PlainRowOf(int type, const ArrayView& a, ChannelOrder order) {
    PlainRow row;
    const size_t width = static_cast<size_t>(a.width);
    const bool rgb = order == ChannelOrder::kRgb;
    switch (type) {
        case ruda::kGray8:
        case ruda::kPalette8:
            if (a.pixelStride == 1) row.kind = PlainRow::kCopy;
            row.bytes = width;
            break;
        case ruda::kBgr24:
            // Channel stride -1: the pixel's bytes in memory are channels 2, 1, 0.
            if (a.pixelStride == 3 && (a.channelStride == 1 || a.channelStride == -1)) {
                const bool reversed = a.channelStride == -1;
                row.offset = reversed ? -2 : 0;
                row.kind = rgb != reversed ? PlainRow::kShuffle : PlainRow::kCopy;
                row.shuffle = Shuffle::kSwap3;
                row.units = width;
            }
            row.bytes = width * 3;
            break;
        case ruda::kBgra32:
            if (a.pixelStride == 4 && a.channelStride == 1) {
                row.kind = rgb ? PlainRow::kShuffle : PlainRow::kCopy;
                row.shuffle = Shuffle::kSwap4;
                row.units = width;
            }
            row.bytes = width * 4;
            break;
        case ruda::kBgr48:
            if (a.pixelStride == 6 && (a.channelStride == 2 || a.channelStride == -2)) {
                const bool reversed = a.channelStride == -2;
                row.offset = reversed ? -4 : 0;
                row.kind = PlainRow::kShuffle;
                // In memory B, G, R (native samples) needs only the byte swap of each sample.
                row.shuffle = rgb != reversed ? Shuffle::kReverse6 : Shuffle::kPairs;
                row.units = row.shuffle == Shuffle::kPairs ? width * 3 : width;
            }
            row.bytes = width * 6;
            break;
        case ruda::kGray16:
            if (a.pixelStride == 2) {
                row.kind = PlainRow::kShuffle;
                row.shuffle = Shuffle::kPairs;
                row.units = width;
            }
            row.bytes = width * 2;
            break;
        default:
            break;
    }
    return row;
}

}  // namespace

uint8_t* StoredBase(const PRuda& image) {
    tagZelInfo info{};
    info.size = sizeof info;
    if (!image.GetZelInfo(&info) || info.memType == ruda::kMemMovable || !info.memory)
        return nullptr;
    return static_cast<uint8_t*>(info.memory) + image.GetZelOffset();
}

namespace {

// Array rows into the same picture rows of an image, with the row kernel chosen once.
class RowFiller {
  public:
    RowFiller(PRuda& image, const ArrayView& a, ChannelOrder order)
        : rows_(image),
          a_(a),
          type_(image.GetImageType()),
          map_(ChannelMap(order)),
          plain_(PlainRowOf(type_, a, order)),
          shuffle_(ActiveShuffles().Get(plain_.shuffle)) {}

    int64_t rowBytes() const { return static_cast<int64_t>(std::max<size_t>(plain_.bytes, 1)); }

    // Rows first .. last - 1; returns the largest 4-bit palette index among them (else 0).
    int Fill(int64_t first, int64_t last) const {
        int largest = 0;
        for (int64_t y = first; y < last; ++y) {
            const uint8_t* src = a_.data + y * a_.rowStride;
            uint8_t* dst = rows_.Row(y);
            if (plain_.kind == PlainRow::kCopy) {
                std::memcpy(dst, src + plain_.offset, plain_.bytes);
                continue;
            }
            if (plain_.kind == PlainRow::kShuffle) {
                shuffle_(src + plain_.offset, dst, plain_.units);
                continue;
            }
            switch (type_) {
                case ruda::kBilevel:
                    PutBitsRow(src, a_.pixelStride, dst, a_.width);
                    break;
                case ruda::kBgr24:
                    PutBytesRow<3>(src, a_.pixelStride, a_.channelStride, map_, dst, a_.width);
                    break;
                case ruda::kPalette4:
                    largest =
                        std::max<int>(largest, PutNibblesRow(src, a_.pixelStride, dst, a_.width));
                    break;
                case ruda::kPalette8:
                case ruda::kGray8:
                    PutBytesRow<1>(src, a_.pixelStride, 0, kSingle, dst, a_.width);
                    break;
                case ruda::kBgr48:
                    PutSamples16Row<3>(src, a_.pixelStride, a_.channelStride, map_, dst, a_.width);
                    break;
                case ruda::kGray16:
                    PutSamples16Row<1>(src, a_.pixelStride, 0, kSingle, dst, a_.width);
                    break;
                case ruda::kBgra32:
                    PutBytesRow<4>(src, a_.pixelStride, a_.channelStride, map_, dst, a_.width);
                    break;
                default:
                    break;
            }
        }
        return largest;
    }

  private:
    StoredRows rows_;
    ArrayView a_;
    int type_;
    const int* map_;
    PlainRow plain_;
    ShuffleRowFn shuffle_;
};

}  // namespace

int FillImage(PRuda& image, const ArrayView& a, ChannelOrder order) {
    const RowFiller filler(image, a, order);
    std::atomic<int> largest{0};
    ForRowBands(a.height, filler.rowBytes(), [&](int64_t first, int64_t last) {
        const int bandLargest = filler.Fill(first, last);
        int seen = largest.load();
        while (bandLargest > seen && !largest.compare_exchange_weak(seen, bandLargest)) {
        }
    });
    return largest.load();
}

void FillRows(PRuda& image, const ArrayView& a, ChannelOrder order, int64_t first, int64_t last) {
    RowFiller(image, a, order).Fill(first, last);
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

bool ViewOf(const PRuda& image, uint8_t* base, ChannelOrder order, ViewLayout* view) {
    const int type = image.GetImageType();
    const bool rgb = order == ChannelOrder::kRgb;
    int pixelBytes = 0;
    switch (type) {
        case ruda::kGray8:
        case ruda::kPalette8:
            pixelBytes = 1;
            break;
        case ruda::kBgr24:
            pixelBytes = 3;
            break;
        case ruda::kBgrx32:
            pixelBytes = 4;
            break;
        case ruda::kBgra32:
            if (rgb) return false;  // R, G, B, A is no strided view of B, G, R, A
            pixelBytes = 4;
            break;
        default:
            return false;
    }
    if (!base) return false;
    const ptrdiff_t line = image.GetLineBytes();
    const bool colour = ArrayChannels(type) > 1;
    view->data = base + (image.GetImageHeight() - 1) * line + (colour && rgb ? 2 : 0);
    view->rowStride = -line;
    view->pixelStride = pixelBytes;
    view->channelStride = colour ? (rgb ? -1 : 1) : 0;
    return true;
}

void ReadImage(const PRuda& image, uint8_t* out, ChannelOrder order) {
    const StoredRows rows(image);
    const int type = image.GetImageType();
    const int64_t width = image.GetImageWidth();
    const int64_t height = image.GetImageHeight();
    const int64_t rowBytes = width * ArrayChannels(type) * ArraySampleBytes(type);
    const int* map = ChannelMap(order);
    // The output's own layout, C-contiguous, as a plain row (if it is one).
    ArrayView c;
    c.width = width;
    c.pixelStride = ArrayChannels(type) * ArraySampleBytes(type);
    c.channelStride = ArraySampleBytes(type);
    const PlainRow plain = PlainRowOf(type, c, order);
    const ShuffleRowFn shuffle = ActiveShuffles().Get(plain.shuffle);
    const auto rowsOf = [&](int64_t first, int64_t last, uint8_t* converted) {
        for (int64_t y = first; y < last; ++y) {
            const uint8_t* src = rows.Row(y);
            uint8_t* dst = out + y * rowBytes;
            if (plain.kind == PlainRow::kCopy) {
                std::memcpy(dst, src, plain.bytes);
                continue;
            }
            if (plain.kind == PlainRow::kShuffle) {
                shuffle(src, dst, plain.units);
                continue;
            }
            switch (type) {
                case ruda::kBilevel:
                    GetBitsRow(src, dst, width);
                    break;
                case ruda::kPalette4:
                    GetNibblesRow(src, dst, width);
                    break;
                case ruda::kBgr24:
                    GetBytesRow<3>(src, 3, map, dst, width);
                    break;
                case ruda::kRgb555:
                case ruda::kRgb565:
                    image.Get24bitHorLine(0, static_cast<int>(width - 1), static_cast<int>(y),
                                          converted);
                    GetBytesRow<3>(converted, 3, map, dst, width);
                    break;
                case ruda::kBgrx32:
                    GetBytesRow<3>(src, 4, map, dst, width);  // the unused fourth byte dropped
                    break;
                case ruda::kBgra32:
                    GetBytesRow<4>(src, 4, map, dst, width);
                    break;
                default:
                    break;
            }
        }
    };
    // Types 4 and 6 go through the store's conversion to B, G, R, three bytes a pixel, on the
    // calling thread (an image is used by one thread at a time).
    if (type == ruda::kRgb555 || type == ruda::kRgb565) {
        std::unique_ptr<uint8_t[]> converted(new uint8_t[static_cast<size_t>(width) * 3]);
        rowsOf(0, height, converted.get());
        return;
    }
    ForRowBands(height, rowBytes,
                [&](int64_t first, int64_t last) { rowsOf(first, last, nullptr); });
}

}  // namespace riduviz

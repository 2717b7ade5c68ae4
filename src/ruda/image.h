// The private state of a PRuda image and the way store code reaches its rows. Internal to
// libruda: every file of src/ruda/ that implements PRuda members includes it.
//
// The block. One allocation per image holds, in this order:
//   BITMAPINFOHEADER (40 bytes)                       offset 0
//   palette: paletteMax RGBQUAD slots                 offset 40 (none for types without one)
//   rows: height rows of lineBytes bytes, bottom row first          offset rowOffset
// For memory type 1 the block is a GMEM_MOVEABLE global handle and is locked (RowAccess) around
// every access; otherwise it is a plain heap address. The palette slots hold all the type's
// entries even when fewer are in use, so that SetPalette never moves the rows. Row padding and
// the bits past the last pixel of a packed row are kept zero by the store's own writes.
//
// The header. `header` in Image is the live BITMAPINFOHEADER that GetBIH hands out (it must
// not move with the block); the copy at the block's start is refreshed from it by GetZelInfo,
// so that a reader of the block sees the current resolution. The palette likewise lives in
// Image (for conversions without a lock) and is written through to the block on every change.
//
// Reaching pixels, in a PRuda member (image_ is this image; other->image_ another one):
//   const ruda::Image& im = *image_;
//   if (im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;   // bounds first
//   ruda::RowAccess rows(im);          // locks memory type 1 until it goes out of scope
//   uint8_t* r = rows.Row(y);          // picture row y, 0 at the top
//   uint64_t v = im.format->read(r, x);                    // raw value (formats.h)
//   uint32_t bgr = im.format->toBgr(v, im.palette);        // or toGray, toSix, ToWork ...
//   ruda::CopyPixels(*im.format, out, 0, r, x0, n);        // a packed run, any format
// Bounds are the caller's to check (InImage, InRun, RowInImage, or Wrap for repetition) before
// touching memory. Two RowAccess objects on two images may be alive at once; the same image may
// be locked twice (locks count). RowAccess on an empty image gives null rows.
#ifndef RUDA_IMAGE_H
#define RUDA_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "common/row_view.h"
#include "ruda/formats.h"
#include "ruda/ruda.h"

namespace ruda {

struct Image {
    // Pixels: null format means the image is empty; every other field below is then zero.
    const Format* format = nullptr;
    int width = 0;
    int height = 0;
    int lineBytes = 0;  // bytes a stored row, a multiple of 4
    int memType = 0;
    HGLOBAL handle = nullptr;  // memory type 1: the block's movable handle
    uint8_t* block = nullptr;  // other memory types: the block's address
    size_t blockBytes = 0;
    bool blockMapped = false;  // block came from AllocateBlock's own mapping
    size_t rowOffset = 0;      // GetZelOffset: header + palette slots (a view: its first row)
    // A view of another image's rows (ViewRows): the block is the parent's, never freed here,
    // and its header and palette area are the parent's, never written here.
    bool borrowed = false;
    BITMAPINFOHEADER header{};
    Palette palette;

    // Kept by the object across DeleteImage and CreateImage.
    bool repeat = false;

    bool empty() const { return format == nullptr; }
    bool InImage(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(width) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(height);
    }
    bool RowInImage(int y) const {
        return static_cast<unsigned>(y) < static_cast<unsigned>(height);
    }
    // x0..x1 lies in the image (and is not reversed).
    bool InRun(int x0, int x1) const { return x0 >= 0 && x0 <= x1 && x1 < width; }

    // Coordinates wrapped into the image (repetition), for any int.
    int WrapX(int x) const { return Wrap(x, width); }
    int WrapY(int y) const { return Wrap(y, height); }
    static int Wrap(int v, int n) {
        int r = v % n;
        return r < 0 ? r + n : r;
    }

    // Pixels of the run x0..x1 (x0 <= x1); below 2^32 for any ints.
    static size_t RunLength(int x0, int x1) {
        return static_cast<size_t>(static_cast<int64_t>(x1) - x0 + 1);
    }
    // Bytes of a run of n pixels in the stored format, packed for 1 and 4 bits.
    size_t RunBytes(size_t n) const {
        return (n * static_cast<size_t>(format->storedBits) + 7) / 8;
    }

    // Releases the block and empties the image (repeat kept).
    void Release();
    // Writes palette.entries (all slots) into the block's palette area and updates biClrUsed.
    void WritePaletteThrough();
};

// The private state of a PRuda, for the store's calls outside the class (ViewRows,
// CreateImageToFill).
struct ImageAccess {
    static Image& Of(PRuda& image) { return *image.image_; }
    static const Image& Of(const PRuda& image) { return *image.image_; }
};

// A block of bytes for an image's pixels, zero-filled when zeroed is set (else holding whatever
// the memory held: zero, or an image this process freed), or null. Blocks of 2 MiB and more are
// mapped on their own, aligned to 2 MiB, and the system is asked to back them with transparent
// huge pages where it allows that (Linux: madvise MADV_HUGEPAGE), so that a large image faults
// in 512 times fewer pages as it is first written; *mapped then says so. Huge pages are off
// when SetHugePages(false) was called or VIVI_HUGE_PAGES=0 was set at the process's first
// allocation. A freed mapping is kept for the next block of its length, within SetBlockKeep's
// limit (block_memory.cpp).
uint8_t* AllocateBlock(size_t bytes, bool zeroed, bool* mapped);
void FreeBlock(uint8_t* block, size_t bytes, bool mapped);

// The block's base address for as long as the object lives: locked for memory type 1.
class BlockAccess {
  public:
    explicit BlockAccess(const Image& image) : handle_(image.handle) {
        base_ = handle_ ? static_cast<uint8_t*>(GlobalLock(handle_)) : image.block;
    }
    ~BlockAccess() {
        if (handle_) GlobalUnlock(handle_);
    }
    BlockAccess(const BlockAccess&) = delete;
    BlockAccess& operator=(const BlockAccess&) = delete;
    uint8_t* base() const { return base_; }

  private:
    HGLOBAL handle_;
    uint8_t* base_;
};

// Picture rows of an image through its block.
class RowAccess {
  public:
    explicit RowAccess(const Image& image)
        : block_(image),
          rows_{block_.base() ? block_.base() + image.rowOffset : nullptr, image.lineBytes,
                image.width, image.height} {}
    explicit operator bool() const { return static_cast<bool>(rows_); }
    // Picture row y (0 at the top) is stored row height - 1 - y.
    uint8_t* Row(int y) const { return rows_.Row(y); }
    ptrdiff_t lineBytes() const { return rows_.lineBytes; }

  private:
    BlockAccess block_;
    vivi_common::RowView rows_;
};

}  // namespace ruda

#endif  // RUDA_IMAGE_H

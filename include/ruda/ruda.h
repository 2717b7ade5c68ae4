// The image store: PRuda holds one raster image, PMem one block of working memory.
//
// Hosts create and own PRuda objects; the operations of libvivi read and write their pixels
// only through the calls declared here (and, for images of 8 or more bits per pixel, directly
// at the address that GetZelInfo and GetZelOffset reveal).
//
// Image types
//   type  pixels                                              bits  palette
//   0     bilevel, black and white                            1     2 entries
//   1     colour, bytes B, G, R                               24    none
//   2     palette index                                       4     up to 16
//   3     palette index                                       8     up to 256
//   4     colour 5-5-5 (blue in bits 0-4), bit 15 unused      15    none (2 bytes a pixel)
//   5     gray                                                8     none: GetPalette gives null
//   6     colour 5-6-5 (blue in bits 0-4)                     16    none
//   7     colour, bytes B, G, R, unused                       32    none
//   8     colour, 16-bit samples B, G, R, high byte first     48    none
//   9     gray, one 16-bit sample, high byte first            16    none
//   10    colour with alpha, bytes B, G, R, A                 32    none
//
// Memory
//   One block per image holds the BITMAPINFOHEADER, the palette (RGBQUAD entries) and the rows,
//   bottom row first, each GetLineBytes() bytes long (padded to a multiple of 4). GetZelInfo
//   gives the block (tagZelInfo::memory) and GetZelOffset the offset of the first stored row
//   from the block's start. Memory type 1 keeps the block as a movable global handle: lock it
//   with GlobalLock to address it. Memory type 8 marks memory that the operations must not
//   address directly; its rows still work through the store, and GetZelInfo still reports its
//   (plain) address. Any other memory type is a plain address. Images made by the library get
//   memory type 15.
//
// Rows and runs
//   y is the picture row, 0 at the top. A run x0..x1 (both included) is packed from the first
//   bit of the caller's buffer: 1-bit pixels most significant bit first, 4-bit pixels high
//   nibble first, wider pixels in their stored byte order; a packed run read from the store has
//   the bits of its last byte past the last pixel cleared. GetHorLine(y, row) writes
//   GetLineBytes() bytes; PutHorLine(y, row) reads the row's pixel bytes, GetHorLineSize(0,
//   width - 1), and leaves the row padding as it is. Results: nonzero on success.
//   Refusals: a pixel, row or run outside the image, or a run with x1 < x0, is refused with 0
//   and no memory is touched, neither the image's nor the caller's buffer (GetPixel and
//   GetPixelBGR return 0), with two exceptions:
//   - Repetition (EnableRepeat(1)): the reads GetPixel, GetPixelBGR, the run form of GetHorLine,
//     GetGrayHorLine and Get24bitHorLine wrap x modulo the width and y modulo the height, so a
//     run may start left of the image and be longer than a row. Writes, GetRevHorLine and the
//     whole-row forms never wrap. The setting belongs to the object and survives DeleteImage.
//   - GetGrayHorLine with repetition off, for a run partly or wholly outside the image, writes
//     0 for every pixel outside and the real gray for every pixel inside, and returns 0.
//
// Conversions
//   Gray: palette colours (type 0's two entries included) and colour pixels give
//   (299 R + 587 G + 114 B + 500) / 1000; 16-bit samples give their high byte (48-bit colour:
//   the weighted sum of the high bytes).
//   B, G, R out of a pixel: palette types the entry's colour; gray the level three times; 5-bit
//   and 6-bit channels widened by repeating their top bits (31 gives 255, 63 gives 255); 16-bit
//   samples their high byte.
//   BGR bytes into 16-bit samples: byte x 257. Into a palette type: the nearest palette entry
//   (least squared distance, the first on a tie). Into type 0 without a usable palette (both
//   entries the same colour): 1 when the gray is at least 128. Into 5-5-5/5-6-5: the top bits
//   of each channel (bit 15 of 5-5-5 cleared). Into gray: the gray above (16-bit: x 257). Into
//   32-bit: the unused byte 0, alpha 255. A gray byte goes in as B = G = R = gray, except that
//   the gray types take it as their level (16-bit: x 257).
//   Working rows of six bytes a pixel (Get24bitHorLine, Put24bitHorLine and GetRescaleLine for
//   images of more than 24 bits a pixel, types 7, 8 and 10): bytes 0, 1, 2 are B, G, R (the high
//   byte of 16-bit samples); bytes 3, 4, 5 are, for 48-bit pixels, the low bytes of B, G, R; for
//   type 10, alpha, 0, 0; for type 7, its unused byte, 0, 0. A pixel written from six bytes
//   rebuilds each 16-bit sample as high << 8 | low, and the fourth byte of types 7 and 10 from
//   byte 3. Images of at most 24 bits use three bytes a pixel (B, G, R).
//
// Pixel values (GetPixel, SetPixel, Clear)
//   The stored value: palette index for 1-, 4- and 8-bit palette images, gray level (8 or 16
//   bits), the packed 16-bit word for 15- and 16-bit colour, B | G << 8 | R << 16 for 24-bit,
//   the little-endian 32-bit word for 32-bit, and B | G << 16 | R << 32 (each sample as its
//   value, not its stored bytes) for 48-bit. GetPixel returns the low 32 bits of that value.
//   The 15-bit word keeps bit 15 as stored. GetPixelBGR gives blue in bits 0-7, green in 8-15
//   and red in 16-23 for every type. SetPixel and Clear drop the bits beyond the pixel's.
//
// Header (GetBIH) of a created image: biSize 40, biWidth/biHeight the size (biHeight positive:
//   bottom row first), biPlanes 1, biBitCount the bits a pixel takes in a row, which is 16 for
//   type 4 (GetBitCount gives 15) and GetBitCount for every other type, biCompression BI_RGB,
//   biSizeImage GetLineBytes() x height (0 above 32 bits), the resolutions, biClrUsed the palette
//   entries held (0 without a palette), biClrImportant 0. The palette area after the header has
//   room for the type's maximum (2, 16 or 256 entries) whatever biClrUsed says, so
//   GetZelOffset() is 40 + 4 x that maximum. The block's copy of the header is refreshed by
//   GetZelInfo; the live one is the object's own.
//
// Threads: one PRuda may be used by one thread at a time; distinct images are independent.
#ifndef RUDA_RUDA_H
#define RUDA_RUDA_H

#include <cstddef>
#include <cstdint>

#include "ruda/platform.h"

// What GetZelInfo reports. memory is pointer-sized so that a 64-bit build can hold an address;
// it is the third field, after two 32-bit fields.
struct tagZelInfo {
    DWORD size;     // sizeof(tagZelInfo), set by GetZelInfo
    DWORD memType;  // the image's memory type
    void* memory;   // memory type 1: the HGLOBAL handle; otherwise the block's address
};

class PRuda;

namespace ruda {

struct Image;        // the store's private state
struct ImageAccess;  // how the store's calls below reach it

// ---- Image and memory types ------------------------------------------------------------------
// The image types of the table above (GetImageType, the first argument of CreateImage).
enum ImageType : int {
    kBilevel = 0,   // 1 bit, 2-entry palette
    kBgr24 = 1,     // bytes B, G, R
    kPalette4 = 2,  // 4-bit palette index
    kPalette8 = 3,  // 8-bit palette index
    kRgb555 = 4,    // 15 bits in a 16-bit word
    kGray8 = 5,     // 8-bit gray
    kRgb565 = 6,    // 16-bit word
    kBgrx32 = 7,    // bytes B, G, R, unused
    kBgr48 = 8,     // 16-bit samples B, G, R
    kGray16 = 9,    // one 16-bit sample
    kBgra32 = 10,   // bytes B, G, R, A
};
constexpr int kImageTypeCount = 11;

// Memory types (GetMemType, the eighth argument of CreateImage).
enum MemoryType : int {
    kMemMovable = 1,         // a movable global block, locked with GlobalLock to address it
    kMemNoDirectAccess = 8,  // rows only through the store: the operations refuse to address it
    kMemDefault = 15,        // a plain heap block, as the library makes its images
};

// ---- Format query --------------------------------------------------------------------------
// What a type's pixels are, for the store, the operations and hosts alike: nothing outside the
// store works these facts out for itself.
struct FormatInfo {
    int type;
    int bitCount;       // GetBitCount: 15 for kRgb555
    int storedBits;     // bits a pixel takes in a row (and biBitCount): 16 for kRgb555
    int bytesPerPixel;  // bytes a stored pixel, 0 for the packed 1- and 4-bit types
    int paletteMax;     // 2, 16 or 256 entries; 0 for types without a palette
    // Values may be mixed: every stored byte (or 16-bit sample) is a channel that a weighted
    // mean of neighbouring pixels may combine. False for palette indices, packed 5-5-5 and
    // 5-6-5 words, and 32-bit colour with an unused byte.
    bool mixable;
    // Bytes a pixel in the working rows of this type: WorkingPixelBytes(bitCount).
    int workBytes;
    // Bytes a pixel of Get24bitHorLine and Put24bitHorLine: 3, or 6 above 24 bits.
    int colourBytes;
    // What the type is called where a person reads it: "8-bit palette index", "24-bit colour".
    const char* name;
};

// The format of a type, or null outside 0..10. The pointer stays valid for the process.
RUDA_API const FormatInfo* QueryFormat(int type);

// Bytes a pixel in the working rows of GetRescaleLine (and of the rescaler) for a destination of
// bitCount bits: 1 (gray) up to 8 bits, 3 (B, G, R) up to 24, 6 (the six-byte form) above.
constexpr int WorkingPixelBytes(int bitCount) {
    return bitCount <= 8 ? 1 : bitCount <= 24 ? 3 : 6;
}

// The stored value (as SetPixel and Clear take it) of the colour B, G, R in an image of a type
// without a palette, by the conversions above; 0 for palette types and types outside 0..10.
RUDA_API uint64_t PixelValueFromBgr(int type, int blue, int green, int red);

// Whether image blocks of 2 MiB and more ask the system for transparent huge pages (on by
// default where the system has them; VIVI_HUGE_PAGES=0 in the environment at the first image
// turns it off). Fewer, larger pages make a large image's first writes much cheaper; a host
// that keeps many large images around and minds their resident size may turn it off. Images
// already made keep their pages. Safe from any thread.
RUDA_API void SetHugePages(bool enabled);
RUDA_API bool HugePagesEnabled();

// ---- Freed blocks kept for the next image -----------------------------------------------------
// The blocks of large images (2 MiB and more) may be kept when the images are freed, up to four
// of them and this many bytes in all, and handed out again for the next image whose block has
// the same size: a host that works through images of one size then has no new pages faulted in
// and cleared by the system for each, which on a large image costs more than a simple operation
// on it. New pixels are still zero (CreateImage) unless CreateImageToFill asks otherwise. The
// default is 0, none kept, so that a freed image's memory goes back to the system at once (the
// Python module keeps 256 MiB). A smaller limit lets go of the oldest kept blocks at once.
// Safe from any thread.
RUDA_API void SetBlockKeep(size_t bytes);
RUDA_API size_t BlockKeep();

// ---- Processor-specific kernels ------------------------------------------------------------
// The limit on the processor-specific kernels that the store's row calls and libvivi's
// operations may use: 0 the portable kernels only, 1 up to SSE2, 2 up to AVX2 (a path the
// processor lacks is never used, whatever the limit). One setting for the process, kept here
// because both libraries read it; hosts change it through libvivi's ViviSetCpuPath
// (vivi_settings.h). The environment variable VIVI_CPU ("plain", "sse2" or "avx2"; anything else
// sets no limit) gives the initial value, read once, at the first use. Atomic: it may be read
// and set from any thread at any time; a call that has started keeps the path it started with.
RUDA_API int CpuPathLimit();
// Sets the limit, clamped to 0 .. 2.
RUDA_API void SetCpuPathLimit(int limit);

// ---- Images about to be filled ----------------------------------------------------------------
// CreateImage (with its reserved arguments 0) for a caller that writes every pixel of the new
// image before anything reads one, such as a copy in from another library's buffer: the pixel
// bytes are not cleared first. They hold whatever the memory held, zero or the bytes of an
// image this process freed; the row padding is zero. Images of fewer than 8 bits a pixel are
// cleared whole, as their last byte in a row mixes pixels and padding.
RUDA_API int CreateImageToFill(PRuda* image, int type, int width, int height, int paletteColours,
                               const RGBQUAD* palette, int dpmX, int dpmY, int memType);

// ---- Row views ----------------------------------------------------------------------------
// Makes view an image of the picture rows y0 .. y1 - 1 of parent that shares the parent's pixels,
// the way a band of a larger picture is handed to an operation without copying it: the same type,
// width, palette and resolution, its rows at the parent's addresses (GetZelInfo reports the
// parent's block, GetZelOffset the offset of the view's first stored row in it). Whatever works
// on the view reads and writes those rows of the parent and nothing else: the header and palette
// at the block's start stay the parent's, and a palette change on the view stays the view's own.
// A view of a view shares the same block. The view is valid while the parent keeps that block:
// deleting, re-creating or replacing the parent (an operation that makes it afresh included)
// leaves the view's rows dangling. Emptying or re-creating the view leaves the parent alone. A
// view and its parent are one image for threads: one thread at a time on either. Refused with
// 0, the view left as it was, when view is null or parent itself, parent is null or empty or a
// movable block (memory type 1), the rows are not 0 <= y0 < y1 <= height, or the offset of the
// view's rows does not fit GetZelOffset's DWORD.
RUDA_API int ViewRows(PRuda* view, const PRuda* parent, int y0, int y1);

}  // namespace ruda

class RUDA_API PRuda {
  public:
    PRuda();
    ~PRuda();
    PRuda(const PRuda&) = delete;
    PRuda& operator=(const PRuda&) = delete;

    // ---- Description -----------------------------------------------------------------
    // An empty image (new, deleted, or after a failed first creation) reports 0 for every
    // number below, -1 as its type, and null for GetBIH.
    int IsEmpty() const;  // nonzero: no pixels
    int GetImageType() const;
    int GetImageWidth() const;
    int GetImageHeight() const;
    int GetBitCount() const;
    int GetLineBytes() const;  // bytes per stored row, a multiple of 4
    int GetDpmX() const;       // pixels per metre
    int GetDpmY() const;
    int GetMemType() const;
    int GetPaletteSize() const;  // palette entries held (0 for types without a palette)
    // The live header: biWidth, biHeight, biBitCount, biClrUsed and both resolution fields are
    // the image's own; writing the resolution fields changes the image's resolution. Null when
    // the image is empty.
    BITMAPINFOHEADER* GetBIH();
    const BITMAPINFOHEADER* GetBIH() const;
    int GetZelInfo(tagZelInfo* info) const;  // 0 when empty or info is null
    DWORD GetZelOffset() const;              // first stored row, from the block's start
    // Bytes of a run x0..x1 in the stored format (packed for 1 and 4 bits), 0 for x1 < x0.
    int GetHorLineSize(int x0, int x1) const;

    // ---- Life ------------------------------------------------------------------------
    // type 0..10, width and height >= 1; pixels start as 0. For palette types paletteColours
    // (0..the type's maximum) entries are taken from palette when it is given, or set to a gray
    // ramp from black to white (type 0: black and white); 0 means the type's maximum, with the
    // default ramp, and palette is then not read. Types without a palette ignore both. memType
    // is kept as given (1: a movable global block; anything else: a plain heap block). Fails
    // with 0, leaving the image as it was, on any bad argument, on a size whose row length
    // exceeds an int or whose block exceeds the address space, or when the block cannot be
    // had (never a short block). reserved1 and reserved2 are reserved and must be 0. On success any
    // previous image is replaced.
    int CreateImage(int type, int width, int height, int paletteColours, const RGBQUAD* palette,
                    int dpmX, int dpmY, int memType, int reserved1, int reserved2);
    int DeleteImage(int release);  // empties the image; harmless when empty
    // A copy of source (type, size, palette, resolution, pixels) with the given memory type;
    // source may be this image. 0, leaving this image as it was, for a null or empty source,
    // nonzero reserved arguments or a failed allocation. The repetition setting is not copied.
    int GenerateImage(const PRuda* source, int memType, int reserved1, int reserved2);
    int CopyImage(const PRuda* source);  // GenerateImage(source, source memory type, 0, 0)

    // ---- Palette ---------------------------------------------------------------------
    // A new handle holding the palette entries held (caller deletes it with DeleteObject), or
    // null for types without a palette (type 5 included), an empty image or a non-null
    // reserved argument.
    HPALETTE GetPalette(const void* reserved) const;
    // Copies the handle's entries into the palette from entry 0 and returns the number copied
    // (0 for types without a palette). flag 1: up to the type's maximum, and the entries held
    // (biClrUsed) become that number; any other flag: at most the entries already held.
    int SetPalette(HPALETTE palette, int flag);
    int InversePalette();  // palette types: every colour inverted, nonzero; others 0
    int GetPaletteColours(RGBQUAD* out, int count) const;  // entries copied
    // count entries (1..the type's maximum) become the palette; returns count, or 0.
    int SetPaletteColours(const RGBQUAD* in, int count);

    // ---- Pixels ----------------------------------------------------------------------
    // Pixel values as the header says; a pixel outside the image reads as 0 and is not written
    // (with repetition on, reads wrap). reserved is not used.
    int Clear(uint64_t value);  // every pixel set to the stored value given
    uint32_t GetPixel(int x, int y, void* reserved) const;
    int SetPixel(int x, int y, uint64_t value);
    uint32_t GetPixelBGR(int x, int y) const;

    // ---- Rows and runs ---------------------------------------------------------------
    int GetHorLine(int y, void* row) const;
    int GetHorLine(int x0, int x1, int y, void* row) const;
    int PutHorLine(int y, const void* row);
    int PutHorLine(int x0, int x1, int y, const void* row);
    // Pixels x0..x1 of row y, pixel x1 first, packed like a run; work holds at least
    // GetLineBytes() bytes (this store needs no working space and accepts null).
    int GetRevHorLine(int x0, int x1, int y, void* row, void* work) const;
    // Column x, rows y0..y1: pixel j of the packed buffer goes to row y0 + j.
    int PutVerLine(int x, int y0, int y1, const void* column);

    // One gray byte a pixel. reserved is not used. Outside the image: see the header.
    int GetGrayHorLine(int x0, int x1, int y, uint8_t* gray, void* reserved) const;
    int PutGrayHorLine(int x0, int x1, int y, const uint8_t* gray);
    // B, G, R bytes (three a pixel; six for images of more than 24 bits, see the header).
    int Get24bitHorLine(int x0, int x1, int y, uint8_t* bgr) const;
    int Put24bitHorLine(int x0, int x1, int y, const uint8_t* bgr);

    // ---- Rescaling -------------------------------------------------------------------
    // Source row y in the working form of a destination of dstBitCount bits: 1 byte a pixel
    // (gray) up to 8 bits, 3 (B, G, R) up to 24 bits, 6 above (see the header). With tables,
    // resampled along the row to dstWidth pixels by the resampling tables' reading rules
    // (all-zero tables: the row at its own width); with null tables, dstWidth pixels in the
    // destination's stored row format, by nearest columns. 16-bit samples (types 8 and 9) are
    // resampled whole and divided rounding up, the bytes of other types truncated, so that
    // after the rows are divided as well each sample stays within one 8-bit step of the true
    // weighted mean. Returns 0 on failure.
    int GetRescaleLine(int dstWidth, int y, uint8_t* row, const int32_t* step,
                       const int32_t* firstWeight, const int32_t* secondWeight,
                       int dstBitCount) const;

    // ---- Rectangles and masks --------------------------------------------------------
    // The rectangle rect of source (null: the whole source) into this image at point
    // (null: 0, 0), clipped to both images. Images must have the same bit count. reserved is
    // not read (pass 0).
    int CopyRect(const PRuda* source, const POINT* point, const RECT* rect, int reserved);
    // Pixels x0..x1 of row y mixed with the run pixels (in this image's format) by mask bytes:
    // (source x m + destination x (255 - m)) / 255 rounded, per channel, for colour and gray
    // types; palette and bilevel types take the source pixel where m >= 128.
    int MixHorLineWithGrayMask(int x0, int x1, int y, const void* pixels, const uint8_t* mask);
    // With repetition on, the reads listed in the header wrap around instead of being refused.
    int IsEnableRepeat() const;
    void EnableRepeat(int enable);

  private:
    friend struct ruda::ImageAccess;  // the store's own calls in namespace ruda
    ruda::Image* image_;
};

// A block of working memory that belongs to the object: released by FreeMemory, by a new
// AllocMemory and by the destructor.
class RUDA_API PMem {
  public:
    PMem();
    ~PMem();
    PMem(const PMem&) = delete;
    PMem& operator=(const PMem&) = delete;

    // flags as GlobalAlloc's: GMEM_ZEROINIT (0x40) zero-fills; 0x42 is movable and zero-filled.
    // Returns the block's address, or null when it cannot be had (bytes of 0 included).
    void* AllocMemory(size_t bytes, unsigned flags);
    void* GetMemory() const;
    size_t GetSize() const;
    void FreeMemory();

  private:
    HGLOBAL handle_;
    void* address_;
    size_t size_;
};

#endif  // RUDA_RUDA_H

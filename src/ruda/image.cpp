// PRuda: life of an image (creation, copies, deletion), its description, its block and its
// palette. Rows and pixels are in rows.cpp; the formats in formats.cpp.
//
// Header fields of a created image: biSize 40, biWidth and biHeight the size (positive: rows are
// stored bottom row first), biPlanes 1, biBitCount the bits a pixel takes in a row (16 for the
// 15-bit type 4, whose GetBitCount is 15; the others equal GetBitCount), biCompression BI_RGB,
// biSizeImage lineBytes x height (0 when that exceeds 32 bits), the two resolutions as given,
// biClrUsed the palette entries held (0 for types without a palette), biClrImportant 0.
//
// Palettes: types 0, 2 and 3 hold 1 to 2, 16 or 256 entries. CreateImage with 0 palette colours
// gives the type's full default palette: black and white for type 0, a gray ramp from black to
// white for types 2 and 3; with n colours and no palette, a ramp of n entries.
//
// New pixels are 0. A failed CreateImage or GenerateImage leaves the image as it was.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/fault_injection.h"
#include "ruda/image.h"

namespace ruda {
namespace {

constexpr size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the block starts with the 40-byte header");
static_assert(sizeof(RGBQUAD) == 4, "palette slots are 4 bytes");

void DefaultPalette(Palette& palette, int count) {
    std::memset(palette.entries, 0, sizeof palette.entries);
    palette.count = count;
    for (int i = 0; i < count; ++i) {
        const int level = count > 1 ? i * 255 / (count - 1) : 0;
        const BYTE v = static_cast<BYTE>(level);
        palette.entries[i] = RGBQUAD{v, v, v, 0};
    }
    palette.Refresh();
}

// Makes a fresh image in out (which must be empty). False when an argument is bad, a size
// overflows, or the block cannot be had; out then stays empty. Without zeroed the pixel bytes
// of a type of 8 bits and more are left as the block holds them, the row padding cleared.
bool Allocate(Image& out, const Format& format, int width, int height, int paletteColours,
              const RGBQUAD* colours, int dpmX, int dpmY, int memType, bool zeroed = true) {
    if (width < 1 || height < 1 || paletteColours < 0) return false;
    if (format.paletteMax && paletteColours > format.paletteMax) return false;

    // All in 64 bits: width x 48 bits cannot overflow, and neither can lineBytes x height
    // (each below 2^31), so every test below sees the true value.
    const uint64_t rowBits =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(format.storedBits);
    const uint64_t lineBytes = (rowBits + 31) / 32 * 4;
    if (lineBytes > static_cast<uint64_t>(INT_MAX)) return false;
    const uint64_t rowOffset = kHeaderBytes + 4u * static_cast<uint64_t>(format.paletteMax);
    const uint64_t total = rowOffset + lineBytes * static_cast<uint64_t>(height);
    if (total > static_cast<uint64_t>(PTRDIFF_MAX) || total > static_cast<uint64_t>(SIZE_MAX))
        return false;

    HGLOBAL handle = nullptr;
    uint8_t* block = nullptr;
    bool mapped = false;
    if (memType == kMemMovable) {
        handle = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
        if (!handle) return false;
    } else {
        if (!CountAllocation()) return false;
        if (format.storedBits < 8) zeroed = true;
        block = AllocateBlock(static_cast<size_t>(total), zeroed, &mapped);
        if (!block) return false;
        if (!zeroed) {
            const size_t pixelBytes = static_cast<size_t>(rowBits / 8);
            const size_t padding = static_cast<size_t>(lineBytes) - pixelBytes;
            for (uint64_t y = 0; padding && y < static_cast<uint64_t>(height); ++y)
                std::memset(block + rowOffset + y * lineBytes + pixelBytes, 0, padding);
        }
    }

    out.format = &format;
    out.width = width;
    out.height = height;
    out.lineBytes = static_cast<int>(lineBytes);
    out.memType = memType;
    out.handle = handle;
    out.block = block;
    out.blockBytes = static_cast<size_t>(total);
    out.blockMapped = mapped;
    out.rowOffset = static_cast<size_t>(rowOffset);

    if (format.paletteMax) {
        const int count = paletteColours ? paletteColours : format.paletteMax;
        if (colours && paletteColours) {
            std::memset(out.palette.entries, 0, sizeof out.palette.entries);
            std::memcpy(out.palette.entries, colours, sizeof(RGBQUAD) * count);
            out.palette.count = count;
            out.palette.Refresh();
        } else {  // a ramp; for type 0's two entries, black and white
            DefaultPalette(out.palette, count);
        }
    } else {
        std::memset(out.palette.entries, 0, sizeof out.palette.entries);
        out.palette.count = 0;
        out.palette.Refresh();
    }

    BITMAPINFOHEADER& h = out.header;
    h = BITMAPINFOHEADER{};
    h.biSize = static_cast<DWORD>(kHeaderBytes);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(format.storedBits);
    h.biCompression = BI_RGB;
    const uint64_t imageBytes = lineBytes * static_cast<uint64_t>(height);
    h.biSizeImage = imageBytes > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(imageBytes);
    h.biXPelsPerMeter = dpmX;
    h.biYPelsPerMeter = dpmY;
    h.biClrUsed = static_cast<DWORD>(out.palette.count);
    h.biClrImportant = 0;

    BlockAccess access(out);
    std::memcpy(access.base(), &h, kHeaderBytes);
    out.WritePaletteThrough();
    return true;
}

// Moves the pixels and description of from into to (whose own block is released first); the
// repetition flag of to stays.
void Replace(Image& to, Image& from) {
    const bool repeat = to.repeat;
    to.Release();
    to = from;
    to.repeat = repeat;
    from.handle = nullptr;
    from.block = nullptr;
    from.format = nullptr;
}

}  // namespace

void Image::Release() {
    if (handle) GlobalFree(handle);
    if (block && !borrowed) FreeBlock(block, blockBytes, blockMapped);
    const bool keep = repeat;
    *this = Image();
    repeat = keep;
}

void Image::WritePaletteThrough() {
    if (!format) return;
    header.biClrUsed = static_cast<DWORD>(palette.count);
    if (!format->paletteMax || borrowed) return;
    BlockAccess access(*this);
    if (!access.base()) return;
    std::memcpy(access.base() + kHeaderBytes, palette.entries,
                sizeof(RGBQUAD) * static_cast<size_t>(format->paletteMax));
    reinterpret_cast<BITMAPINFOHEADER*>(access.base())->biClrUsed = header.biClrUsed;
}

}  // namespace ruda

using ruda::Image;

namespace {

// The object's own state. A constructor can report running out of memory only by throwing, as
// new does; the fault-injection hook fails it the same way.
ruda::Image* NewImageState() {
    if (!ruda::CountAllocation()) throw std::bad_alloc();
    return new Image;
}

}  // namespace

PRuda::PRuda() : image_(NewImageState()) {}

PRuda::~PRuda() {
    image_->Release();
    delete image_;
}

// ---- Description ---------------------------------------------------------------------------

int PRuda::IsEmpty() const {
    return image_->empty() ? 1 : 0;
}
int PRuda::GetImageType() const {
    return image_->empty() ? -1 : image_->format->type;
}
int PRuda::GetImageWidth() const {
    return image_->width;
}
int PRuda::GetImageHeight() const {
    return image_->height;
}
int PRuda::GetBitCount() const {
    return image_->empty() ? 0 : image_->format->bitCount;
}
int PRuda::GetLineBytes() const {
    return image_->lineBytes;
}
int PRuda::GetDpmX() const {
    return image_->header.biXPelsPerMeter;
}
int PRuda::GetDpmY() const {
    return image_->header.biYPelsPerMeter;
}
int PRuda::GetMemType() const {
    return image_->memType;
}
int PRuda::GetPaletteSize() const {
    return image_->palette.count;
}

BITMAPINFOHEADER* PRuda::GetBIH() {
    return image_->empty() ? nullptr : &image_->header;
}
const BITMAPINFOHEADER* PRuda::GetBIH() const {
    return image_->empty() ? nullptr : &image_->header;
}

int PRuda::GetZelInfo(tagZelInfo* info) const {
    if (!info || image_->empty()) return 0;
    {
        // Bring the block's copy of the header up to date (the live one may have been written).
        ruda::BlockAccess access(*image_);
        // Written only when it differs, so that readers of an unchanged image write nothing; a
        // view's block holds its parent's header.
        if (access.base() && !image_->borrowed &&
            std::memcmp(access.base(), &image_->header, sizeof(BITMAPINFOHEADER)) != 0)
            std::memcpy(access.base(), &image_->header, sizeof(BITMAPINFOHEADER));
    }
    info->size = sizeof(tagZelInfo);
    info->memType = static_cast<DWORD>(image_->memType);
    info->memory = image_->handle ? image_->handle : static_cast<void*>(image_->block);
    return 1;
}

DWORD PRuda::GetZelOffset() const {
    return static_cast<DWORD>(image_->rowOffset);
}

int PRuda::GetHorLineSize(int x0, int x1) const {
    if (image_->empty() || x1 < x0) return 0;
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(x1) - x0 + 1);
    const uint64_t bytes = (n * static_cast<uint64_t>(image_->format->storedBits) + 7) / 8;
    return bytes > static_cast<uint64_t>(INT_MAX) ? 0 : static_cast<int>(bytes);
}

// ---- Life ------------------------------------------------------------------------------------

int PRuda::CreateImage(int type, int width, int height, int paletteColours, const RGBQUAD* palette,
                       int dpmX, int dpmY, int memType, int reserved1, int reserved2) {
    const ruda::Format* format = ruda::FindFormat(type);
    if (!format || reserved1 != 0 || reserved2 != 0) return 0;
    Image fresh;
    if (!ruda::Allocate(fresh, *format, width, height, paletteColours, palette, dpmX, dpmY,
                        memType))
        return 0;
    ruda::Replace(*image_, fresh);
    return 1;
}

int PRuda::DeleteImage(int /*release*/) {
    image_->Release();
    return 1;
}

int PRuda::GenerateImage(const PRuda* source, int memType, int reserved1, int reserved2) {
    if (!source || source->image_->empty() || reserved1 != 0 || reserved2 != 0) return 0;
    const Image& s = *source->image_;
    Image fresh;
    if (!ruda::Allocate(fresh, *s.format, s.width, s.height, s.palette.count, s.palette.entries,
                        s.header.biXPelsPerMeter, s.header.biYPelsPerMeter, memType))
        return 0;
    {
        ruda::BlockAccess from(s);
        ruda::BlockAccess to(fresh);
        std::memcpy(to.base() + fresh.rowOffset, from.base() + s.rowOffset,
                    static_cast<size_t>(s.lineBytes) * static_cast<size_t>(s.height));
    }
    ruda::Replace(*image_, fresh);  // source may be this very image: it is read before this
    return 1;
}

int PRuda::CopyImage(const PRuda* source) {
    if (!source) return 0;
    return GenerateImage(source, source->GetMemType(), 0, 0);
}

int ruda::CreateImageToFill(PRuda* image, int type, int width, int height, int paletteColours,
                            const RGBQUAD* palette, int dpmX, int dpmY, int memType) {
    const ruda::Format* format = ruda::FindFormat(type);
    if (!image || !format) return 0;
    Image fresh;
    if (!ruda::Allocate(fresh, *format, width, height, paletteColours, palette, dpmX, dpmY, memType,
                        false))
        return 0;
    ruda::Replace(ruda::ImageAccess::Of(*image), fresh);
    return 1;
}

// ---- Row views -------------------------------------------------------------------------------

int ruda::ViewRows(PRuda* view, const PRuda* parent, int y0, int y1) {
    if (!view || !parent || view == parent) return 0;
    const Image& p = ruda::ImageAccess::Of(*parent);
    if (p.empty() || p.handle || y0 < 0 || y0 >= y1 || y1 > p.height) return 0;
    // The view's bottom picture row y1 - 1 is the parent's stored row height - y1.
    const uint64_t offset =
        p.rowOffset + static_cast<uint64_t>(p.height - y1) * static_cast<uint64_t>(p.lineBytes);
    if (offset > 0xFFFFFFFFu) return 0;
    Image band = p;
    band.height = y1 - y0;
    band.rowOffset = static_cast<size_t>(offset);
    band.blockBytes = static_cast<size_t>(offset) +
                      static_cast<size_t>(band.height) * static_cast<size_t>(p.lineBytes);
    band.borrowed = true;
    band.header.biHeight = band.height;
    const uint64_t imageBytes =
        static_cast<uint64_t>(p.lineBytes) * static_cast<uint64_t>(band.height);
    band.header.biSizeImage = imageBytes > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(imageBytes);
    ruda::Replace(ruda::ImageAccess::Of(*view), band);
    return 1;
}

// ---- Palette -------------------------------------------------------------------------------

HPALETTE PRuda::GetPalette(const void* reserved) const {
    const Image& im = *image_;
    if (reserved || im.empty() || !im.format->paletteMax || im.palette.count < 1) return nullptr;
    const int count = im.palette.count;
    const size_t bytes = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(count);
    if (!ruda::CountAllocation()) return nullptr;
    LOGPALETTE* log = static_cast<LOGPALETTE*>(std::calloc(bytes, 1));
    if (!log) return nullptr;
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(count);
    for (int i = 0; i < count; ++i) {
        const RGBQUAD& e = im.palette.entries[i];
        log->palPalEntry[i] = PALETTEENTRY{e.rgbRed, e.rgbGreen, e.rgbBlue, 0};
    }
    HPALETTE handle = CreatePalette(log);
    std::free(log);
    return handle;
}

int PRuda::SetPalette(HPALETTE palette, int flag) {
    Image& im = *image_;
    if (!palette || im.empty() || !im.format->paletteMax) return 0;
    const UINT size = GetPaletteEntries(palette, 0, 0, nullptr);
    if (size == 0) return 0;
    PALETTEENTRY entries[256];
    int copied = static_cast<int>(size < static_cast<UINT>(im.format->paletteMax)
                                      ? size
                                      : static_cast<UINT>(im.format->paletteMax));
    if (flag != 1 && copied > im.palette.count) copied = im.palette.count;
    copied = static_cast<int>(GetPaletteEntries(palette, 0, static_cast<UINT>(copied), entries));
    if (copied < 1) return 0;
    for (int i = 0; i < copied; ++i)
        im.palette.entries[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    if (flag == 1) {
        for (int i = copied; i < 256; ++i)
            im.palette.entries[i] = RGBQUAD{0, 0, 0, 0};
        im.palette.count = copied;
    }
    im.palette.Refresh();
    im.WritePaletteThrough();
    return copied;
}

int PRuda::InversePalette() {
    Image& im = *image_;
    if (im.empty() || !im.format->paletteMax) return 0;
    for (int i = 0; i < im.palette.count; ++i) {
        RGBQUAD& e = im.palette.entries[i];
        e.rgbBlue = static_cast<BYTE>(255 - e.rgbBlue);
        e.rgbGreen = static_cast<BYTE>(255 - e.rgbGreen);
        e.rgbRed = static_cast<BYTE>(255 - e.rgbRed);
    }
    im.palette.Refresh();
    im.WritePaletteThrough();
    return 1;
}

int PRuda::GetPaletteColours(RGBQUAD* out, int count) const {
    if (!out || count <= 0) return 0;
    const int n = count < image_->palette.count ? count : image_->palette.count;
    std::memcpy(out, image_->palette.entries, sizeof(RGBQUAD) * static_cast<size_t>(n));
    return n;
}

int PRuda::SetPaletteColours(const RGBQUAD* in, int count) {
    Image& im = *image_;
    if (!in || im.empty() || count < 1 || count > im.format->paletteMax) return 0;
    std::memset(im.palette.entries, 0, sizeof im.palette.entries);
    std::memcpy(im.palette.entries, in, sizeof(RGBQUAD) * static_cast<size_t>(count));
    im.palette.count = count;
    im.palette.Refresh();
    im.WritePaletteThrough();
    return count;
}

// ---- Repetition ------------------------------------------------------------------------------

int PRuda::IsEnableRepeat() const {
    return image_->repeat ? 1 : 0;
}
void PRuda::EnableRepeat(int enable) {
    image_->repeat = enable != 0;
}

// ---- PMem ------------------------------------------------------------------------------------

PMem::PMem() : handle_(nullptr), address_(nullptr), size_(0) {}
PMem::~PMem() {
    FreeMemory();
}

void* PMem::AllocMemory(size_t bytes, unsigned flags) {
    FreeMemory();
    if (bytes == 0) return nullptr;
    HGLOBAL handle = GlobalAlloc(flags, bytes);
    if (!handle) return nullptr;
    // A movable block stays locked for as long as this object holds it.
    void* address = (flags & GMEM_MOVEABLE) ? GlobalLock(handle) : static_cast<void*>(handle);
    if (!address) {
        GlobalFree(handle);
        return nullptr;
    }
    handle_ = handle;
    address_ = address;
    size_ = bytes;
    return address_;
}

void* PMem::GetMemory() const {
    return address_;
}
size_t PMem::GetSize() const {
    return size_;
}

void PMem::FreeMemory() {
    if (handle_) {
        if (address_ != handle_) GlobalUnlock(handle_);
        GlobalFree(handle_);
    }
    handle_ = nullptr;
    address_ = nullptr;
    size_ = 0;
}

// librudaio: image files in and out of the ruda store (BMP, PNG, JPEG, TIFF, WebP).
//
// Load reads a file, a block of memory or any Reader as it decodes (the format is sniffed from
// the first bytes), checks every declared size against LoadOptions::limit before it allocates,
// applies the EXIF orientation unless told not to, and hands back the image with the ICC
// profile, EXIF and XMP the file carried. Save writes an image in the format its path's
// extension (or SaveOptions::format) names, carrying the metadata given; a path is written
// through a temporary file in its folder, renamed into place only when everything was written.
// Every type goes into every format: where a format has no form for the type (JPEG and alpha,
// 16-bit samples or a palette) the image is converted on the way out, row by row.
//
// Nothing is thrown: every call reports its outcome in a Status (code and a one-line message,
// the one the vivi tool prints). A load by path names the file in its messages; the others do
// not. Progress reports rows done of rows in all, on the calling thread; returning false stops
// the call with Code::kCancelled.
#ifndef RUDA_IO_H
#define RUDA_IO_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ruda/ruda.h"

#if defined(_WIN32)
#ifdef RUDA_IO_BUILDING
#define RUDA_IO_API __declspec(dllexport)
#else
#define RUDA_IO_API __declspec(dllimport)
#endif
#else
#define RUDA_IO_API __attribute__((visibility("default")))
#endif

namespace ruda::io {

enum class Format { kBmp, kPng, kJpeg, kTiff, kWebp };

enum class Code {
    kOk,
    kOpen,           // the file cannot be opened (missing, a folder, no permission)
    kRead,           // reading failed
    kUnknownFormat,  // neither the contents nor the name say which format
    kMalformed,      // the file breaks its format's rules (or ends early)
    kUnsupported,    // a valid file of a kind this library does not read or write
    kLimit,          // the image (and its decoder's buffers) would pass LoadOptions::limit
    kCancelled,      // the progress callback said stop
    kWrite,          // writing failed (full disk, closed pipe, a Writer that said no)
    kArgument,       // the call itself is wrong (an empty image, no format for a path)
};

struct Status {
    Code code = Code::kOk;
    std::string message;  // empty when ok
    bool ok() const { return code == Code::kOk; }
    explicit operator bool() const { return ok(); }
};

// What a file carries besides its pixels, as bytes.
struct Metadata {
    std::vector<uint8_t> icc;   // an ICC profile
    std::vector<uint8_t> exif;  // EXIF from its TIFF header on ("II*\0" or "MM\0*")
    std::vector<uint8_t> xmp;   // an XMP packet (UTF-8 XML)
    bool empty() const { return icc.empty() && exif.empty() && xmp.empty(); }
};

// Rows done of the rows in all, as reading or writing goes; false stops the call.
using Progress = std::function<bool(int64_t done, int64_t total)>;

// Where Load gets bytes. Read fills up to size bytes and returns how many (0 at the end), or
// -1 on failure, with the reason in error. Size is the whole length when known (a regular
// file), -1 otherwise. ReadAt reads at an offset without moving Read's position, where the
// reader can (a file, memory): TIFF needs it, and reads a reader without it whole (within the
// limit); -1 where it cannot.
class RUDA_IO_API Reader {
  public:
    virtual ~Reader();
    virtual int64_t Read(void* buffer, size_t size) = 0;
    virtual int64_t Size() const { return -1; }
    virtual int64_t ReadAt(void* buffer, size_t size, uint64_t offset);
    std::string error;
};

// Where Save puts bytes, in order. Write returns false on failure (then error says why).
class RUDA_IO_API Writer {
  public:
    virtual ~Writer();
    virtual bool Write(const void* data, size_t size) = 0;
    std::string error;
};

struct LoadOptions {
    // The format to read contents whose first bytes show none; with sniff false, the format
    // the contents are read as whatever they show.
    std::optional<Format> format;
    bool sniff = true;
    int page = 0;                        // the page (TIFF directory) to read, from 0
    bool autoOrient = true;              // turn and mirror by the EXIF orientation, and set it to 1
    bool metadata = true;                // false: leave ICC, EXIF and XMP behind
    bool headerOnly = false;             // read the headers only: no image, the facts below filled
    uint64_t limit = uint64_t{1} << 30;  // the largest image + decoder buffers, in bytes
    Progress progress;
};

struct Loaded {
    Status status;
    std::unique_ptr<PRuda> image;  // null on failure and for headerOnly
    Format format = Format::kBmp;
    std::string details;  // "8-bit RGB, interlaced": what `vivi info` shows after the format
    Metadata metadata;
    int orientation = 1;  // the EXIF orientation the file gave (1 without one)
    int pages = 1;        // pages (TIFF directories) in the file, where the format has them
    // The facts of the image as it loads (after the orientation), for headerOnly as well.
    int width = 0, height = 0, type = -1, paletteSize = 0, dpmX = 0, dpmY = 0;
};

// TIFF compression (and what --compression names); kDefault: G4 for 1-bit, else LZW.
enum class Compression { kDefault, kNone, kLzw, kDeflate, kPackBits, kG3, kG4 };

struct SaveOptions {
    std::optional<Format> format;  // else the path's extension; required for memory and Writer
    int quality = 90;              // JPEG and lossy WebP, 1..100
    int level = -1;                // deflate level 0..9 (PNG, TIFF Deflate); -1: the default
    Compression compression = Compression::kDefault;
    bool lossless = false;           // WebP
    bool strip = false;              // write no metadata
    Metadata metadata;               // what to carry into the file (where the format holds it)
    uint32_t background = 0xFFFFFF;  // 0xRRGGBB under alpha, for formats without alpha
    Progress progress;
};

RUDA_IO_API Loaded Load(const std::string& path, const LoadOptions& options = {});
RUDA_IO_API Loaded LoadMemory(const void* data, size_t size, const LoadOptions& options = {});
RUDA_IO_API Loaded Load(Reader& reader, const LoadOptions& options = {});

RUDA_IO_API Status Save(const PRuda& image, const std::string& path,
                        const SaveOptions& options = {});
RUDA_IO_API Status SaveMemory(const PRuda& image, std::vector<uint8_t>& bytes,
                              const SaveOptions& options);
RUDA_IO_API Status Save(const PRuda& image, Writer& writer, const SaveOptions& options);

// Whether Save can write image in format (checked before a byte is written).
RUDA_IO_API Status CheckSavable(const PRuda& image, Format format);

// ---- Formats ---------------------------------------------------------------------------------
struct FormatInfo {
    Format format;
    const char* name;        // "BMP"
    const char* extensions;  // ".bmp .dib"
    const char* reads;       // what loads as which type
    const char* writes;      // which types it saves (and how the others are converted)
};
RUDA_IO_API const std::vector<FormatInfo>& Formats();
RUDA_IO_API const char* FormatName(Format format);
// "bmp", "png", "jpeg", "jpg", "tiff", "tif", "webp" in any case.
RUDA_IO_API std::optional<Format> FormatFromName(const std::string& name);
// By the extension of path; nullopt for none or an unknown one.
RUDA_IO_API std::optional<Format> FormatFromPath(const std::string& path);
// By the first bytes (16 are enough).
RUDA_IO_API std::optional<Format> SniffFormat(const void* data, size_t size);
// The codec libraries and their versions.
RUDA_IO_API std::string CodecVersions();

// EXIF orientation 1..8 of an EXIF block (1 when it has none).
RUDA_IO_API int ExifOrientation(const std::vector<uint8_t>& exif);

}  // namespace ruda::io

#endif  // RUDA_IO_H

// File formats of the vivi tool: the codecs of librudaio (ruda/io.h) in the tool's terms.
// Formats are chosen by contents, then by --format or the file extension; loads and saves
// throw the tool's Error, UsageError and Cancelled with librudaio's messages (the size limit's
// with the tool's advice on raising it), and take the tool's size limit and cancel flag.
// Outputs are written through the tool's temporary files (lib/file_io.h).
#ifndef VIVI_TOOLS_FORMATS_H
#define VIVI_TOOLS_FORMATS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/file_io.h"
#include "lib/image_types.h"
#include "ruda/io.h"

namespace vivi::tool {

using Format = ruda::io::Format;
using FormatInfo = ruda::io::FormatInfo;
using Metadata = ruda::io::Metadata;

const std::vector<FormatInfo>& AllFormats();
// FormatName; FormatFromName ("bmp", "png", "jpeg", "jpg", "tiff", "tif", "webp", any case);
// FormatFromPath (by the extension; nullopt for none or an unknown one).
using ruda::io::FormatFromName;
using ruda::io::FormatFromPath;
using ruda::io::FormatName;
// By the first bytes of a file's contents.
std::optional<Format> SniffFormat(const std::vector<uint8_t>& bytes);
// Library versions, for --version.
std::string CodecVersions();

struct SaveOptions {
    int jpegQuality = 90;   // 1..100 (JPEG and lossy WebP)
    bool lossless = false;  // WebP
    int level = -1;         // deflate level 0..9, -1 the default
    ruda::io::Compression compression = ruda::io::Compression::kDefault;
    bool strip = false;              // write no metadata
    uint32_t background = 0xFFFFFF;  // 0xRRGGBB under alpha for formats without it
    Metadata metadata;               // what the output carries (the first input's)
};

// --compression: a digit 0..9 is the deflate level (PNG, TIFF Deflate), a name the TIFF
// scheme (none, lzw, deflate, packbits, g3, g4). Throws UsageError for anything else.
void ParseCompression(const std::string& text, SaveOptions& options);

// How an input is read.
struct ReadOptions {
    bool autoOrient = true;   // turn and mirror by the EXIF orientation
    int page = 0;             // the page of a multi-page file
    bool headerOnly = false;  // the facts only, no pixels (`vivi info`)
};

struct Decoded {
    ImagePtr image;
    std::string details;  // format-specific facts for `vivi info`, e.g. "RLE8, bottom-up"
    Metadata metadata;
};

// Decoders of bytes in memory (as stored: no orientation applied) and encoders; they throw
// Error with a message that does not name the file.
Decoded Decode(Format format, const std::vector<uint8_t>& bytes);
Decoded DecodeBmp(const std::vector<uint8_t>& bytes);
Decoded DecodePng(const std::vector<uint8_t>& bytes);
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes);
void Encode(Format format, const PRuda& image, const SaveOptions& options, ByteSink& sink);
std::vector<uint8_t> Encode(Format format, const PRuda& image, const SaveOptions& options);
std::vector<uint8_t> EncodeBmp(const PRuda& image);
std::vector<uint8_t> EncodePng(const PRuda& image);
std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality);
// Throws Error unless image has a form in format (before anything is written).
void CheckEncodable(Format format, const PRuda& image);

struct Loaded {
    ImagePtr image;  // null for a header-only read
    Format format = Format::kBmp;
    std::string details;
    Metadata metadata;
    int orientation = 1;  // as the file gave it
    int pages = 1;
    int width = 0, height = 0, type = -1, paletteSize = 0, dpmX = 0, dpmY = 0;
};

// Loads path ("-": standard input; "file.tif[N]": page N). The format is the one the first
// bytes show; for contents without a signature, `format` when given, else the file's
// extension. Errors name the file.
Loaded LoadImage(const std::string& path, std::optional<Format> format = std::nullopt,
                 const ReadOptions& options = {});

// The format an output path will be written in: `format` when given, else the extension.
// Throws UsageError for "-" without a format and for an unknown extension.
Format OutputFormat(const std::string& path, std::optional<Format> format);

// Encodes the image and streams it to path ("-": standard output) through a temporary file in
// the target folder that is renamed into place only on success; a failed write, or a cancel
// request seen before the rename, leaves no file behind (Error or Cancelled). Errors name the
// file.
void SaveImage(const PRuda& image, const std::string& path, std::optional<Format> format,
               const SaveOptions& options);

// Reports of the codecs (rows read or written of the rows in all) go here while set, on the
// calling thread; null: none. The tool's progress bar sets it around loads and saves.
using RowReport = void (*)(void* context, int64_t done, int64_t total);
void SetRowReport(RowReport report, void* context);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FORMATS_H

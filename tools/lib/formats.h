// File formats of the vivi tool, chosen by file extension (or by --format for "-"), and the
// loading and saving of images through them.
//
//   BMP   read and written by codecs/bmp.cpp (no library)
//   PNG   through libpng
//   JPEG  through libjpeg-turbo
//
// Decoders take the whole file in memory and check every size, offset and count in 64-bit
// arithmetic before they allocate; encoders build the whole file in memory, so that nothing is
// written until the image is known to be encodable.
#ifndef VIVI_TOOLS_FORMATS_H
#define VIVI_TOOLS_FORMATS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/image_types.h"

namespace vivi::tool {

enum class Format { kBmp, kPng, kJpeg };

struct FormatInfo {
    Format format;
    const char* name;        // "BMP"
    const char* extensions;  // ".bmp .dib"
    const char* reads;       // what loads as which type
    const char* writes;      // which types it saves
};

const std::vector<FormatInfo>& AllFormats();
const char* FormatName(Format format);
// "bmp", "png", "jpeg" or "jpg", any case.
std::optional<Format> FormatFromName(const std::string& name);
// By the extension of path; nullopt for none or an unknown one.
std::optional<Format> FormatFromPath(const std::string& path);
// By the first bytes of a file's contents.
std::optional<Format> SniffFormat(const std::vector<uint8_t>& bytes);
// Library versions, for --version.
std::string CodecVersions();

struct SaveOptions {
    int jpegQuality = 90;  // 1..100
};

struct Decoded {
    ImagePtr image;
    std::string details;  // format-specific facts for `vivi info`, e.g. "RLE8, bottom-up"
};

// Decoders and encoders; they throw Error with a message that does not name the file.
Decoded DecodeBmp(const std::vector<uint8_t>& bytes);
Decoded DecodePng(const std::vector<uint8_t>& bytes);
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> EncodeBmp(const PRuda& image);
std::vector<uint8_t> EncodePng(const PRuda& image);
std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality);

Decoded Decode(Format format, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Encode(Format format, const PRuda& image, const SaveOptions& options);

struct Loaded {
    ImagePtr image;
    Format format;
    std::string details;
};

// Loads path ("-": standard input). The format is the one the first bytes show (BMP, PNG and
// JPEG each have a signature); for contents without one, `format` when given, else the file's
// extension, and the decoder of that format reports what is wrong. Errors name the file.
Loaded LoadImage(const std::string& path, std::optional<Format> format = std::nullopt);

// The format an output path will be written in: `format` when given, else the extension.
// Throws UsageError for "-" without a format and for an unknown extension.
Format OutputFormat(const std::string& path, std::optional<Format> format);

// Encodes the image and writes it to path ("-": standard output) through a temporary file in
// the target folder that is renamed into place only on success; a cancel request seen before
// the rename throws Cancelled and leaves no file behind. Errors name the file.
void SaveImage(const PRuda& image, const std::string& path, std::optional<Format> format,
               const SaveOptions& options);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FORMATS_H

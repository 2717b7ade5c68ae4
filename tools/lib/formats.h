// File formats of the vivi tool, chosen by file extension (or by --format for "-"), and the
// loading and saving of images through them.
//
//   BMP   read and written by codecs/bmp.cpp (no library)
//   PNG   through libpng
//   JPEG  through libjpeg-turbo
//
// Decoders take the whole file in memory, check every size, offset and count in 64-bit
// arithmetic before they allocate, and decode row by row into the store. Encoders check that the
// image has a form in their format before they write a byte, then stream row by row into a
// sink, so that saving holds only a few rows beside the image.
#ifndef VIVI_TOOLS_FORMATS_H
#define VIVI_TOOLS_FORMATS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/file_io.h"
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
void EncodeBmp(const PRuda& image, ByteSink& sink);
void EncodePng(const PRuda& image, ByteSink& sink);
void EncodeJpeg(const PRuda& image, int quality, ByteSink& sink);
// The same, into memory.
std::vector<uint8_t> EncodeBmp(const PRuda& image);
std::vector<uint8_t> EncodePng(const PRuda& image);
std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality);

Decoded Decode(Format format, const std::vector<uint8_t>& bytes);
// The size of the BMP file EncodeBmp writes for image (more than 4 GiB: it has no BMP form).
uint64_t BmpFileBytes(const PRuda& image);
// Throws Error unless image has a form in format (before anything is written).
void CheckEncodable(Format format, const PRuda& image);
void Encode(Format format, const PRuda& image, const SaveOptions& options, ByteSink& sink);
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

// Encodes the image and streams it to path ("-": standard output) through a temporary file in
// the target folder that is renamed into place only on success; a failed write, or a cancel
// request seen before the rename, leaves no file behind (Error or Cancelled). Errors name the
// file.
void SaveImage(const PRuda& image, const std::string& path, std::optional<Format> format,
               const SaveOptions& options);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_FORMATS_H

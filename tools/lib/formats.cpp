// The format table, the choice of format for a path, and LoadImage / SaveImage.
#include "lib/formats.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>

#include "lib/cancel.h"
#include "lib/errors.h"
#include "lib/file_io.h"

namespace vivi::tool {
namespace {

// Picks a codec for a file and carries images through it in both directions. Loading reads the
// whole input, settles the format from the first bytes, the caller's choice or the extension, and
// hands the bytes to one decoder. Saving settles the format first, checks that the image fits it,
// and then opens the output for the encoder to stream into. Codec errors arrive without a file
// name, and LoadImage and SaveImage put it in front.
std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and a byte such as 0xE9 is negative
    // where char is signed, hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string DisplayName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

}  // namespace

// Built on the first call and constant afterwards, so references into it stay valid.
// FormatFromPath depends on the form of the extension lists: lower case, with the dot, separated
// by single spaces.
const std::vector<FormatInfo>& AllFormats() {
    static const std::vector<FormatInfo> kFormats = {
        {Format::kBmp, "BMP", ".bmp .dib",
         "1-bit -> 0, 4-bit -> 2, 8-bit -> 3 (gray ramp -> 5), 16-bit 5-5-5 -> 4, 5-6-5 -> 6, "
         "24-bit -> 1, 32-bit -> 7 (with alpha mask -> 10), other bit fields scaled -> 1 (with "
         "alpha -> 10); OS/2 and Windows headers, RLE4, RLE8, RLE24, top-down, embedded PNG/JPEG",
         "0 1 2 3 4 5 6 7 10"},
        {Format::kPng, "PNG", ".png",
         "gray 1 -> 0, gray 2/4/8 -> 5, gray 16 -> 9, palette -> 0/2/3, RGB 8 -> 1, RGB 16 -> 8, "
         "RGBA, gray+alpha and transparency -> 10",
         "0 1 2 3 4 5 6 7 8 9 10"},
        {Format::kJpeg, "JPEG", ".jpg .jpeg .jpe .jfif", "gray -> 5, colour, CMYK, YCCK -> 1",
         "1 5"},
    };
    return kFormats;
}

const char* FormatName(Format format) {
    for (const FormatInfo& info : AllFormats()) {
        if (info.format == format) return info.name;
    }
    return "?";
}

// Accepts fewer spellings than the extension table: "jpe" and ".jpg" both give nullopt.
std::optional<Format> FormatFromName(const std::string& name) {
    const std::string lower = Lower(name);
    if (lower == "bmp" || lower == "dib") return Format::kBmp;
    if (lower == "png") return Format::kPng;
    if (lower == "jpeg" || lower == "jpg") return Format::kJpeg;
    return std::nullopt;
}

std::optional<Format> FormatFromPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "out.d/scan" the dot is at 3 and the
    // slash at 5, so the path has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    const std::string extension = Lower(path.substr(dot));
    for (const FormatInfo& info : AllFormats()) {
        // The spaces at both ends make the search match whole entries: " .jp " is not found in "
        // .jpg .jpeg .jpe .jfif ", though ".jp" alone would be.
        const std::string list = std::string(" ") + info.extensions + " ";
        if (list.find(" " + extension + " ") != std::string::npos) return info.format;
    }
    return std::nullopt;
}

// Each size test comes before the bytes are touched, so empty or very short input falls through to
// nullopt.
std::optional<Format> SniffFormat(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::kBmp;
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return Format::kPng;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return Format::kJpeg;
    }
    return std::nullopt;
}

// The libpng version is asked of the library at run time, while JPEG_LIB_VERSION is fixed by the
// header at compile time.
std::string CodecVersions() {
    std::string text = "BMP (built in), PNG (libpng ";
    text += png_get_libpng_ver(nullptr);
    text += "), JPEG (libjpeg-turbo, API version " + std::to_string(JPEG_LIB_VERSION) + ")";
    return text;
}

Decoded Decode(Format format, const std::vector<uint8_t>& bytes) {
    switch (format) {
        case Format::kBmp:
            return DecodeBmp(bytes);
        case Format::kPng:
            return DecodePng(bytes);
        case Format::kJpeg:
            return DecodeJpeg(bytes);
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new Format is not handled above.
    throw Error("unknown format");
}

// SaveImage calls this before it opens any output, and Encode calls it again for callers that come
// to it directly.
void CheckEncodable(Format format, const PRuda& image) {
    if (image.IsEmpty()) throw Error("the image is empty");
    const int type = image.GetImageType();
    switch (format) {
        case Format::kBmp:
            if (type == ruda::kBgr48 || type == ruda::kGray16) {
                throw Error("type " + std::to_string(type) + " (" + TypeName(type) +
                            ") has no BMP form: save it as PNG");
            }
            // The file size field of a BMP header has 32 bits, so 4294967295 bytes still pass and
            // one more is refused. BmpFileBytes counts in 64 bits, so the sum has not wrapped
            // before this test.
            if (BmpFileBytes(image) > 0xFFFFFFFFu) {
                throw Error("the image is too large for a BMP file (4 GiB)");
            }
            break;
        case Format::kPng:
            break;
        case Format::kJpeg:
            if (type != ruda::kBgr24 && type != ruda::kGray8) {
                throw Error("type " + std::to_string(type) + " (" + TypeName(type) +
                            ") has no JPEG form: convert it first with 'vivi convert --type 1' "
                            "(colour) or '--type 5' (gray), or save it as PNG");
            }
            break;
    }
}

// A refused image throws before the sink receives a byte. A later failure can leave part of a file
// in the sink, which its owner must discard, as WriteFileSafely does.
void Encode(Format format, const PRuda& image, const SaveOptions& options, ByteSink& sink) {
    CheckEncodable(format, image);
    switch (format) {
        case Format::kBmp:
            return EncodeBmp(image, sink);
        case Format::kPng:
            return EncodePng(image, sink);
        case Format::kJpeg:
            return EncodeJpeg(image, options.jpegQuality, sink);
    }
}

std::vector<uint8_t> Encode(Format format, const PRuda& image, const SaveOptions& options) {
    VectorSink sink;
    Encode(format, image, options, sink);
    // bytes is a member of a local, not a local itself, so without the move the return would copy
    // the whole file.
    return std::move(sink.bytes);
}

// Unlike the Encode overloads, this and the two below skip CheckEncodable and leave the checks to
// the encoder.
std::vector<uint8_t> EncodeBmp(const PRuda& image) {
    VectorSink sink;
    EncodeBmp(image, sink);
    return std::move(sink.bytes);
}

std::vector<uint8_t> EncodePng(const PRuda& image) {
    VectorSink sink;
    EncodePng(image, sink);
    return std::move(sink.bytes);
}

std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality) {
    VectorSink sink;
    EncodeJpeg(image, quality, sink);
    return std::move(sink.bytes);
}

Loaded LoadImage(const std::string& path, std::optional<Format> format) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (CancelRequested()) throw Cancelled();
    const std::string name = DisplayName(path);
    // Caught here so that an empty file is reported as such, not as a bad signature by the decoder
    // its extension would select.
    if (bytes.empty()) throw Error(name + ": the file is empty");
    // The contents decide where they are clear (a .png that holds a JPEG is read as JPEG);
    // otherwise the format given, then the extension.
    if (const std::optional<Format> sniffed = SniffFormat(bytes)) format = sniffed;
    // Runs when neither the bytes nor the caller settled the format. A scan.jpg that holds plain
    // text becomes kJpeg here, and DecodeJpeg then reports the missing start marker.
    if (!format && path != "-") format = FormatFromPath(path);
    if (!format) {
        throw Error(name + (path == "-" ? ": not a BMP, PNG or JPEG image"
                                        : ": unknown file extension and not a BMP, PNG or JPEG "
                                          "image"));
    }
    try {
        Decoded decoded = Decode(*format, bytes);
        return Loaded{std::move(decoded.image), *format, std::move(decoded.details)};
    } catch (const Error& error) {
        throw Error(name + ": " + error.what());
    }
}

// An explicit format wins over the extension, so out.png with kJpeg is written as JPEG. In
// LoadImage the contents outrank both.
Format OutputFormat(const std::string& path, std::optional<Format> format) {
    if (format) return *format;
    if (path == "-") throw UsageError("writing to standard output needs --format bmp|png|jpeg");
    const std::optional<Format> byExtension = FormatFromPath(path);
    if (!byExtension) {
        throw UsageError(path +
                         ": unknown output file extension (use .bmp, .png or .jpg, or "
                         "--format)");
    }
    return *byExtension;
}

void SaveImage(const PRuda& image, const std::string& path, std::optional<Format> format,
               const SaveOptions& options) {
    // Stays outside the try blocks, so a UsageError leaves with its own wording and type.
    const Format chosen = OutputFormat(path, format);
    const std::string name = path == "-" ? "standard output" : path;
    // Checking before the output is opened means a refused image creates no temporary file.
    try {
        CheckEncodable(chosen, image);
    } catch (const Error& error) {
        throw Error(name + ": " + error.what());
    }
    if (CancelRequested()) throw Cancelled();
    // Encoder errors do not name the file; write errors do (the sink names it).
    const WriteFunction write = [&](ByteSink& sink) {
        try {
            Encode(chosen, image, options, sink);
        } catch (const Error& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 tests for a prefix. For out.png, "out.png: disk
            // full" is rethrown unchanged, while "PNG encoding failed: ..." gets "out.png: " in
            // front.
            if (message.rfind(name + ": ", 0) == 0) throw;
            throw Error(name + ": " + message);
        }
    };
    if (path == "-") {
        WriteStandardOutput(write);
    } else {
        WriteFileSafely(path, write);
    }
}

}  // namespace vivi::tool

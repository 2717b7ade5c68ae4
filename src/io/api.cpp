// The public calls of librudaio: the format table, sniffing, Load and Save, and the errors
// turned into Status values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "io/codec.h"

namespace ruda_io {
namespace {

// Used to match names and extensions. The cast to unsigned char matters: tolower is undefined for
// negative values, which bytes above 127 have where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

ruda::io::Status Failure(Code code, std::string message) {
    ruda::io::Status status;
    status.code = code;
    status.message = std::move(message);
    return status;
}

// Runs body, turning what it throws into a Status (messages prefixed with `name: ` when given).
template <class Body>
ruda::io::Status Guarded(const std::string& name, Body&& body) {
    // An empty name gives no prefix, so errors from readers, writers and memory come out bare.
    const std::string prefix = name.empty() ? "" : name + ": ";
    try {
        body();
        return {};
    } catch (const Error& error) {
        const std::string message = error.what();
        // A message that names the file already (a write error of the file itself) stays.
        if (!prefix.empty() && message.rfind(prefix, 0) == 0) return Failure(error.code(), message);
        return Failure(error.code(), prefix + message);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the std::exception one, which would also catch
        // bad_alloc and report it as a malformed file.
        return Failure(Code::kLimit, prefix + "out of memory");
    } catch (const std::exception& error) {
        return Failure(Code::kMalformed, prefix + error.what());
    }
}

// Reads errno, so call it straight after the failed system call, before another call can change
// it.
std::string SystemError() {
    return std::strerror(errno);
}

// Reads a file descriptor, retrying interrupted reads.
class FdReader : public ruda::io::Reader {
  public:
    // A size of -1 means unknown, and ReadAt then refuses to work. The reader does not own fd: the
    // caller closes it.
    FdReader(int fd, int64_t size) : fd_(fd), size_(size) {}
    // May return fewer bytes than asked for; 0 means the end of the file and -1 an error, with its
    // text left in error.
    int64_t Read(void* buffer, size_t size) override {
        for (;;) {
            const ssize_t got = read(fd_, buffer, size);
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            error = SystemError();
            return -1;
        }
    }
    int64_t Size() const override { return size_; }
    int64_t ReadAt(void* buffer, size_t size, uint64_t offset) override {
        if (size_ < 0) return -1;  // a pipe or a device: no offsets
        for (;;) {
            // pread leaves the descriptor's own position alone, so calls to ReadAt can be mixed
            // with the sequential Read.
            const ssize_t got = pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            error = SystemError();
            return -1;
        }
    }

  private:
    int fd_;
    int64_t size_;
};

// Writes to a descriptor it does not own; Save by path opens and closes it.
class FdWriter : public ruda::io::Writer {
  public:
    explicit FdWriter(int fd) : fd_(fd) {}
    bool Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t done = 0;
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // written. An interrupted call is repeated with done unchanged.
        while (done < size) {
            const ssize_t put = write(fd_, bytes + done, size - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                error = "cannot write: " + SystemError();
                return false;
            }
            done += static_cast<size_t>(put);
        }
        return true;
    }

  private:
    int fd_;
};

// Joins the names in table order for error text: with three formats the result is "BMP, PNG or
// JPEG".
std::string FormatList() {
    std::string list;
    const auto& formats = ruda::io::Formats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
        list += formats[i].name;
    }
    return list;
}

// The table holds only the formats this build was made with, so kTiff is a valid enum value yet
// gives false without RUDA_IO_TIFF.
bool Supported(Format format) {
    for (const ruda::io::FormatInfo& info : ruda::io::Formats()) {
        if (info.format == format) return true;
    }
    return false;
}

// The common path of every load. byName is the format the file extension suggests and name the
// prefix for errors; loads without a path pass neither. Whatever fails inside the lambda ends up
// in loaded.status.
ruda::io::Loaded LoadFrom(ruda::io::Reader& reader, const ruda::io::LoadOptions& options,
                          std::optional<Format> byName, const std::string& name) {
    ruda::io::Loaded loaded;
    loaded.status = Guarded(name, [&] {
        Source source(reader);
        const uint8_t* head = nullptr;
        // 16 bytes cover the longest signature SniffFormat tests, which needs 12. Shorter files
        // are still sniffed with what they have.
        const size_t have = source.Peek(&head, 16);
        if (have == 0) throw Error("the file is empty");
        std::optional<Format> format = options.format;
        // With sniff on, the content wins over a format given in the options, which wins over the
        // extension. A PNG file named photo.jpg therefore loads as PNG. With sniff off, a given
        // format is taken without looking at the bytes.
        if (options.sniff || !format) {
            if (const std::optional<Format> sniffed = ruda::io::SniffFormat(head, have)) {
                format = sniffed;
            } else if (!format) {
                format = byName;
            }
        }
        if (!format || !Supported(*format)) {
            throw Error(
                std::string(byName || !name.empty() ? "unknown file extension and not " : "not ") +
                    "a " + FormatList() + " image",
                Code::kUnknownFormat);
        }
        ReadContext context;
        context.options = &options;
        context.limit = options.limit;
        context.headerOnly = options.headerOnly;
        context.page = options.page;
        Decoded decoded = DecodeAs(*format, source, context);
        TakeFacts(decoded);
        // The value found in the file is reported even when the image is turned below, so a caller
        // can still see what the file said.
        loaded.orientation = OrientationOf(decoded.metadata.exif);
        if (options.autoOrient && loaded.orientation != 1) {
            if (decoded.image) {
                ApplyOrientation(decoded.image, loaded.orientation);
                TakeFacts(decoded);
            } else if (loaded.orientation >= 5) {
                std::swap(decoded.width, decoded.height);
                std::swap(decoded.dpmX, decoded.dpmY);
            }
            // The returned EXIF data must agree with the turned image, or a program that honours
            // the tag would turn it a second time.
            SetOrientationToOne(decoded.metadata.exif);
        }
        loaded.image = std::move(decoded.image);
        loaded.format = *format;
        loaded.details = std::move(decoded.details);
        if (options.metadata) loaded.metadata = std::move(decoded.metadata);
        loaded.pages = decoded.pages;
        loaded.width = decoded.width;
        loaded.height = decoded.height;
        loaded.type = decoded.type;
        loaded.paletteSize = decoded.paletteSize;
        loaded.dpmX = decoded.dpmX;
        loaded.dpmY = decoded.dpmY;
    });
    // A failed load never hands out an image.
    if (!loaded.status) loaded.image.reset();
    return loaded;
}

}  // namespace

Decoded DecodeAs(Format format, Source& source, const ReadContext& context) {
    switch (format) {
        case Format::kBmp:
            return DecodeBmp(source, context);
        case Format::kPng:
            return DecodePng(source, context);
        case Format::kJpeg:
            return DecodeJpeg(source, context);
        case Format::kTiff:
            return DecodeTiff(source, context);
        case Format::kWebp:
            return DecodeWebp(source, context);
    }
    // Reached only by a value outside the enum, since each enumerator above returns.
    throw Error("unknown format", Code::kUnknownFormat);
}

// The limits shared by CheckSavable and Save, so the early check and the real write refuse the
// same images here. It throws; the callers turn that into a Status.
void CheckEncodable(Format format, const PRuda& image) {
    if (image.IsEmpty()) throw Error("the image is empty", Code::kArgument);
    if (!Supported(format)) {
        throw Error(std::string("cannot write ") + ruda::io::FormatName(format) + " files",
                    Code::kUnsupported);
    }
    switch (format) {
        case Format::kBmp:
            // BMP stores the file size in 32 bits. A 40000 x 40000 24-bit image has rows of 120000
            // bytes, 4.8 billion in all, and is refused. The null metadata leaves an ICC profile
            // out of the sum; EncodeBmp checks again with it.
            if (BmpFileBytes(image, nullptr) > 0xFFFFFFFFu) {
                throw Error("the image is too large for a BMP file (4 GiB)", Code::kUnsupported);
            }
            break;
        case Format::kJpeg:
            if (image.GetImageWidth() > 65500 || image.GetImageHeight() > 65500) {
                throw Error("a JPEG file holds at most 65500 pixels a side", Code::kUnsupported);
            }
            break;
        case Format::kWebp:
            // 16383 is the largest 14-bit number, the width of WebP's size fields.
            if (image.GetImageWidth() > 16383 || image.GetImageHeight() > 16383) {
                throw Error("a WebP file holds at most 16383 pixels a side", Code::kUnsupported);
            }
            break;
        default:
            break;
    }
}

}  // namespace ruda_io

namespace ruda::io {

using ruda_io::Error;

// Built on the first call and kept until the program ends, so the reference stays valid.
// FormatFromPath searches the extension strings, which must stay lower case, start with a dot and
// be separated by single spaces.
const std::vector<FormatInfo>& Formats() {
    static const std::vector<FormatInfo> kFormats = {
        {Format::kBmp, "BMP", ".bmp .dib",
         "1-bit -> 0, 4-bit -> 2, 8-bit -> 3 (gray ramp -> 5), 16-bit 5-5-5 -> 4, 5-6-5 -> 6, "
         "24-bit -> 1, 32-bit -> 7 (with alpha mask -> 10), other bit fields scaled -> 1 (with "
         "alpha -> 10); OS/2 and Windows headers, RLE4, RLE8, RLE24, top-down, embedded PNG/JPEG",
         "0 1 2 3 4 5 6 7 10 (8 and 9 rounded to 1 and 5)"},
        {Format::kPng, "PNG", ".png",
         "gray 1 -> 0, gray 2/4/8 -> 5, gray 16 -> 9, palette -> 0/2/3, RGB 8 -> 1, RGB 16 -> 8, "
         "RGBA, gray+alpha and transparency -> 10",
         "0 1 2 3 4 5 6 7 8 9 10"},
        {Format::kJpeg, "JPEG", ".jpg .jpeg .jpe .jfif", "gray -> 5, colour, CMYK, YCCK -> 1",
         "1 5 (palettes expanded, 16-bit samples rounded, alpha flattened onto the background)"},
#ifdef RUDA_IO_TIFF
        {Format::kTiff, "TIFF", ".tif .tiff",
         "1-bit -> 0, palette 4/8 -> 2/3, gray 8 -> 5, gray 16 -> 9, RGB 8 -> 1, RGB 16 -> 8, "
         "RGBA -> 10; none, PackBits, CCITT G3/G4, LZW, Deflate, JPEG; strips and tiles; pages",
         "0 1 2 3 4 5 6 7 8 9 10 (4, 6, 7 as 24-bit)"},
#endif
#ifdef RUDA_IO_WEBP
        {Format::kWebp, "WebP", ".webp", "lossy and lossless -> 1, with alpha -> 10",
         "1 and 10 (every other type as 24-bit colour); lossy, or lossless with --lossless"},
#endif
    };
    return kFormats;
}

// Also names formats this build lacks, which CheckEncodable needs to say "cannot write TIFF
// files".
const char* FormatName(Format format) {
    switch (format) {
        case Format::kBmp:
            return "BMP";
        case Format::kPng:
            return "PNG";
        case Format::kJpeg:
            return "JPEG";
        case Format::kTiff:
            return "TIFF";
        case Format::kWebp:
            return "WebP";
    }
    return "?";
}

// Takes a bare name without a dot, in any case. It may return a format this build lacks; loading
// and saving refuse that later through Supported.
std::optional<Format> FormatFromName(const std::string& name) {
    const std::string lower = ruda_io::Lower(name);
    if (lower == "bmp" || lower == "dib") return Format::kBmp;
    if (lower == "png") return Format::kPng;
    if (lower == "jpeg" || lower == "jpg") return Format::kJpeg;
    if (lower == "tiff" || lower == "tif") return Format::kTiff;
    if (lower == "webp") return Format::kWebp;
    return std::nullopt;
}

std::optional<Format> FormatFromPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "scans.v2/page" has its dot at 5 and its
    // slash at 8, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    const std::string extension = ruda_io::Lower(path.substr(dot));
    for (const FormatInfo& info : Formats()) {
        // The spaces around both strings make only whole extensions match; otherwise ".jp" would
        // be found inside ".jpg".
        const std::string list = std::string(" ") + info.extensions + " ";
        if (list.find(" " + extension + " ") != std::string::npos) return info.format;
    }
    return std::nullopt;
}

// Each test checks size before it touches the bytes, so short or empty input is simply not
// recognised.
std::optional<Format> SniffFormat(const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return Format::kBmp;
    if (size >= 8 && std::memcmp(b, kPngSignature, 8) == 0) return Format::kPng;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::kJpeg;
    // TIFF starts with its byte order, II for little-endian or MM for big-endian, then the number
    // 42 in that order.
    if (size >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
        return Format::kTiff;
    }
    // Bytes 4 to 7 hold the RIFF length, which is skipped and not compared with size.
    if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        return Format::kWebp;
    }
    return std::nullopt;
}

Loaded Load(Reader& reader, const LoadOptions& options) {
    return ruda_io::LoadFrom(reader, options, std::nullopt, "");
}

Loaded LoadMemory(const void* data, size_t size, const LoadOptions& options) {
    ruda_io::MemoryReader reader(data, size);
    return ruda_io::LoadFrom(reader, options, std::nullopt, "");
}

Loaded Load(const std::string& path, const LoadOptions& options) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Loaded loaded;
        loaded.status =
            ruda_io::Failure(Code::kOpen, path + ": cannot open: " + ruda_io::SystemError());
        return loaded;
    }
    struct stat info {};
    // Stays -1 for pipes and devices, or when fstat fails; only a regular file has a length worth
    // passing on.
    int64_t size = -1;
    if (fstat(fd, &info) == 0) {
        // Opening a folder for reading succeeds, so it has to be caught here to give a clear
        // message.
        if (S_ISDIR(info.st_mode)) {
            close(fd);
            Loaded loaded;
            loaded.status =
                ruda_io::Failure(Code::kOpen, path + ": is a folder, not an image file");
            return loaded;
        }
        if (S_ISREG(info.st_mode)) size = static_cast<int64_t>(info.st_size);
    }
    ruda_io::FdReader reader(fd, size);
    Loaded loaded = ruda_io::LoadFrom(reader, options, FormatFromPath(path), path);
    close(fd);
    return loaded;
}

// Writes nothing and knows no metadata, so a BMP close to 4 GiB can pass here and still fail in
// Save once its profile is added.
Status CheckSavable(const PRuda& image, Format format) {
    return ruda_io::Guarded("", [&] { ruda_io::CheckEncodable(format, image); });
}

Status Save(const PRuda& image, Writer& writer, const SaveOptions& options) {
    return ruda_io::Guarded("", [&] {
        // A writer has no path to take an extension from, so the format must be given.
        if (!options.format) throw Error("no format given", Code::kArgument);
        const Format format = *options.format;
        // Comes before any output, so an image refused here leaves the writer untouched. An error
        // during encoding can leave part of a file in it.
        ruda_io::CheckEncodable(format, image);
        ruda_io::Sink sink(writer);
        ruda_io::WriteContext context;
        context.options = &options;
        // Null tells the encoders to write no metadata; otherwise the pointer refers to the
        // caller's options, which outlive this call.
        context.metadata = options.strip || options.metadata.empty() ? nullptr : &options.metadata;
        switch (format) {
            case Format::kBmp:
                return ruda_io::EncodeBmp(image, sink, context);
            case Format::kPng:
                return ruda_io::EncodePng(image, sink, context);
            case Format::kJpeg:
                return ruda_io::EncodeJpeg(image, sink, context);
            case Format::kTiff:
                return ruda_io::EncodeTiff(image, sink, context);
            case Format::kWebp:
                return ruda_io::EncodeWebp(image, sink, context);
        }
    });
}

Status SaveMemory(const PRuda& image, std::vector<uint8_t>& bytes, const SaveOptions& options) {
    ruda_io::VectorWriter writer;
    Status status = Save(image, writer, options);
    // The caller's vector is replaced only on success and keeps its old content after a failure.
    if (status) bytes = std::move(writer.bytes);
    return status;
}

// Writes beside the target and renames at the end, so a failed save leaves an existing file at
// path as it was.
Status Save(const PRuda& image, const std::string& path, const SaveOptions& options) {
    SaveOptions chosen = options;
    // A format given in the options wins over the extension.
    if (!chosen.format) chosen.format = FormatFromPath(path);
    if (!chosen.format) {
        return ruda_io::Failure(Code::kArgument,
                                path + ": unknown output file extension (and no format given)");
    }
    // A temporary file in the same folder, renamed over path once it is whole.
    const size_t slash = path.find_last_of('/');
    // Keeps the trailing slash: "out/a.png" splits into "out/" and "a.png", and the temporary name
    // starts with "out/.a.png.rudaio-". Sharing the folder matters because rename cannot cross
    // file systems.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return ruda_io::Failure(Code::kArgument, path + ": names a folder");
    std::string name = folder + "." + base + ".rudaio-XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return ruda_io::Failure(
            Code::kWrite, path + ": cannot create a temporary file: " + ruda_io::SystemError());
    }
    struct stat existing {};
    // mkstemp creates files that only the owner can read and write. The new file takes over the
    // permissions of the one it replaces, or else those an ordinary new file would get.
    mode_t mode = 0;
    if (stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        // umask returns the old mask only by setting a new one, so the next line puts it back. A
        // mask of 022 gives mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    ruda_io::FdWriter writer(fd);
    Status status = Save(image, writer, chosen);
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file.
    if (status && fsync(fd) != 0) {
        status = ruda_io::Failure(Code::kWrite, "cannot write: " + ruda_io::SystemError());
    }
    // close stands first in the condition so that it runs after a failure too; its own error
    // counts only when there is no earlier one to report.
    if (close(fd) != 0 && status) {
        status = ruda_io::Failure(Code::kWrite, "cannot write: " + ruda_io::SystemError());
    }
    if (status && rename(temp.data(), path.c_str()) != 0) {
        status = ruda_io::Failure(Code::kWrite, "cannot replace: " + ruda_io::SystemError());
    }
    // Covers every failure since the temporary file was made. Messages up to here carry no file
    // name, so path is added once, at this point.
    if (!status) {
        unlink(temp.data());
        status.message = path + ": " + status.message;
    }
    return status;
}

}  // namespace ruda::io

// The tool's loads and saves over librudaio.
#include "lib/formats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "lib/cancel.h"
#include "lib/errors.h"
#include "lib/size_limit.h"

namespace vivi::tool {
namespace {

// Since both variables are per thread, a report set on one thread is not seen by loads and saves
// whose progress callback runs on another. Null means no reporting.
thread_local RowReport g_report = nullptr;  // batches load and save on several threads
thread_local void* g_reportContext = nullptr;

// librudaio's message in the tool's words: the size limit with the way to raise it.
std::string ToolMessage(const ruda::io::Status& status) {
    // The limit is recognised by its exact wording at the end of the message, built from the same
    // ImageByteLimit() that the loads pass in. If the wording or the number differs, the message
    // goes out unchanged.
    std::string message = status.message;
    const std::string limit = "the limit of " + std::to_string(ImageByteLimit()) + " bytes";
    if (status.code == ruda::io::Code::kLimit && message.size() >= limit.size() &&
        message.compare(message.size() - limit.size(), limit.size(), limit) == 0) {
        message.replace(message.size() - limit.size(), limit.size(), LimitText());
    }
    return message;
}

// A Ctrl-C can surface as an ordinary failure, such as an interrupted read of standard input, so
// the cancel flag is checked besides the status code. Without that, the user would get an error
// message and exit status 1 instead of 130.
[[noreturn]] void Throw(const ruda::io::Status& status) {
    if (status.code == ruda::io::Code::kCancelled || CancelRequested()) throw Cancelled();
    throw Error(ToolMessage(status));
}

// The callback looks up the report when it is called, not when it is created, and its false return
// is how a cancel stops a load or save midway.
ruda::io::Progress RowProgress() {
    return [](int64_t done, int64_t total) {
        if (g_report) g_report(g_reportContext, done, total);
        return !CancelRequested();
    };
}

// Standard input, read as the decoder asks; an interrupted read stops once Ctrl-C came.
class StandardInput : public ruda::io::Reader {
  public:
    // Returns the number of bytes read, which may be less than size, 0 at the end of the input, or
    // -1 with error set.
    int64_t Read(void* buffer, size_t size) override {
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, buffer, size);
            if (got >= 0) return got;
            // A signal other than a cancel also interrupts read, and then the read is simply tried
            // again.
            if (errno == EINTR && !CancelRequested()) continue;
            error = errno == EINTR ? "cancelled" : std::strerror(errno);
            return -1;
        }
    }
};

// Hands librudaio's bytes to a tool sink, keeping what the sink throws.
class SinkWriter : public ruda::io::Writer {
  public:
    explicit SinkWriter(ByteSink& sink) : sink_(sink) {}
    bool Write(const void* data, size_t size) override {
        try {
            sink_.Write(data, size);
            return true;
        } catch (...) {
            // The exception is stored instead of crossing the library's code, which only sees
            // false. Encode rethrows it once the library has returned.
            thrown = std::current_exception();
            error = "write failed";
            return false;
        }
    }
    std::exception_ptr thrown;

  private:
    // Held by reference, so the sink must outlive the writer.
    ByteSink& sink_;
};

ruda::io::SaveOptions IoOptions(Format format, const SaveOptions& options) {
    ruda::io::SaveOptions io;
    io.format = format;
    io.quality = options.jpegQuality;
    io.lossless = options.lossless;
    io.level = options.level;
    io.compression = options.compression;
    io.strip = options.strip;
    io.background = options.background;
    io.metadata = options.metadata;
    io.progress = RowProgress();
    return io;
}

// Decodes strictly as the given format and leaves the pixels in their stored orientation. No
// progress callback is set, so a cancel does not interrupt it, and failures are thrown as Error
// without going through Throw.
Decoded DecodeAs(Format format, const std::vector<uint8_t>& bytes) {
    ruda::io::LoadOptions options;
    options.format = format;
    options.sniff = false;
    options.autoOrient = false;
    options.limit = ImageByteLimit();
    ruda::io::Loaded loaded = ruda::io::LoadMemory(bytes.data(), bytes.size(), options);
    if (!loaded.status) throw Error(ToolMessage(loaded.status));
    return Decoded{std::move(loaded.image), std::move(loaded.details), std::move(loaded.metadata)};
}

// "scan.tif[2]" -> "scan.tif" and page 2, when the name itself is not a file.
bool SplitPage(const std::string& path, std::string& file, int& page) {
    // The shortest name that can match has four characters, such as "a[0]".
    if (path.size() < 4 || path.back() != ']') return false;
    const size_t open = path.find_last_of('[');
    // Refuses a name with nothing before the bracket, and empty brackets: in "ab[]" open is 2, and
    // 2 + 2 reaches the size of 4.
    if (open == std::string::npos || open == 0 || open + 2 >= path.size()) return false;
    // For "scan.tif[2]" the size is 11 and open is 8, which leaves 11 - 8 - 2 = 1 character, "2".
    const std::string digits = path.substr(open + 1, path.size() - open - 2);
    // Six digits at most keep std::stoi below within the range of int.
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    struct stat info {};
    // A file really named "scan.tif[2]" wins over the page syntax. The outputs are written only
    // after this last check, so on false the caller's values are unchanged.
    if (stat(path.c_str(), &info) == 0) return false;
    file = path.substr(0, open);
    page = std::stoi(digits);
    return true;
}

}  // namespace

// Applies to the calling thread only. The context is kept as a bare pointer, so it must stay valid
// until the report is replaced or set to null.
void SetRowReport(RowReport report, void* context) {
    g_report = report;
    g_reportContext = context;
}

const std::vector<FormatInfo>& AllFormats() {
    return ruda::io::Formats();
}

std::optional<Format> SniffFormat(const std::vector<uint8_t>& bytes) {
    return ruda::io::SniffFormat(bytes.data(), bytes.size());
}

std::string CodecVersions() {
    return ruda::io::CodecVersions();
}

Decoded Decode(Format format, const std::vector<uint8_t>& bytes) {
    return DecodeAs(format, bytes);
}
Decoded DecodeBmp(const std::vector<uint8_t>& bytes) {
    return DecodeAs(Format::kBmp, bytes);
}
Decoded DecodePng(const std::vector<uint8_t>& bytes) {
    return DecodeAs(Format::kPng, bytes);
}
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes) {
    return DecodeAs(Format::kJpeg, bytes);
}

// The message does not name the output, since no path is known here; SaveImage adds it.
void CheckEncodable(Format format, const PRuda& image) {
    const ruda::io::Status status = ruda::io::CheckSavable(image, format);
    if (!status) throw Error(status.message);
}

void Encode(Format format, const PRuda& image, const SaveOptions& options, ByteSink& sink) {
    SinkWriter writer(sink);
    const ruda::io::Status status = ruda::io::Save(image, writer, IoOptions(format, options));
    // This must come before the status check: the status would only carry the generic "write
    // failed", while the stored exception keeps its type (Error or Cancelled) and the real cause.
    if (writer.thrown) std::rethrow_exception(writer.thrown);
    if (!status) Throw(status);
}

std::vector<uint8_t> Encode(Format format, const PRuda& image, const SaveOptions& options) {
    VectorSink sink;
    Encode(format, image, options, sink);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // encoded file would be copied.
    return std::move(sink.bytes);
}

std::vector<uint8_t> EncodeBmp(const PRuda& image) {
    return Encode(Format::kBmp, image, {});
}

std::vector<uint8_t> EncodePng(const PRuda& image) {
    return Encode(Format::kPng, image, {});
}

std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality) {
    SaveOptions options;
    options.jpegQuality = quality;
    return Encode(Format::kJpeg, image, options);
}

Loaded LoadImage(const std::string& path, std::optional<Format> format, const ReadOptions& read) {
    if (CancelRequested()) throw Cancelled();
    ruda::io::LoadOptions options;
    options.format = format;
    options.autoOrient = read.autoOrient;
    options.page = read.page;
    options.headerOnly = read.headerOnly;
    options.limit = ImageByteLimit();
    options.progress = RowProgress();
    ruda::io::Loaded loaded;
    std::string file = path;
    int page = 0;
    // Standard input takes its page from read.page alone, as "-" has no room for a page suffix.
    if (path == "-") {
        StandardInput input;
        loaded = ruda::io::Load(input, options);
        if (!loaded.status) loaded.status.message = "standard input: " + loaded.status.message;
    } else {
        // A page in the name overrides read.page. When SplitPage returns false, file still holds
        // the full path.
        if (SplitPage(path, file, page)) options.page = page;
        loaded = ruda::io::Load(file, options);
    }
    if (!loaded.status) Throw(loaded.status);
    // A cancel that arrives after the last progress call leaves a successful status, so it is
    // checked again before the image is handed over.
    if (CancelRequested()) throw Cancelled();
    Loaded result;
    result.image = std::move(loaded.image);
    result.format = loaded.format;
    result.details = std::move(loaded.details);
    result.metadata = std::move(loaded.metadata);
    result.orientation = loaded.orientation;
    result.pages = loaded.pages;
    result.width = loaded.width;
    result.height = loaded.height;
    result.type = loaded.type;
    result.paletteSize = loaded.paletteSize;
    result.dpmX = loaded.dpmX;
    result.dpmY = loaded.dpmY;
    return result;
}

// One option sets one of two fields: a single digit sets the level, a name sets the compression,
// and the other field keeps its value. "10" is not a single digit, matches no name and is refused.
// Names are case-sensitive.
void ParseCompression(const std::string& text, SaveOptions& options) {
    using ruda::io::Compression;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        options.level = text[0] - '0';
        return;
    }
    static const struct {
        const char* name;
        Compression compression;
    } kNames[] = {{"none", Compression::kNone},
                  {"lzw", Compression::kLzw},
                  {"deflate", Compression::kDeflate},
                  {"zip", Compression::kDeflate},
                  {"packbits", Compression::kPackBits},
                  {"g3", Compression::kG3},
                  {"g4", Compression::kG4}};
    for (const auto& entry : kNames) {
        if (text == entry.name) {
            options.compression = entry.compression;
            return;
        }
    }
    throw UsageError("--compression: '" + text +
                     "' is neither a level 0..9 nor none, lzw, deflate, packbits, g3 or g4");
}

Format OutputFormat(const std::string& path, std::optional<Format> format) {
    // An explicit format wins over the extension, and it is the only way to write to standard
    // output.
    if (format) return *format;
    if (path == "-") throw UsageError("writing to standard output needs --format FORMAT");
    const std::optional<Format> byExtension = FormatFromPath(path);
    if (!byExtension) {
        std::string known;
        for (const FormatInfo& info : AllFormats()) {
            // Lists the first of each format's space-separated extensions: "tif tiff" would give
            // "tif". With a single extension find returns npos, and substr then takes the whole
            // string.
            known += (known.empty() ? "" : ", ") +
                     std::string(info.extensions).substr(0, std::string(info.extensions).find(' '));
        }
        throw UsageError(path + ": unknown output file extension (use " + known + ", or --format)");
    }
    return *byExtension;
}

void SaveImage(const PRuda& image, const std::string& path, std::optional<Format> format,
               const SaveOptions& options) {
    const Format chosen = OutputFormat(path, format);
    const std::string name = path == "-" ? "standard output" : path;
    try {
        // Checked before any output is opened, so an image the format cannot hold fails without
        // creating a temporary file.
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
            // Tests for a prefix, so that a sink error such as "out.png: cannot write: ..." is not
            // given the name twice. Cancelled does not derive from Error and passes through this
            // handler untouched.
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

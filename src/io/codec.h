// Inside librudaio: what the codecs share. Codecs throw Error (a code and a message that does
// not name the file); the public calls (api.cpp) catch it and hand it back as a Status.
#ifndef RUDA_IO_CODEC_H
#define RUDA_IO_CODEC_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/image_facts.h"
#include "ruda/io.h"
#include "ruda/ruda.h"

namespace ruda_io {

using ruda::io::Code;
using ruda::io::Format;
using ruda::io::Metadata;
using ImagePtr = std::unique_ptr<PRuda>;

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, Code code = Code::kMalformed)
        : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

  private:
    Code code_;
};

// ---- Input -----------------------------------------------------------------------------------
// The bytes of a file as decoding goes: a buffer over a Reader, read forward only.
class Source {
  public:
    explicit Source(ruda::io::Reader& reader);
    // Up to size bytes; fewer only at the end. Throws Error(kRead) when the reader fails.
    size_t Read(void* out, size_t size);
    // Exactly size bytes, else Error("truncated: <what> is cut short").
    void ReadExact(void* out, size_t size, const char* what);
    // Makes the next size bytes (at most kBufferBytes) readable in place; returns how many are.
    size_t Peek(const uint8_t** data, size_t size);
    // Skips forward; false when the file ends first.
    bool Skip(uint64_t bytes);
    uint64_t position() const { return position_; }
    // The whole length when the reader knows it, else -1.
    int64_t size() const { return size_; }
    // Bytes left when the length is known, else UINT64_MAX.
    uint64_t Remaining() const;

    static constexpr size_t kBufferBytes = 1 << 16;
    ruda::io::Reader& reader() { return reader_; }

  private:
    bool Fill(size_t want);
    ruda::io::Reader& reader_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;
    uint64_t position_ = 0;
    int64_t size_ = -1;
    bool ended_ = false;
};

// A Reader over bytes in memory (that outlive it).
class MemoryReader : public ruda::io::Reader {
  public:
    MemoryReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t Read(void* buffer, size_t size) override;
    int64_t ReadAt(void* buffer, size_t size, uint64_t offset) override;
    int64_t Size() const override { return static_cast<int64_t>(size_); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- Output ----------------------------------------------------------------------------------
// Where an encoder's bytes go; Write throws Error(kWrite) when the writer says no.
class Sink {
  public:
    explicit Sink(ruda::io::Writer& writer) : writer_(writer) {}
    void Write(const void* data, size_t size);
    uint64_t written() const { return written_; }

  private:
    ruda::io::Writer& writer_;
    uint64_t written_ = 0;
};

// Collects bytes in memory.
class VectorWriter : public ruda::io::Writer {
  public:
    bool Write(const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

// ---- One call's settings ---------------------------------------------------------------------
struct ReadContext {
    const ruda::io::LoadOptions* options = nullptr;
    uint64_t limit = uint64_t{1} << 30;
    bool headerOnly = false;
    bool metadata = true;
    int page = 0;
    // Reports rows done of total; throws Error(kCancelled) when the callback says stop.
    void Rows(int64_t done, int64_t total) const;
};

struct WriteContext {
    const ruda::io::SaveOptions* options = nullptr;
    const Metadata* metadata = nullptr;  // null with strip
    void Rows(int64_t done, int64_t total) const;
};

// What a decoder hands back.
struct Decoded {
    ImagePtr image;  // null for a header-only read
    std::string details;
    Metadata metadata;
    int pages = 1;
    int type = -1, width = 0, height = 0, paletteSize = 0, dpmX = 0, dpmY = 0;
};

// ---- Image facts (common/image_facts.h) ------------------------------------------------------
using vivi_common::IsGrayType;
using vivi_common::IsPaletteType;
using vivi_common::StoredRowBytes;
using vivi_common::TypeBits;
using vivi_common::TypeMaxPalette;
using vivi_common::TypeName;
std::string LimitText(uint64_t limit);
// Throws Error(kLimit) unless an image of this size and type, and `extra` bytes of decoder
// buffers beside it, stay within the limit (and the sides within 1..2^31-1).
void CheckImageSize(const ReadContext& context, int64_t width, int64_t height, int type,
                    uint64_t extra = 0, const char* extraWhat = nullptr);
// Creates the image (after CheckImageSize); throws Error when the store refuses.
ImagePtr CreateImage(const ReadContext& context, int type, int width, int height,
                     const std::vector<RGBQUAD>& palette, int dpmX, int dpmY);
std::vector<RGBQUAD> PaletteOf(const PRuda& image);
// Fills the facts of decoded from its image (or leaves them as a header-only read set them).
void TakeFacts(Decoded& decoded);

// ---- Codecs ----------------------------------------------------------------------------------
Decoded DecodeBmp(Source& source, const ReadContext& context);
Decoded DecodePng(Source& source, const ReadContext& context);
Decoded DecodeJpeg(Source& source, const ReadContext& context);
Decoded DecodeTiff(Source& source, const ReadContext& context);
Decoded DecodeWebp(Source& source, const ReadContext& context);
Decoded DecodeAs(Format format, Source& source, const ReadContext& context);

void EncodeBmp(const PRuda& image, Sink& sink, const WriteContext& context);
void EncodePng(const PRuda& image, Sink& sink, const WriteContext& context);
void EncodeJpeg(const PRuda& image, Sink& sink, const WriteContext& context);
void EncodeTiff(const PRuda& image, Sink& sink, const WriteContext& context);
void EncodeWebp(const PRuda& image, Sink& sink, const WriteContext& context);
uint64_t BmpFileBytes(const PRuda& image, const Metadata* metadata);
// Throws Error(kUnsupported / kArgument) unless image can be written in format.
void CheckEncodable(Format format, const PRuda& image);

// ---- Rows in another form --------------------------------------------------------------------
// Row y of image as B, G, R bytes (3 a pixel) or gray bytes, for writers that take only 8-bit
// colour or gray: 16-bit samples rounded to 8 bits, palettes expanded, alpha flattened onto
// background (0xRRGGBB).
class FlatRows {
  public:
    FlatRows(const PRuda& image, uint32_t background);
    bool gray() const { return gray_; }
    const uint8_t* Row(int y);

  private:
    const PRuda& image_;
    int type_;
    int width_;
    bool gray_;
    uint8_t bg_[3];  // B, G, R
    std::vector<uint8_t> stored_, out_;
};

// ---- Metadata --------------------------------------------------------------------------------
// The EXIF orientation (1..8; 1 without one) and the same block with it set to 1.
int OrientationOf(const std::vector<uint8_t>& exif);
void SetOrientationToOne(std::vector<uint8_t>& exif);
// Turns and mirrors image by orientation (the exact library operations); throws on failure.
void ApplyOrientation(ImagePtr& image, int orientation);
// True for the XMP packet's namespace line of JPEG APP1 and the PNG keyword.
extern const char kXmpJpegHeader[29];  // "http://ns.adobe.com/xap/1.0/\0"
extern const char kXmpKeyword[];       // "XML:com.adobe.xmp"

}  // namespace ruda_io

#endif  // RUDA_IO_CODEC_H

// The input buffer, the output sink, image facts and the size check shared by the codecs.
#include <algorithm>
#include <cstring>
#include <string>

#include "io/codec.h"

namespace ruda::io {
Reader::~Reader() = default;
// Default for readers without random access: -1 is the failure value, distinct from the 0 that
// MemoryReader::ReadAt gives at or past the end.
int64_t Reader::ReadAt(void*, size_t, uint64_t) {
    return -1;
}
Writer::~Writer() = default;
}  // namespace ruda::io

namespace ruda_io {

// ---- Source ----------------------------------------------------------------------------------

Source::Source(ruda::io::Reader& reader) : reader_(reader), size_(reader.Size()) {}

// Makes at least want unread bytes lie contiguously from begin_. Returns false when the input ends
// first; the fewer bytes that did arrive stay buffered and readable. want must not exceed
// kBufferBytes, the whole room there is, which is why Peek caps its request.
bool Source::Fill(size_t want) {
    if (end_ - begin_ >= want) return true;
    if (buffer_.empty()) buffer_.resize(kBufferBytes);
    // Moving the unread bytes to the front frees the tail for reading and makes end_ alone the
    // count of unread bytes, which the loop below relies on. Pointers handed out by Peek go stale
    // here.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < want && !ended_) {
        // Asks for all the free room rather than the missing bytes, so many small reads share one
        // call. A short read just goes round again.
        const int64_t got = reader_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            throw Error("cannot read" + (reader_.error.empty() ? "" : ": " + reader_.error),
                        Code::kRead);
        }
        // Zero means the end of the input. The flag sticks, so the reader is not asked again.
        if (got == 0) ended_ = true;
        end_ += static_cast<size_t>(got);
    }
    return end_ - begin_ >= want;
}

// Copies from the buffer, refilling it as needed. A result below size means the input ended; a
// failing reader throws instead. position_ counts the bytes handed to the caller, not those
// waiting in the buffer.
size_t Source::Read(void* out, size_t size) {
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            // Large reads go straight to the caller once the buffer is empty.
            if (size - done >= kBufferBytes && !ended_) {
                // May return less than asked. The loop continues, and once the rest is below
                // kBufferBytes it goes through Fill.
                const int64_t got = reader_.Read(to + done, size - done);
                if (got < 0) {
                    throw Error("cannot read" + (reader_.error.empty() ? "" : ": " + reader_.error),
                                Code::kRead);
                }
                if (got == 0) {
                    ended_ = true;
                    break;
                }
                done += static_cast<size_t>(got);
                position_ += static_cast<uint64_t>(got);
                continue;
            }
            if (!Fill(1)) break;
        }
        const size_t take = std::min(size - done, end_ - begin_);
        std::memcpy(to + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
        position_ += take;
    }
    return done;
}

// On failure the bytes that were there have already been consumed and copied to out.
void Source::ReadExact(void* out, size_t size, const char* what) {
    if (Read(out, size) != size) throw Error(std::string("truncated: ") + what + " is cut short");
}

// Shows coming bytes without consuming them: begin_ and position_ stay, so DecodeJpeg can test the
// marker and still decode from the start. The pointer holds only until the next call that refills
// the buffer, and it is null if size is 0 before anything was buffered.
size_t Source::Peek(const uint8_t** data, size_t size) {
    size = std::min(size, kBufferBytes);
    // The result can be ignored, as a short input shows in the returned count.
    Fill(size);
    *data = buffer_.empty() ? nullptr : buffer_.data() + begin_;
    return std::min(size, end_ - begin_);
}

// Reads and discards, so it needs no seeking: 10000 bytes go as 4096, 4096 and 1808. False means
// the input ended first.
bool Source::Skip(uint64_t bytes) {
    uint8_t scratch[4096];
    while (bytes > 0) {
        // The minimum is taken in 64 bits before narrowing, so a huge count is not cut where
        // size_t is smaller.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof scratch));
        const size_t got = Read(scratch, take);
        bytes -= got;
        if (got < take) return false;
    }
    return true;
}

uint64_t Source::Remaining() const {
    // A negative size means unknown; the largest value keeps a comparison against the remaining
    // bytes from refusing such input.
    if (size_ < 0) return UINT64_MAX;
    const uint64_t size = static_cast<uint64_t>(size_);
    return position_ >= size ? 0 : size - position_;
}

int64_t MemoryReader::ReadAt(void* buffer, size_t size, uint64_t offset) {
    // Also keeps the subtraction below from wrapping. pos_ plays no part here, so sequential reads
    // are undisturbed.
    if (offset >= size_) return 0;
    const size_t take = std::min<uint64_t>(size, size_ - offset);
    if (take) std::memcpy(buffer, data_ + offset, take);
    return static_cast<int64_t>(take);
}

int64_t MemoryReader::Read(void* buffer, size_t size) {
    // take never exceeds what is left, so pos_ stays at or below size_ and the difference cannot
    // wrap.
    const size_t take = std::min(size, size_ - pos_);
    if (take) std::memcpy(buffer, data_ + pos_, take);
    pos_ += take;
    return static_cast<int64_t>(take);
}

// ---- Sink ------------------------------------------------------------------------------------

void Sink::Write(const void* data, size_t size) {
    if (size == 0) return;
    if (!writer_.Write(data, size)) {
        throw Error(writer_.error.empty() ? "cannot write" : writer_.error, Code::kWrite);
    }
    // Reached only after the writer accepted the bytes, so failed writes are not counted.
    written_ += size;
}

bool VectorWriter::Write(const void* data, size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
    return true;
}

// Without options or a callback nothing is reported. A callback returning false stops the work by
// exception, which ReadJpeg catches inside its row loop.
void ReadContext::Rows(int64_t done, int64_t total) const {
    if (options && options->progress && !options->progress(done, total)) {
        throw Error("cancelled", Code::kCancelled);
    }
}

// WriteJpeg keeps this exception, and EncodeJpeg rethrows it after destroying the compressor.
void WriteContext::Rows(int64_t done, int64_t total) const {
    if (options && options->progress && !options->progress(done, total)) {
        throw Error("cancelled", Code::kCancelled);
    }
}

// ---- Image facts -----------------------------------------------------------------------------

std::string LimitText(uint64_t limit) {
    return "the limit of " + std::to_string(limit) + " bytes";
}

void CheckImageSize(const ReadContext& context, int64_t width, int64_t height, int type,
                    uint64_t extra, const char* extraWhat) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // Must precede the unsigned arithmetic below, where a negative size would turn into a huge
    // one.
    if (width < 1 || height < 1) throw Error("image of " + size + " pixels has no area");
    // Both are at most 2^32 here, so the product of the row bytes (< 2^38) and the height
    // cannot overflow 64 bits.
    if (width > INT32_MAX || height > INT32_MAX) {
        throw Error("image of " + size + " pixels is too large", Code::kLimit);
    }
    const uint64_t bytes = StoredRowBytes(width, type) * static_cast<uint64_t>(height);
    if (bytes > context.limit) {
        throw Error("image of " + size + " pixels (" + TypeName(type) + ") needs " +
                        std::to_string(bytes) + " bytes, more than " + LimitText(context.limit),
                    Code::kLimit);
    }
    // Subtracting is sound because bytes is within the limit by now, whereas bytes + extra could
    // wrap. With a limit of 1000 and 900 bytes of image, an extra of 100 passes and 101 is
    // refused.
    if (extra > context.limit - bytes) {
        throw Error("image of " + size + " pixels (" + TypeName(type) + ") needs " +
                        std::to_string(bytes) + " bytes and its " +
                        (extraWhat ? extraWhat : "decoder") + " " + std::to_string(extra) +
                        " more, more than " + LimitText(context.limit),
                    Code::kLimit);
    }
}

ImagePtr CreateImage(const ReadContext& context, int type, int width, int height,
                     const std::vector<RGBQUAD>& palette, int dpmX, int dpmY) {
    // Refuses an oversized image before the store allocates anything.
    CheckImageSize(context, width, height, type);
    // A palette type given no colours gets the type's full number of entries; other types get
    // none.
    const int entries = IsPaletteType(type) ? (palette.empty() ? TypeMaxPalette(type)
                                                               : static_cast<int>(palette.size()))
                                            : 0;
    auto image = std::make_unique<PRuda>();
    if (!image->CreateImage(type, width, height, entries,
                            palette.empty() ? nullptr : palette.data(), dpmX, dpmY,
                            ruda::kMemDefault, 0, 0)) {
        throw Error("the image store could not create a " + std::to_string(width) + " x " +
                    std::to_string(height) + " image of type " + std::to_string(type));
    }
    return image;
}

std::vector<RGBQUAD> PaletteOf(const PRuda& image) {
    // The clamp keeps a negative count from becoming an enormous size_t.
    std::vector<RGBQUAD> palette(static_cast<size_t>(std::max(0, image.GetPaletteSize())));
    if (!palette.empty()) {
        const int got = image.GetPaletteColours(palette.data(), static_cast<int>(palette.size()));
        palette.resize(static_cast<size_t>(std::max(0, got)));
    }
    return palette;
}

void TakeFacts(Decoded& decoded) {
    // A header-only decode has no image, so the facts the codec filled in stay.
    if (!decoded.image) return;
    const PRuda& image = *decoded.image;
    decoded.type = image.GetImageType();
    decoded.width = image.GetImageWidth();
    decoded.height = image.GetImageHeight();
    decoded.paletteSize = IsPaletteType(decoded.type) ? image.GetPaletteSize() : 0;
    decoded.dpmX = image.GetDpmX();
    decoded.dpmY = image.GetDpmY();
}

// ---- Flat rows -------------------------------------------------------------------------------

namespace {

// Entry order does not matter, only that each colour has equal channels. An empty palette does not
// count as gray.
bool IsGrayPalette(const std::vector<RGBQUAD>& palette) {
    for (const RGBQUAD& c : palette) {
        if (c.rgbRed != c.rgbGreen || c.rgbGreen != c.rgbBlue) return false;
    }
    return !palette.empty();
}

// Scales 0..65535 to 0..255, rounding to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662 /
// 65535 = 1, and 65535 gives 255. The largest sum, 16744192, fits easily in 32 bits.
uint8_t Round16(unsigned high, unsigned low) {
    const unsigned v = high << 8 | low;
    return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

}  // namespace

FlatRows::FlatRows(const PRuda& image, uint32_t background)
    : image_(image), type_(image.GetImageType()), width_(image.GetImageWidth()) {
    gray_ = IsGrayType(type_) || (IsPaletteType(type_) && IsGrayPalette(PaletteOf(image)));
    // The low byte comes first, matching the B, G, R order of the rows: 0x102030 gives 0x30, 0x20,
    // 0x10.
    bg_[0] = static_cast<uint8_t>(background);
    bg_[1] = static_cast<uint8_t>(background >> 8);
    bg_[2] = static_cast<uint8_t>(background >> 16);
    // Six bytes a pixel covers the widest stored type, three 16-bit samples.
    stored_.resize(static_cast<size_t>(width_) * 6 + 8);
    out_.resize(static_cast<size_t>(width_) * 3 + 8);
}

// Returns one byte a pixel for gray images, otherwise B, G, R. The pointer is to out_, which the
// next call overwrites, so a row must be used before another is fetched.
const uint8_t* FlatRows::Row(int y) {
    const int last = width_ - 1;
    uint8_t* out = out_.data();
    switch (type_) {
        case ruda::kGray8:
        case ruda::kBgr24:
            // These types are stored in the output layout already, so no second buffer is needed.
            image_.GetHorLine(0, last, y, out);
            return out;
        case ruda::kGray16:
            image_.GetHorLine(0, last, y, stored_.data());
            for (int x = 0; x < width_; ++x)
                out[x] = Round16(stored_[2 * x], stored_[2 * x + 1]);
            return out;
        case ruda::kBgr48:  // B, G, R samples, each high byte first
            image_.GetHorLine(0, last, y, stored_.data());
            for (int x = 0; x < 3 * width_; ++x)
                out[x] = Round16(stored_[2 * x], stored_[2 * x + 1]);
            return out;
        case ruda::kBgrx32:
            image_.GetHorLine(0, last, y, stored_.data());
            for (int x = 0; x < width_; ++x)
                std::memcpy(out + 3 * x, stored_.data() + 4 * x, 3);
            return out;
        case ruda::kBgra32:
            image_.GetHorLine(0, last, y, stored_.data());
            for (int x = 0; x < width_; ++x) {
                const uint8_t* p = stored_.data() + 4 * x;
                const unsigned a = p[3];
                for (int c = 0; c < 3; ++c) {
                    // Blends with rounding: sample 200, alpha 128 and background 255 give (25600 +
                    // 32385 + 127) / 255 = 227. Alpha 0 yields exactly the background, 255 exactly
                    // the sample.
                    out[3 * x + c] =
                        static_cast<uint8_t>((p[c] * a + bg_[c] * (255u - a) + 127u) / 255u);
                }
            }
            return out;
        default:
            break;
    }
    // The row layout must agree with gray(), from which EncodeJpeg picks one or three components.
    if (gray_) {
        image_.GetGrayHorLine(0, last, y, out, nullptr);
    } else {
        image_.Get24bitHorLine(0, last, y, out);
    }
    return out;
}

}  // namespace ruda_io

// Shared pieces of the fuzz targets: the layout of an operation call in the input's leading
// bytes, images built from it, image snapshots and comparisons, and a progress callback that
// checks every report and cancels at a chosen one.
//
// An operation input is the fixed-size OpCall record (fields read one after another, missing
// bytes read as 0) followed by pixel bytes, which fill the images row by row and repeat as
// needed. The seed generator writes the same record with Encode, so seeds stay valid when
// fields are added.
//
// A property that does not hold is reported on standard error and ends the process with
// abort(), which libFuzzer records as a crash and the corpus replay as a failed test.
#ifndef VIVI_FUZZ_FUZZ_SUPPORT_H
#define VIVI_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// Reads little-endian values from the front of the input; past the end every byte is 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : (pos_++, 0); }
    template <typename T>
    T Get() {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        T out;
        std::memcpy(&out, &value, sizeof out);  // low bytes on a little-endian host
        return out;
    }
    // The bytes after the record.
    const uint8_t* rest() const { return pos_ < size_ ? data_ + pos_ : nullptr; }
    size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Appends values in the Reader's layout.
class Writer {
  public:
    template <typename T>
    void Put(T value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    std::vector<uint8_t> bytes;
};

// How an image argument is made.
struct ImageShape {
    uint8_t type = 1;     // modulo 11
    uint8_t width = 0;    // + 1: 1..256
    uint8_t height = 0;   // + 1: 1..256
    uint8_t memType = 0;  // modulo 3: memory type 15, 1 or 8
    uint8_t state = 0;    // modulo 4: 0, 1 an image; 2 an empty object; 3 a null pointer
};

// Flag bits of OpCall::flags.
enum : uint16_t {
    kAlias = 1 << 0,         // the second image argument is the first one
    kMaskIsFirst = 1 << 1,   // the mask argument is the first image
    kNullRect = 1 << 2,      // CombineImage: no rectangle
    kNullPoint = 1 << 3,     // CombineImage: no position
    kNullCallback = 1 << 4,  // no progress callback
    kRawGrid = 1 << 5,       // the grid factor as given, not reduced to 0..9
};

struct OpCall {
    uint8_t op = 0;  // the export, modulo the family's count
    ImageShape first, second, mask;
    uint16_t flags = 0;
    int32_t angle = 0;
    int32_t grid = 0;
    int32_t mode = 0;  // Invert's invertPixels, Composite's mode, smooth, gray level
    uint64_t background = 0;
    int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t point[2] = {0, 0};
    int16_t newWidth = 0, newHeight = 0;
    uint16_t cancelAt = 0;  // cancel at this report after Begin (0: never)
    int32_t start = 0, end = 100;

    // The fields in record order, for reading and writing alike.
    template <typename Visit>
    void Fields(Visit&& visit) {
        visit(op);
        for (ImageShape* shape : {&first, &second, &mask}) {
            visit(shape->type);
            visit(shape->width);
            visit(shape->height);
            visit(shape->memType);
            visit(shape->state);
        }
        visit(flags);
        visit(angle);
        visit(grid);
        visit(mode);
        visit(background);
        for (int32_t& v : rect)
            visit(v);
        for (int32_t& v : point)
            visit(v);
        visit(newWidth);
        visit(newHeight);
        visit(cancelAt);
        visit(start);
        visit(end);
    }

    static OpCall Decode(Reader& reader) {
        OpCall call;
        call.Fields([&](auto& field) { field = reader.Get<std::decay_t<decltype(field)>>(); });
        return call;
    }

    std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels) {
        Writer writer;
        Fields([&](auto& field) { writer.Put(field); });
        writer.bytes.insert(writer.bytes.end(), pixels.begin(), pixels.end());
        return writer.bytes;
    }

    // The grid factor to use: small unless kRawGrid, and raw values above 9 only on images
    // small enough that 256 x 256 samples a pixel stay quick.
    int32_t Grid() const {
        if (!(flags & kRawGrid)) return static_cast<int32_t>(static_cast<uint32_t>(grid) % 10);
        const int area = (first.width + 1) * (first.height + 1);
        return grid > 9 && area > 16 ? grid % 10 : grid;
    }
};

// The image objects of a call; Arg gives the pointer an argument receives.
struct Images {
    std::unique_ptr<PRuda> first, second, mask;
    PRuda* firstArg = nullptr;
    PRuda* secondArg = nullptr;
    PRuda* maskArg = nullptr;
};

inline int MemTypeOf(const ImageShape& shape) {
    static const int kMemTypes[3] = {15, 1, 8};
    return kMemTypes[shape.memType % 3];
}

// An image per shape, its pixels from the bytes (repeated; a fixed pattern without any).
inline std::unique_ptr<PRuda> MakeImage(const ImageShape& shape, const uint8_t* bytes, size_t size,
                                        size_t& offset) {
    auto image = std::make_unique<PRuda>();
    if (shape.state % 4 >= 2) return image;
    const int type = shape.type % 11;
    if (!image->CreateImage(type, shape.width + 1, shape.height + 1, 0, nullptr, 2835, 3780,
                            MemTypeOf(shape), 0, 0)) {
        Fail("CreateImage refused a size up to 256 x 256");
    }
    const int width = image->GetImageWidth();
    std::vector<uint8_t> row(image->GetHorLineSize(0, width - 1));
    for (int y = 0; y < image->GetImageHeight(); ++y) {
        for (uint8_t& b : row) {
            b = size ? bytes[offset++ % size] : static_cast<uint8_t>(offset++ * 131 + 7);
        }
        image->PutHorLine(0, width - 1, y, row.data());
    }
    if (image->GetPaletteSize() > 0) {  // a palette from the bytes too, so entries differ
        std::vector<RGBQUAD> palette(image->GetPaletteSize());
        for (RGBQUAD& entry : palette) {
            entry.rgbBlue = size ? bytes[offset++ % size] : 0;
            entry.rgbGreen = size ? bytes[offset++ % size] : 0;
            entry.rgbRed = size ? bytes[offset++ % size] : 0;
            entry.rgbReserved = 0;
        }
        image->SetPaletteColours(palette.data(), static_cast<int>(palette.size()));
    }
    return image;
}

inline Images MakeImages(const OpCall& call, const uint8_t* bytes, size_t size) {
    Images images;
    size_t offset = 0;
    images.first = MakeImage(call.first, bytes, size, offset);
    images.second = MakeImage(call.second, bytes, size, offset);
    images.mask = MakeImage(call.mask, bytes, size, offset);
    images.firstArg = call.first.state % 4 == 3 ? nullptr : images.first.get();
    images.secondArg = call.flags & kAlias          ? images.firstArg
                       : call.second.state % 4 == 3 ? nullptr
                                                    : images.second.get();
    images.maskArg = call.flags & kMaskIsFirst  ? images.firstArg
                     : call.mask.state % 4 == 3 ? nullptr
                                                : images.mask.get();
    return images;
}

// Everything observable of an image: type, size, resolution, memory type, palette and the
// stored bytes of every row (bits past the last pixel cleared).
struct Snapshot {
    int type = -1, width = 0, height = 0, dpmX = 0, dpmY = 0, memType = 0;
    std::vector<RGBQUAD> palette;
    std::vector<std::vector<uint8_t>> rows;

    static Snapshot Of(const PRuda* image) {
        Snapshot s;
        if (!image) return s;
        s.type = image->GetImageType();
        s.width = image->GetImageWidth();
        s.height = image->GetImageHeight();
        s.dpmX = image->GetDpmX();
        s.dpmY = image->GetDpmY();
        s.memType = image->GetMemType();
        s.palette.resize(static_cast<size_t>(image->GetPaletteSize()));
        if (!s.palette.empty())
            image->GetPaletteColours(s.palette.data(), static_cast<int>(s.palette.size()));
        for (int y = 0; y < s.height; ++y) {
            std::vector<uint8_t> row(image->GetHorLineSize(0, s.width - 1));
            image->GetHorLine(0, s.width - 1, y, row.data());
            const int used = (s.width * image->GetBitCount()) % 8;
            if (image->GetBitCount() < 8 && used && !row.empty())
                row.back() &= static_cast<uint8_t>(0xFF << (8 - used));
            s.rows.push_back(std::move(row));
        }
        return s;
    }

    bool SamePixels(const Snapshot& o) const {
        return type == o.type && width == o.width && height == o.height && rows == o.rows;
    }
    bool SamePalette(const Snapshot& o) const {
        if (palette.size() != o.palette.size()) return false;
        for (size_t i = 0; i < palette.size(); ++i) {
            const RGBQUAD &a = palette[i], &b = o.palette[i];
            if (a.rgbBlue != b.rgbBlue || a.rgbGreen != b.rgbGreen || a.rgbRed != b.rgbRed)
                return false;
        }
        return true;
    }
    bool operator==(const Snapshot& o) const {
        return SamePixels(o) && SamePalette(o) && dpmX == o.dpmX && dpmY == o.dpmY &&
               memType == o.memType;
    }
    bool operator!=(const Snapshot& o) const { return !(*this == o); }
};

// The progress callback of a call: every report must carry the caller's start and end; the
// report numbered cancelAt after Begin answers 1. One watch is active at a time per thread.
class ProgressWatch {
  public:
    ProgressWatch(int32_t start, int32_t end, int cancelAt)
        : start_(start), end_(end), cancelAt_(cancelAt) {
        active() = this;
    }
    ~ProgressWatch() { active() = nullptr; }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    static int32_t VIVI_CALL Callback(int32_t start, int32_t end, int32_t /*current*/) {
        ProgressWatch* self = active();
        if (!self) Fail("a report outside any call");
        Check(start == self->start_ && end == self->end_,
              "a report without the caller's start and end");
        const int afterBegin = self->reports_++;
        const bool cancel = self->cancelAt_ > 0 && afterBegin == self->cancelAt_;
        self->cancelled_ = self->cancelled_ || cancel;
        return cancel ? 1 : 0;
    }

    // A cancel was asked for (the operation may have ignored it).
    bool cancelled() const { return cancelled_; }
    int reports() const { return reports_; }

  private:
    static ProgressWatch*& active() {
        static thread_local ProgressWatch* watch = nullptr;
        return watch;
    }
    int32_t start_, end_;
    int cancelAt_;
    int reports_ = 0;
    bool cancelled_ = false;
};

// An in-place operation's image after a call: unchanged when the call failed without being
// asked to cancel.
inline void CheckFailedInPlace(int32_t result, const ProgressWatch& watch, const Snapshot& before,
                               const PRuda* image, const char* what) {
    if (result == 0 && !watch.cancelled()) Check(Snapshot::Of(image) == before, what);
}

// Each row of after is the row of one of the two snapshots (an operation stopped part way).
inline bool RowsFromEither(const Snapshot& after, const Snapshot& a, const Snapshot& b) {
    if (after.width != a.width || after.height != a.height || a.rows.size() != b.rows.size())
        return false;
    for (size_t y = 0; y < after.rows.size(); ++y) {
        if (after.rows[y] != a.rows[y] && after.rows[y] != b.rows[y]) return false;
    }
    return true;
}

// The callback a call passes.
inline ProgressCallback CallbackOf(const OpCall& call) {
    return call.flags & kNullCallback ? nullptr : &ProgressWatch::Callback;
}

// One operation input taken apart: the call, its images, the first image as it was, and the
// progress watch and callback. Every operation target starts with one.
class Session {
  public:
    Session(const uint8_t* data, size_t size)
        : reader_(data, size),
          call(OpCall::Decode(reader_)),
          im(MakeImages(call, reader_.rest(), reader_.restSize())),
          first(Snapshot::Of(im.firstArg)),
          watch(call.start, call.end, call.cancelAt),
          callback(CallbackOf(call)) {}

  private:
    Reader reader_;

  public:
    const OpCall call;
    Images im;
    const Snapshot first;
    ProgressWatch watch;
    const ProgressCallback callback;
};

}  // namespace fuzz

#endif  // VIVI_FUZZ_FUZZ_SUPPORT_H

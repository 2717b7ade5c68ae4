// WebP files through libwebp.
//
// Reads lossy and lossless files, with or without alpha: with alpha -> 10, without -> 1; the
// ICC profile, EXIF and XMP chunks of the extended format are kept. The file is read whole (its
// compressed bytes, within the limit) and decoded into a buffer of the picture, counted against
// the limit beside the image, from which the rows go into the store.
// Writes lossy (the quality asked for) or lossless: type 10 with its alpha, every other type as
// 24-bit colour (through FlatRows), with the metadata in ICCP, EXIF and XMP chunks (libwebpmux).
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/codec.h"

namespace ruda_io {
namespace {

// Converts between WebP bytes and images, with libwebp doing the compression. Decoding gathers the
// source into memory, checks the header, fills in the type, size, details and requested metadata,
// and stops there for a header-only read; otherwise it unpacks the pixels into one buffer and
// hands them on row by row. Encoding runs the other way: rows are packed into a buffer,
// compressed, wrapped again with metadata if there is some, and written in a single call. The
// functions share no state, and each large buffer is dropped once the next stage no longer needs
// it.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The ICCP, EXIF and XMP chunks of a RIFF WebP file.
void TakeChunks(const std::vector<uint8_t>& file, Metadata& metadata) {
    // Chunks start after the 12 bytes of "RIFF", the file size and "WEBP"; the caller has already
    // checked that these are present.
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint8_t* head = file.data() + at;
        const uint64_t length = Le32(head + 4);
        // A chunk that claims more bytes than remain ends the walk, and metadata found before it
        // is kept. The 64-bit length keeps this sum from wrapping.
        if (at + 8 + length > file.size()) break;
        const uint8_t* data = head + 8;
        // Because assign replaces the old contents, a repeated chunk leaves the last one in place.
        if (std::memcmp(head, "ICCP", 4) == 0) metadata.icc.assign(data, data + length);
        if (std::memcmp(head, "EXIF", 4) == 0) {
            // Some writers keep the JPEG marker's "Exif\0\0" in front.
            const size_t skip = length > 6 && std::memcmp(data, "Exif\0\0", 6) == 0 ? 6 : 0;
            metadata.exif.assign(data + skip, data + length);
        }
        if (std::memcmp(head, "XMP ", 4) == 0) metadata.xmp.assign(data, data + length);
        // RIFF pads odd payloads to an even size, and the length field leaves the pad byte out: a
        // length of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + static_cast<size_t>(length + (length & 1));
    }
}

// Lets unique_ptr delete the mux on every way out, including the throws in EncodeWebp.
struct MuxCloser {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

}  // namespace

Decoded DecodeWebp(Source& source, const ReadContext& context) {
    std::vector<uint8_t> file;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const size_t got = source.Read(chunk.data(), chunk.size());
        if (got == 0) break;
        // Tested before the append, so the buffer never holds more than the limit; a file of
        // exactly that size is accepted.
        if (file.size() + got > context.limit) {
            throw Error("a WebP file is read whole, and this one is larger than " +
                            LimitText(context.limit),
                        Code::kLimit);
        }
        file.insert(file.end(), chunk.begin(), chunk.begin() + got);
    }
    // The size test comes first, since the comparisons read up to byte 11.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
        throw Error("not a WebP file (no RIFF WEBP header)");
    }
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) {
        throw Error("malformed WebP: the headers cannot be read");
    }
    Decoded decoded;
    const bool alpha = features.has_alpha != 0;
    const int type = alpha ? ruda::kBgra32 : ruda::kBgr24;
    const int width = features.width, height = features.height;
    decoded.details = std::string(features.format == 2 ? "lossless" : "lossy") +
                      (alpha ? ", with alpha" : "") +
                      (features.has_animation ? ", animated (first frame)" : "");
    // Done before the header-only return, so such a read also delivers the metadata.
    if (context.metadata) TakeChunks(file, decoded.metadata);
    decoded.type = type;
    decoded.width = width;
    decoded.height = height;
    const int step = alpha ? 4 : 3;
    // Widened to 64 bits before multiplying, so the product is not computed in int. A 1000 x 500
    // picture with alpha gives 2,000,000 bytes.
    const uint64_t pixels = static_cast<uint64_t>(width) * height * step;
    // Has to come before the image and the picture buffer are allocated, as both sizes derive from
    // the file's own header.
    CheckImageSize(context, width, height, type, pixels, "WebP decoder");
    if (context.headerOnly) return decoded;
    decoded.image = CreateImage(context, type, width, height, {}, 0, 0);
    std::vector<uint8_t> picture(static_cast<size_t>(pixels));
    const int stride = width * step;
    // Rows are packed without padding, so the stride is width * step. Both calls return null on
    // failure.
    const uint8_t* done =
        alpha ? WebPDecodeBGRAInto(file.data(), file.size(), picture.data(), picture.size(), stride)
              : WebPDecodeBGRInto(file.data(), file.size(), picture.data(), picture.size(), stride);
    if (!done) throw Error("malformed WebP: the picture cannot be decoded");
    // Swapping with an empty vector gives the memory back, which clear() need not do. The metadata
    // was copied out earlier and does not depend on it.
    std::vector<uint8_t>().swap(file);
    for (int y = 0; y < height; ++y) {
        decoded.image->PutHorLine(0, width - 1, y,
                                  picture.data() + static_cast<size_t>(y) * stride);
        context.Rows(y + 1, height);
    }
    return decoded;
}

void EncodeWebp(const PRuda& image, Sink& sink, const WriteContext& context) {
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    const bool alpha = image.GetImageType() == ruda::kBgra32;
    const int step = alpha ? 4 : 3;
    // Holds packed BGRA or BGR rows, the layout that the encoder calls below expect with their
    // stride.
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * step);
    FlatRows flat(image, 0xFFFFFF);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.data() + static_cast<size_t>(y) * width * step;
        if (alpha) {
            image.GetHorLine(0, width - 1, y, row);
        } else if (flat.gray()) {
            const uint8_t* gray = flat.Row(y);
            for (int x = 0; x < width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = gray[x];
        } else {
            std::memcpy(row, flat.Row(y), static_cast<size_t>(width) * 3);
        }
        // Packing counts as the first half of the progress. With 100 rows it ends at 100 of 200,
        // and the final call after the write reports 200 of 200.
        context.Rows(y + 1, 2 * int64_t{height});
    }
    // The options may be null, which means lossy at quality 90.
    const ruda::io::SaveOptions* options = context.options;
    const bool lossless = options && options->lossless;
    const float quality = static_cast<float>(options ? options->quality : 90);
    uint8_t* encoded = nullptr;
    const int stride = width * step;
    size_t size = 0;
    if (lossless) {
        size = alpha ? WebPEncodeLosslessBGRA(picture.data(), width, height, stride, &encoded)
                     : WebPEncodeLosslessBGR(picture.data(), width, height, stride, &encoded);
    } else {
        size = alpha ? WebPEncodeBGRA(picture.data(), width, height, stride, quality, &encoded)
                     : WebPEncodeBGR(picture.data(), width, height, stride, quality, &encoded);
    }
    std::vector<uint8_t>().swap(picture);
    // The encoder calls report failure by returning a size of 0.
    if (size == 0 || !encoded) throw Error("WebP encoding failed", Code::kWrite);
    // The encoder allocated its output, so it is copied into a vector and then released with
    // WebPFree.
    std::vector<uint8_t> bytes(encoded, encoded + size);
    WebPFree(encoded);
    if (const Metadata* m = context.metadata) {
        WebPData bitstream{bytes.data(), bytes.size()};
        // The 1 makes the mux copy the bitstream, so bytes can be overwritten further down while
        // the mux still exists.
        std::unique_ptr<WebPMux, MuxCloser> mux(WebPMuxCreate(&bitstream, 1));
        if (!mux) throw Error("WebP encoding failed (metadata)", Code::kWrite);
        const struct {
            const char* id;
            const std::vector<uint8_t>* data;
        } chunks[] = {{"ICCP", &m->icc}, {"EXIF", &m->exif}, {"XMP ", &m->xmp}};
        for (const auto& c : chunks) {
            // Empty metadata adds no chunk.
            if (c.data->empty()) continue;
            WebPData data{c.data->data(), c.data->size()};
            if (WebPMuxSetChunk(mux.get(), c.id, &data, 1) != WEBP_MUX_OK) {
                throw Error(std::string("WebP encoding failed (") + c.id + ")", Code::kWrite);
            }
        }
        WebPData assembled{};
        if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
            throw Error("WebP encoding failed (metadata)", Code::kWrite);
        }
        // The assembled file, bitstream and metadata together, replaces the plain one. Its memory
        // belongs to the caller, hence the copy before WebPDataClear.
        bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
    }
    sink.Write(bytes.data(), bytes.size());
    context.Rows(2 * int64_t{height}, 2 * int64_t{height});
}

}  // namespace ruda_io

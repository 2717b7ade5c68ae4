// JPEG files through libjpeg-turbo.
//
// Reads gray JPEGs as type 5 and colour ones (YCbCr, RGB) as type 1, scanline by scanline into
// the store, taking the file's bytes as the decoder asks for them. CMYK and YCCK load as type 1
// too: with C, M, Y, K as stored by Adobe's writers, inverted (255 means no ink),
// R = C K / 255, G = M K / 255 and B = Y K / 255, rounded; files without Adobe's marker store ink
// amounts and are inverted first. A progressive file's coefficient buffers count against the
// limit beside the image, and a file of more than kMaxScans scans is refused.
// Writes every type: 1 and 5 as they are, the others through FlatRows (16-bit samples rounded to
// 8 bits, palettes expanded, alpha flattened onto the background). The JFIF density is carried
// as dots per inch; the ICC profile (APP2, over as many segments as it needs), EXIF and XMP
// (APP1) both ways. Warnings of the decoder (a truncated or corrupt stream) are errors here.
//
// libjpeg reports errors by longjmp; the functions that call setjmp keep every C++ object in
// the state they are given.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// The message codes (JWRN_JPEG_EOF) and the WARNMS macro.
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "io/codec.h"

namespace ruda_io {
namespace {

// libjpeg-turbo's own tools stop at this many scans; a real progressive file has about ten.
constexpr int kMaxScans = 500;
constexpr size_t kExifHeaderBytes = 6;  // "Exif\0\0"
// The most bytes read before the image's first scan (markers, metadata, or garbage between
// them): a stream that never comes to its pixels is refused after this much.
constexpr uint64_t kMaxHeaderBytes = uint64_t{64} << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    manager->base.format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
    if (level < 0) OnJpegError(info);  // a warning: the stream is damaged
}

// A libjpeg source that pulls from a Source.
struct SourceManager {
    jpeg_source_mgr base;
    Source* source;
    ErrorManager* errors;
    std::string error;
    Code code = Code::kMalformed;
    bool headerDone = false;
    JOCTET buffer[1 << 16];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    auto* manager = reinterpret_cast<SourceManager*>(info->src);
    size_t got = 0;
    try {
        got = manager->source->Read(manager->buffer, sizeof manager->buffer);
    } catch (const Error& error) {
        manager->error = error.what();
        manager->code = error.code();
        std::snprintf(manager->errors->message, sizeof manager->errors->message, "%s",
                      error.what());
        std::longjmp(manager->errors->jump, 1);
    }
    if (!manager->headerDone && manager->source->position() > kMaxHeaderBytes) {
        std::snprintf(manager->errors->message, sizeof manager->errors->message,
                      "no image data in the first %llu MiB",
                      static_cast<unsigned long long>(kMaxHeaderBytes >> 20));
        std::longjmp(manager->errors->jump, 1);
    }
    if (got == 0) {
        // The end came early: an end-of-image marker lets libjpeg finish with its warning,
        // which the message handler turns into an error.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        manager->base.next_input_byte = kEnd;
        manager->base.bytes_in_buffer = 2;
        WARNMS(info, JWRN_JPEG_EOF);
        return TRUE;
    }
    manager->base.next_input_byte = manager->buffer;
    manager->base.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long bytes) {
    auto* manager = reinterpret_cast<SourceManager*>(info->src);
    while (bytes > 0) {
        if (manager->base.bytes_in_buffer == 0) FillInput(info);
        const size_t take =
            std::min<size_t>(static_cast<size_t>(bytes), manager->base.bytes_in_buffer);
        manager->base.next_input_byte += take;
        manager->base.bytes_in_buffer -= take;
        bytes -= static_cast<long>(take);
    }
}

void TermSource(j_decompress_ptr) {}

struct DecodeState {
    Source* source = nullptr;
    const ReadContext* context = nullptr;
    int type = ruda::kBgr24;
    bool cmyk = false;
    bool inverted = false;  // CMYK as Adobe writes it
    JDIMENSION width = 0, height = 0;
    int dpmX = 0, dpmY = 0;
    std::vector<uint8_t> row;  // one decoded scanline
    std::vector<uint8_t> bgr;  // a CMYK scanline as B, G, R
    std::string error;
    Code code = Code::kMalformed;
    Decoded decoded;
    jpeg_progress_mgr progress{};
};

int DpiToDpm(double dpi) {
    return static_cast<int>(std::lround(dpi / 0.0254));
}

// One CMYK scanline as B, G, R bytes.
void CmykToBgr(const uint8_t* cmyk, JDIMENSION width, bool inverted, uint8_t* bgr) {
    for (JDIMENSION x = 0; x < width; ++x) {
        const uint8_t* p = cmyk + 4 * x;
        const unsigned c = inverted ? p[0] : 255u - p[0], m = inverted ? p[1] : 255u - p[1],
                       y = inverted ? p[2] : 255u - p[2], k = inverted ? p[3] : 255u - p[3];
        bgr[3 * x] = static_cast<uint8_t>((y * k + 127) / 255);
        bgr[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgr[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

// Refuses files of too many scans as the decoder meets them.
void OnProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->progressive_mode && info->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(info->err);
        std::snprintf(errors->message, sizeof errors->message,
                      "progressive JPEG of more than %d scans refused", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// EXIF and XMP from the saved APP1 markers.
void TakeMarkers(jpeg_decompress_struct* info, Metadata& metadata) {
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const size_t xmpHeader = sizeof kXmpJpegHeader;
        if (metadata.exif.empty() && m->data_length > kExifHeaderBytes &&
            std::memcmp(m->data, "Exif\0\0", kExifHeaderBytes) == 0) {
            metadata.exif.assign(m->data + kExifHeaderBytes, m->data + m->data_length);
        } else if (metadata.xmp.empty() && m->data_length > xmpHeader &&
                   std::memcmp(m->data, kXmpJpegHeader, xmpHeader) == 0) {
            metadata.xmp.assign(m->data + xmpHeader, m->data + m->data_length);
        }
    }
}

bool ReadJpeg(jpeg_decompress_struct* info, ErrorManager* errors, SourceManager* manager,
              DecodeState* state) {
    if (setjmp(errors->jump)) {
        state->error = manager->error.empty() ? errors->message : manager->error;
        state->code = manager->error.empty() ? state->code : manager->code;
        return false;
    }
    const ReadContext& context = *state->context;
    jpeg_create_decompress(info);
    info->src = &manager->base;
    state->progress.progress_monitor = OnProgress;
    info->progress = &state->progress;
    if (context.metadata) {
        jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_read_header(info, TRUE);
    manager->headerDone = true;
    state->width = info->image_width;
    state->height = info->image_height;
    if (info->density_unit == 1) {
        state->dpmX = DpiToDpm(info->X_density);
        state->dpmY = DpiToDpm(info->Y_density);
    } else if (info->density_unit == 2) {
        state->dpmX = info->X_density * 100;
        state->dpmY = info->Y_density * 100;
    }
    const char* space = "";
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            state->type = ruda::kGray8;
            info->out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            space = info->jpeg_color_space == JCS_CMYK ? ", CMYK" : ", YCCK";
            state->type = ruda::kBgr24;
            state->cmyk = true;
            state->inverted = info->saw_Adobe_marker != 0;
            info->out_color_space = JCS_CMYK;
            break;
        default:
            state->type = ruda::kBgr24;
            info->out_color_space = JCS_EXT_BGR;
            break;
    }
    Decoded& decoded = state->decoded;
    decoded.details = std::string(info->progressive_mode ? "progressive" : "baseline") + ", " +
                      std::to_string(info->num_components) + " components" + space;
    if (context.metadata) {
        JOCTET* icc = nullptr;
        unsigned int iccBytes = 0;
        if (jpeg_read_icc_profile(info, &icc, &iccBytes) && icc) {
            decoded.metadata.icc.assign(icc, icc + iccBytes);
            std::free(icc);
        }
        TakeMarkers(info, decoded.metadata);
    }
    decoded.type = state->type;
    decoded.width = static_cast<int>(state->width);
    decoded.height = static_cast<int>(state->height);
    decoded.dpmX = state->dpmX;
    decoded.dpmY = state->dpmY;
    // A progressive (or multi-scan) file keeps every coefficient of the image until its last
    // scan: 128 bytes a block of each component, counted beside the image.
    uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(info)) {
        for (int c = 0; c < info->num_components; ++c) {
            const jpeg_component_info& component = info->comp_info[c];
            const uint64_t across = (uint64_t{info->image_width} * component.h_samp_factor +
                                     8 * info->max_h_samp_factor - 1) /
                                    (8 * info->max_h_samp_factor);
            const uint64_t down = (uint64_t{info->image_height} * component.v_samp_factor +
                                   8 * info->max_v_samp_factor - 1) /
                                  (8 * info->max_v_samp_factor);
            // Rounded up to whole MCUs, as the decoder allocates them.
            const uint64_t mcuAcross = (across + component.h_samp_factor - 1) /
                                       component.h_samp_factor * component.h_samp_factor;
            const uint64_t mcuDown = (down + component.v_samp_factor - 1) /
                                     component.v_samp_factor * component.v_samp_factor;
            coefficients += mcuAcross * mcuDown * 64 * sizeof(JCOEF);
        }
    }
    try {
        CheckImageSize(context, state->width, state->height, state->type, coefficients,
                       "progressive coefficients");
        if (context.headerOnly) return true;
        decoded.image = CreateImage(context, state->type, static_cast<int>(state->width),
                                    static_cast<int>(state->height), {}, state->dpmX, state->dpmY);
    } catch (const Error& error) {
        state->error = error.what();
        state->code = error.code();
        return false;
    }
    jpeg_start_decompress(info);
    state->row.resize(static_cast<size_t>(info->output_width) * info->output_components);
    if (state->cmyk) state->bgr.resize(static_cast<size_t>(info->output_width) * 3);
    const int last = static_cast<int>(state->width) - 1;
    const int64_t height = state->height;
    while (info->output_scanline < info->output_height) {
        const int y = static_cast<int>(info->output_scanline);
        JSAMPROW row = state->row.data();
        jpeg_read_scanlines(info, &row, 1);
        if (state->cmyk) {
            CmykToBgr(row, info->output_width, state->inverted, state->bgr.data());
            row = state->bgr.data();
        }
        decoded.image->PutHorLine(0, last, y, row);
        try {
            context.Rows(y + 1, height);
        } catch (const Error& error) {
            state->error = error.what();
            state->code = error.code();
            return false;
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// A libjpeg destination that hands each full buffer to a sink.
struct SinkDestination {
    jpeg_destination_mgr base;
    Sink* sink;
    ErrorManager* errors;
    std::exception_ptr sinkError;  // what the sink threw, rethrown once libjpeg has let go
    JOCTET buffer[1 << 16];
};

void PassOn(j_compress_ptr info, size_t bytes) {
    auto* destination = reinterpret_cast<SinkDestination*>(info->dest);
    try {
        destination->sink->Write(destination->buffer, bytes);
    } catch (...) {
        destination->sinkError = std::current_exception();
    }
    if (destination->sinkError) {
        std::snprintf(destination->errors->message, sizeof destination->errors->message,
                      "write failed");
        std::longjmp(destination->errors->jump, 1);
    }
}

void StartDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<SinkDestination*>(info->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = sizeof destination->buffer;
}

boolean EmptyDestination(j_compress_ptr info) {
    PassOn(info, sizeof SinkDestination::buffer);
    StartDestination(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<SinkDestination*>(info->dest);
    PassOn(info, sizeof destination->buffer - destination->base.free_in_buffer);
}

struct EncodeState {
    FlatRows* rows = nullptr;
    const WriteContext* context = nullptr;
    SinkDestination* destination = nullptr;
    bool gray = false;
    int width = 0, height = 0;
    int quality = 90;
    int dpmX = 0, dpmY = 0;
    std::vector<uint8_t> marker;
    std::string error;
};

void WriteMetadata(jpeg_compress_struct* info, EncodeState* state) {
    const Metadata* m = state->context->metadata;
    if (!m) return;
    // A marker segment holds at most 65533 bytes of data; larger EXIF or XMP cannot go in.
    if (!m->exif.empty() && m->exif.size() + kExifHeaderBytes <= 65533) {
        state->marker.assign({'E', 'x', 'i', 'f', 0, 0});
        state->marker.insert(state->marker.end(), m->exif.begin(), m->exif.end());
        jpeg_write_marker(info, JPEG_APP0 + 1, state->marker.data(),
                          static_cast<unsigned>(state->marker.size()));
    }
    if (!m->icc.empty()) {
        jpeg_write_icc_profile(info, m->icc.data(), static_cast<unsigned>(m->icc.size()));
    }
    if (!m->xmp.empty() && m->xmp.size() + sizeof kXmpJpegHeader <= 65533) {
        state->marker.assign(kXmpJpegHeader, kXmpJpegHeader + sizeof kXmpJpegHeader);
        state->marker.insert(state->marker.end(), m->xmp.begin(), m->xmp.end());
        jpeg_write_marker(info, JPEG_APP0 + 1, state->marker.data(),
                          static_cast<unsigned>(state->marker.size()));
    }
}

bool WriteJpeg(jpeg_compress_struct* info, ErrorManager* errors, EncodeState* state) {
    if (setjmp(errors->jump)) {
        state->error = errors->message;
        return false;
    }
    jpeg_create_compress(info);
    info->dest = &state->destination->base;
    info->image_width = static_cast<JDIMENSION>(state->width);
    info->image_height = static_cast<JDIMENSION>(state->height);
    info->input_components = state->gray ? 1 : 3;
    info->in_color_space = state->gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, state->quality, TRUE);
    if (state->dpmX > 0 && state->dpmY > 0) {
        info->density_unit = 1;
        info->X_density = static_cast<UINT16>(std::min(65535L, std::lround(state->dpmX * 0.0254)));
        info->Y_density = static_cast<UINT16>(std::min(65535L, std::lround(state->dpmY * 0.0254)));
        info->write_JFIF_header = TRUE;
    }
    jpeg_start_compress(info, TRUE);
    WriteMetadata(info, state);
    while (info->next_scanline < info->image_height) {
        const int y = static_cast<int>(info->next_scanline);
        JSAMPROW row = const_cast<JSAMPROW>(state->rows->Row(y));
        jpeg_write_scanlines(info, &row, 1);
        try {
            state->context->Rows(y + 1, state->height);
        } catch (...) {
            state->destination->sinkError = std::current_exception();
            std::snprintf(errors->message, sizeof errors->message, "cancelled");
            return false;
        }
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

Decoded DecodeJpeg(Source& source, const ReadContext& context) {
    const uint8_t* head = nullptr;
    if (source.Peek(&head, 3) < 3 || head[0] != 0xFF || head[1] != 0xD8) {
        throw Error("not a JPEG file (no start-of-image marker)");
    }
    auto state = std::make_unique<DecodeState>();
    state->source = &source;
    state->context = &context;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.emit_message = OnJpegMessage;
    auto manager = std::make_unique<SourceManager>();
    manager->base.init_source = InitSource;
    manager->base.fill_input_buffer = FillInput;
    manager->base.skip_input_data = SkipInput;
    manager->base.resync_to_restart = jpeg_resync_to_restart;
    manager->base.term_source = TermSource;
    manager->source = &source;
    manager->errors = &errors;
    const bool ok = ReadJpeg(&info, &errors, manager.get(), state.get());
    jpeg_destroy_decompress(&info);
    if (!ok) {
        const bool ours = state->code != Code::kMalformed;
        throw Error(ours ? state->error : "malformed JPEG: " + state->error, state->code);
    }
    return std::move(state->decoded);
}

void EncodeJpeg(const PRuda& image, Sink& sink, const WriteContext& context) {
    FlatRows rows(image, context.options ? context.options->background : 0xFFFFFF);
    EncodeState state;
    state.rows = &rows;
    state.context = &context;
    state.gray = rows.gray();
    state.width = image.GetImageWidth();
    state.height = image.GetImageHeight();
    state.quality = context.options ? context.options->quality : 90;
    state.dpmX = image.GetDpmX();
    state.dpmY = image.GetDpmY();
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    auto destination = std::make_unique<SinkDestination>();
    destination->base.init_destination = StartDestination;
    destination->base.empty_output_buffer = EmptyDestination;
    destination->base.term_destination = TermDestination;
    destination->sink = &sink;
    destination->errors = &errors;
    state.destination = destination.get();
    const bool ok = WriteJpeg(&info, &errors, &state);
    jpeg_destroy_compress(&info);
    if (destination->sinkError) std::rethrow_exception(destination->sinkError);
    if (!ok) throw Error("JPEG encoding failed: " + state.error, Code::kWrite);
}

}  // namespace ruda_io

// JPEG files through libjpeg-turbo.
//
// Reads gray JPEGs as type 5 and colour ones (YCbCr, RGB) as type 1, scanline by scanline into
// the store. CMYK and YCCK (which the decoder turns into CMYK) load as type 1 too: with C, M, Y, K
// as stored by Adobe's writers, inverted (255 means no ink), R = C K / 255, G = M K / 255 and
// B = Y K / 255, rounded; files without Adobe's marker store ink amounts and are inverted first.
// Writes types 1 and 5 only, scanline by scanline into a sink; other types are refused with the
// conversion that would make them writable. The JFIF density is carried as dots per inch (converted
// from and to pixels per metre with rounding, so common resolutions such as 72 and 96 dpi come back
// exactly). Warnings of the decoder (a truncated or corrupt stream, which it would otherwise fill
// in with gray) are errors here.
//
// libjpeg reports errors by longjmp; as with libpng, the functions that call setjmp keep every
// C++ object in the state they are given.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"

namespace vivi::tool {
namespace {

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

struct DecodeState {
    const std::vector<uint8_t>* file = nullptr;
    int type = ruda::kBgr24;
    bool cmyk = false;
    bool inverted = false;  // CMYK as Adobe writes it
    JDIMENSION width = 0, height = 0;
    int dpmX = 0, dpmY = 0;
    std::vector<uint8_t> row;  // one decoded scanline
    std::vector<uint8_t> bgr;  // a CMYK scanline as B, G, R
    ImagePtr image;
    std::string error;
    std::string details;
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

bool ReadJpeg(jpeg_decompress_struct* info, ErrorManager* errors, DecodeState* state) {
    if (setjmp(errors->jump)) {
        state->error = errors->message;
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, state->file->data(), static_cast<unsigned long>(state->file->size()));
    jpeg_read_header(info, TRUE);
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
    state->details = std::string(info->progressive_mode ? "progressive" : "baseline") + ", " +
                     std::to_string(info->num_components) + " components" + space;
    try {
        CheckImageSize(state->width, state->height, state->type);
        state->image = NewImage();
        CreateOrThrow(*state->image, state->type, static_cast<int>(state->width),
                      static_cast<int>(state->height), {}, state->dpmX, state->dpmY);
    } catch (const Error& error) {
        state->error = error.what();
        return false;
    }
    jpeg_start_decompress(info);
    state->row.resize(static_cast<size_t>(info->output_width) * info->output_components);
    if (state->cmyk) state->bgr.resize(static_cast<size_t>(info->output_width) * 3);
    const int last = static_cast<int>(state->width) - 1;
    while (info->output_scanline < info->output_height) {
        const int y = static_cast<int>(info->output_scanline);
        JSAMPROW row = state->row.data();
        jpeg_read_scanlines(info, &row, 1);
        if (state->cmyk) {
            CmykToBgr(row, info->output_width, state->inverted, state->bgr.data());
            row = state->bgr.data();
        }
        state->image->PutHorLine(0, last, y, row);
    }
    jpeg_finish_decompress(info);
    return true;
}

// A libjpeg destination that hands each full buffer to a sink.
struct SinkDestination {
    jpeg_destination_mgr base;
    ByteSink* sink;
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
    const PRuda* image = nullptr;
    SinkDestination* destination = nullptr;
    int type = ruda::kBgr24;
    int width = 0, height = 0;
    int quality = 90;
    int dpmX = 0, dpmY = 0;
    std::vector<uint8_t> row;  // one B, G, R or gray scanline
    std::string error;
};

bool WriteJpeg(jpeg_compress_struct* info, ErrorManager* errors, EncodeState* state) {
    if (setjmp(errors->jump)) {
        state->error = errors->message;
        return false;
    }
    jpeg_create_compress(info);
    info->dest = &state->destination->base;
    info->image_width = static_cast<JDIMENSION>(state->width);
    info->image_height = static_cast<JDIMENSION>(state->height);
    info->input_components = state->type == ruda::kGray8 ? 1 : 3;
    info->in_color_space = state->type == ruda::kGray8 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, state->quality, TRUE);
    if (state->dpmX > 0 && state->dpmY > 0) {
        info->density_unit = 1;
        info->X_density = static_cast<UINT16>(std::min(65535L, std::lround(state->dpmX * 0.0254)));
        info->Y_density = static_cast<UINT16>(std::min(65535L, std::lround(state->dpmY * 0.0254)));
        info->write_JFIF_header = TRUE;
    }
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        state->image->GetHorLine(0, state->width - 1, static_cast<int>(info->next_scanline),
                                 state->row.data());
        JSAMPROW row = state->row.data();
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

Decoded DecodeJpeg(const std::vector<uint8_t>& file) {
    if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) {
        throw Error("not a JPEG file (no start-of-image marker)");
    }
    DecodeState state;
    state.file = &file;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.emit_message = OnJpegMessage;
    const bool ok = ReadJpeg(&info, &errors, &state);
    jpeg_destroy_decompress(&info);
    if (!ok) throw Error("malformed JPEG: " + state.error);
    return Decoded{std::move(state.image), state.details};
}

void EncodeJpeg(const PRuda& image, int quality, ByteSink& sink) {
    const int type = image.GetImageType();
    if (type != ruda::kBgr24 && type != ruda::kGray8) {
        throw Error("type " + std::to_string(type) + " (" + TypeName(type) +
                    ") has no JPEG form: convert it first with 'vivi convert --type 1' (colour) "
                    "or '--type 5' (gray), or save it as PNG");
    }
    EncodeState state;
    state.image = &image;
    state.type = type;
    state.width = image.GetImageWidth();
    state.height = image.GetImageHeight();
    state.quality = quality;
    state.dpmX = image.GetDpmX();
    state.dpmY = image.GetDpmY();
    state.row.resize(static_cast<size_t>(image.GetLineBytes()));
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
    if (!ok) throw Error("JPEG encoding failed: " + state.error);
}

}  // namespace vivi::tool

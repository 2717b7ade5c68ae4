// JPEG files through libjpeg-turbo.
//
// Reads gray JPEGs as type 5 and colour ones (YCbCr, RGB) as type 1; CMYK is refused. Writes
// types 1 and 5 only; other types are refused with the conversion that would make them
// writable. The JFIF density is carried as dots per inch (converted from and to pixels per
// metre with rounding, so common resolutions such as 72 and 96 dpi come back exactly).
// Warnings of the decoder (a truncated or corrupt stream, which it would otherwise fill in
// with gray) are errors here.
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
    JDIMENSION width = 0, height = 0;
    int dpmX = 0, dpmY = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    std::string error;
    std::string details;
};

int DpiToDpm(double dpi) {
    return static_cast<int>(std::lround(dpi / 0.0254));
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
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            state->type = ruda::kGray8;
            info->out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            state->error = "CMYK JPEG files are not supported";
            return false;
        default:
            state->type = ruda::kBgr24;
            info->out_color_space = JCS_EXT_BGR;
            break;
    }
    state->details = std::string(info->progressive_mode ? "progressive" : "baseline") + ", " +
                     std::to_string(info->num_components) + " components";
    try {
        CheckImageSize(state->width, state->height, state->type);
    } catch (const Error& error) {
        state->error = error.what();
        return false;
    }
    jpeg_start_decompress(info);
    state->rowBytes = static_cast<size_t>(info->output_width) * info->output_components;
    state->pixels.resize(state->rowBytes * info->output_height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = state->pixels.data() + state->rowBytes * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

struct EncodeState {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int type = ruda::kBgr24;
    int width = 0, height = 0;
    int quality = 90;
    int dpmX = 0, dpmY = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;  // B, G, R or gray rows, top first
    std::string error;
};

bool WriteJpeg(jpeg_compress_struct* info, ErrorManager* errors, EncodeState* state) {
    if (setjmp(errors->jump)) {
        state->error = errors->message;
        return false;
    }
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &state->buffer, &state->size);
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
        JSAMPROW row = state->pixels.data() + state->rowBytes * info->next_scanline;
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

    const int width = static_cast<int>(state.width), height = static_cast<int>(state.height);
    ImagePtr image = NewImage();
    CreateOrThrow(*image, state.type, width, height, {}, state.dpmX, state.dpmY);
    for (int y = 0; y < height; ++y) {
        image->PutHorLine(0, width - 1, y, state.pixels.data() + state.rowBytes * y);
    }
    return Decoded{std::move(image), state.details};
}

std::vector<uint8_t> EncodeJpeg(const PRuda& image, int quality) {
    const int type = image.GetImageType();
    if (type != ruda::kBgr24 && type != ruda::kGray8) {
        throw Error("type " + std::to_string(type) + " (" + TypeName(type) +
                    ") has no JPEG form: convert it first with 'vivi convert --type 1' (colour) "
                    "or '--type 5' (gray), or save it as PNG");
    }
    EncodeState state;
    state.type = type;
    state.width = image.GetImageWidth();
    state.height = image.GetImageHeight();
    state.quality = quality;
    state.dpmX = image.GetDpmX();
    state.dpmY = image.GetDpmY();
    state.rowBytes = static_cast<size_t>(state.width) * (type == ruda::kGray8 ? 1 : 3);
    state.pixels.resize(state.rowBytes * static_cast<size_t>(state.height));
    for (int y = 0; y < state.height; ++y) {
        image.GetHorLine(0, state.width - 1, y, state.pixels.data() + state.rowBytes * y);
    }
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    const bool ok = WriteJpeg(&info, &errors, &state);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out;
    if (ok) out.assign(state.buffer, state.buffer + state.size);
    std::free(state.buffer);
    if (!ok) throw Error("JPEG encoding failed: " + state.error);
    return out;
}

}  // namespace vivi::tool

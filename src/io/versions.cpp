// The codec libraries librudaio was built with.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#ifdef RUDA_IO_TIFF
#include <tiffio.h>
#endif
#ifdef RUDA_IO_WEBP
#include <webp/decode.h>
#endif

#include <string>

#include "ruda/io.h"

namespace ruda::io {

// Builds one line of text naming the image codecs and their versions; TIFF and WebP appear when
// their build macros are defined.
std::string CodecVersions() {
    std::string text = "BMP (built in), PNG (libpng ";
    text += png_get_libpng_ver(nullptr);
    text += "), JPEG (libjpeg-turbo, API version " + std::to_string(JPEG_LIB_VERSION) + ")";
#ifdef RUDA_IO_TIFF
    const std::string tiff = TIFFGetVersion();
    // The library's text can span several lines, so the first is kept; without a newline, find
    // gives npos and substr keeps it all.
    text += ", TIFF (" + tiff.substr(0, tiff.find('\n')) + ")";
#endif
#ifdef RUDA_IO_WEBP
    const int webp = WebPGetDecoderVersion();
    text += ", WebP (libwebp " + std::to_string(webp >> 16) + "." +
            std::to_string(webp >> 8 & 0xFF) + "." + std::to_string(webp & 0xFF) + ")";
#endif
    return text;
}

}  // namespace ruda::io

// The formats this build reads and writes without: TIFF without libtiff, WebP without libwebp.
#include "io/codec.h"

namespace ruda_io {

#ifndef RUDA_IO_TIFF
Decoded DecodeTiff(Source&, const ReadContext&) {
    throw Error("TIFF files are not supported by this build", Code::kUnsupported);
}
void EncodeTiff(const PRuda&, Sink&, const WriteContext&) {
    throw Error("TIFF files are not supported by this build", Code::kUnsupported);
}
#endif

#ifndef RUDA_IO_WEBP
Decoded DecodeWebp(Source&, const ReadContext&) {
    throw Error("WebP files are not supported by this build", Code::kUnsupported);
}
void EncodeWebp(const PRuda&, Sink&, const WriteContext&) {
    throw Error("WebP files are not supported by this build", Code::kUnsupported);
}
#endif

}  // namespace ruda_io

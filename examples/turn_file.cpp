// A host that works on files: loads an image (any format the codecs read, its EXIF orientation
// applied), turns it by a fractional angle with bilinear sampling onto white, and saves it with
// the ICC profile, EXIF and XMP it came with. Errors come back as values with a message.
//
//   turn_file INPUT OUTPUT [DEGREES]
#include <cstdio>
#include <cstdlib>

#include "ruda/io.h"
#include "vivi_turn.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: turn_file INPUT OUTPUT [DEGREES]\n");
        return 2;
    }
    const double degrees = argc > 3 ? std::atof(argv[3]) : 1.5;

    ruda::io::Loaded photo = ruda::io::Load(argv[1]);
    if (!photo.status) {
        std::fprintf(stderr, "%s\n", photo.status.message.c_str());
        return 1;
    }
    PRuda turned;
    if (!ViviTurnImage(photo.image.get(), &turned, degrees, VIVI_TURN_BILINEAR, 0, 0xFFFFFF, 0, 0,
                       nullptr, 0, 0)) {
        std::fprintf(stderr, "the turn failed\n");
        return 1;
    }
    ruda::io::SaveOptions options;
    options.metadata = photo.metadata;
    const ruda::io::Status saved = ruda::io::Save(turned, argv[2], options);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.message.c_str());
        return 1;
    }
    std::printf("%s: %d x %d, turned by %g degrees into %s: %d x %d\n", argv[1], photo.width,
                photo.height, degrees, argv[2], turned.GetImageWidth(), turned.GetImageHeight());
    return 0;
}

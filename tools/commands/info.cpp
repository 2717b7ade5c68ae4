// vivi info: what an image file holds (format, store type, size, bits, palette, resolution),
// printed on standard output.
#include <cstdio>

#include "command.h"

namespace {

class InfoCommand : public vivi::tool::Command {
  public:
    void Run(vivi::tool::Job& job) override {
        const std::string& path = job.input(0);
        vivi::tool::Loaded loaded = job.LoadFile(0);
        const PRuda& image = *loaded.image;
        const int type = image.GetImageType();
        std::printf("file:        %s\n", path == "-" ? "standard input" : path.c_str());
        std::printf("format:      %s (%s)\n", vivi::tool::FormatName(loaded.format),
                    loaded.details.c_str());
        std::printf("type:        %d (%s)\n", type, vivi::tool::TypeName(type));
        std::printf("size:        %d x %d pixels\n", image.GetImageWidth(), image.GetImageHeight());
        std::printf("bits:        %d per pixel\n", image.GetBitCount());
        if (vivi::tool::IsPaletteType(type)) {
            std::printf("palette:     %d colours\n", image.GetPaletteSize());
        } else {
            std::printf("palette:     none\n");
        }
        const int dpmX = image.GetDpmX(), dpmY = image.GetDpmY();
        if (dpmX > 0 || dpmY > 0) {
            std::printf("resolution:  %d x %d pixels per metre (%.1f x %.1f dpi)\n", dpmX, dpmY,
                        dpmX * 0.0254, dpmY * 0.0254);
        } else {
            std::printf("resolution:  not given\n");
        }
    }
};

const vivi::tool::RegisterCommand<InfoCommand> kCommand{
    {"info",
     "Describe an image file: type, size, bits, palette, resolution",
     {"FILE"},
     false,
     vivi::tool::CommandFamily::kOther,
     "vivi info photo.jpg"}};

}  // namespace

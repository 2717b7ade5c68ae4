// vivi invert: the negative of an image, in place. Palette images (up to 8 bits a pixel) are
// inverted through their palette unless --pixels asks for the pixel values to be complemented.
#include "command.h"

namespace {

class InvertCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_flag("--pixels", pixels_,
                     "complement the pixel values even where a palette could be inverted");
    }

    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr image = job.Load(0);
        job.Run("invert", [&](ProgressCallback callback, int32_t start, int32_t end) {
            return Invert(image.get(), pixels_ ? 1 : 0, callback, start, end);
        });
        job.Save(*image);
    }

  private:
    bool pixels_ = false;
};

const vivi::tool::RegisterCommand<InvertCommand> kCommand{
    {"invert",
     "The negative of an image (through the palette where there is one)",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kInvert,
     "vivi invert scan.png negative.png"}};

const vivi::tool::DemoTiles kTiles{
    {"Negative of the colour chart", "invert chart-24.png"},
    {"Negative of the gray chart", "invert chart-gray.png"},
    {"Palette chart: the palette is inverted", "invert chart-palette.png"},
    {"Palette chart with --pixels: the indices are complemented",
     "invert --pixels chart-palette.png"},
};

}  // namespace

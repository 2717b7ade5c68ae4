// vivi rotate-ss: an image turned by any angle in degrees (decimals allowed), positive
// counter-clockwise, each output pixel the mean of an N x N grid of samples (--grid, default 3),
// through ViviTurnImage. The area the picture leaves uncovered takes --background (default black,
// transparent with alpha), or with --extend the nearest edge pixel of the input, which leaves no
// border at all. Multiples of 90 degrees are exact quarter and half turns. Every type is taken:
// palette images turn through their colours into 24-bit colour, packed colour through 24-bit
// colour and back, bilevel images through gray and back; the others keep their type. The result
// keeps the input's resolution.
#include <cmath>
#include <string>

#include "command.h"
#include "lib/size_limit.h"
#include "vivi_turn.h"

namespace {

class RotateSupersampledCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("-g,--grid", grid_,
                       "samples per pixel along each axis, 1 to 256 (default 3); cost grows with "
                       "its square")
            ->check(CLI::Range(1, 256));
        CLI::Option* background =
            vivi::tool::AddColourOption(app, "--background", background_,
                                        "fill of the uncovered area, default 0 (black); for gray "
                                        "images a colour gives its gray level");
        app.add_flag("--extend", extend_, "fill the uncovered area from the nearest edge pixel")
            ->excludes(background);
    }

    void Run(vivi::tool::Job& job) override {
        // Checked by the framework.
        const double degrees =
            *vivi::tool::ParseAngle(job.value(0), vivi::tool::AngleForm::kDecimalDegrees);
        vivi::tool::ImagePtr source = job.Load(0);
        const int type = source->GetImageType();
        vivi::tool::CheckTurnedSize("rotate-ss: the turned image", source->GetImageWidth(),
                                    source->GetImageHeight(), degrees, source->GetImageType());
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        const uint64_t background = background_.PixelValue(type);
        job.Run(
            "rotate-ss",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return ViviTurnImage(source.get(), turned.get(), degrees, VIVI_TURN_SUPERSAMPLED,
                                     grid_, background, extend_ ? VIVI_TURN_EXTEND : 0, 128,
                                     callback, start, end);
            },
            "the library refused " + job.input(0) + ", " + vivi::tool::Describe(*source));
        job.Save(*turned);
    }

  private:
    int grid_ = 3;
    vivi::tool::Colour background_;  // raw 0 unless given
    bool extend_ = false;
};

const vivi::tool::RegisterCommand<RotateSupersampledCommand> kCommand{
    {"rotate-ss",
     "Turn an image by any angle in degrees, supersampled",
     {vivi::tool::AngleValue("ANGLE", "degrees, decimals allowed; positive turns counter-clockwise",
                             vivi::tool::AngleForm::kDecimalDegrees),
      "INPUT"},
     true,
     vivi::tool::CommandFamily::kSupersample,
     "vivi rotate-ss 15 --grid 4 scan.png straightened.png"}};

const vivi::tool::DemoTiles kTiles{
    {"Turned 30 degrees, 3 x 3 samples a pixel: smooth edges and lines",
     "rotate-ss 30 chart-24.png"},
    {"Turned 30 degrees, one sample a pixel: hard, stepped edges",
     "rotate-ss --grid 1 30 chart-24.png"},
    {"Turned -15 degrees, 4 x 4 samples, the corners filled from the nearest edge",
     "rotate-ss --grid 4 --extend -15 chart-24.png"},
    {"Gray, turned 45 degrees on a white background",
     "rotate-ss --background=255 45 chart-gray.png"},
    {"Palette, turned 12.5 degrees through its colours", "rotate-ss 12.5 chart-palette.png"},
};

}  // namespace

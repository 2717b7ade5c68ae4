// vivi rotate-ss: a 24-bit colour or 8-bit gray image turned by any whole number of degrees,
// positive counter-clockwise, each output pixel the mean of an N x N grid of samples (--grid,
// default 3). The area the picture leaves uncovered takes --background (default black), or with
// --extend (colour only) the nearest edge pixel of the input, which leaves no border at all.
// The result keeps the input's type and resolution; other types are refused with a message naming
// the two types the command takes and how to convert to them.
#include <string>

#include "command.h"
#include "lib/size_limit.h"

namespace {

using vivi::tool::Error;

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
        app.add_flag("--extend", extend_,
                     "fill the uncovered area from the nearest edge pixel (24-bit colour only)")
            ->excludes(background);
    }

    void Run(vivi::tool::Job& job) override {
        int32_t angle = 0;
        vivi::tool::ParseDegrees(job.value(0), angle);  // checked by the framework
        vivi::tool::ImagePtr source = job.Load(0);
        const int type = source->GetImageType();
        if (type != ruda::kBgr24 && type != ruda::kGray8) {
            throw Error("rotate-ss: " + job.input(0) + " is " + vivi::tool::Describe(*source) +
                        "; it takes 24-bit colour (type 1) or 8-bit gray (type 5): convert it "
                        "with 'vivi convert --type 1' or '--type 5'");
        }
        if (extend_ && type == ruda::kGray8) {
            throw Error("rotate-ss: --extend takes 24-bit colour (type 1); " + job.input(0) +
                        " is " + vivi::tool::Describe(*source) + ": give --background instead");
        }
        vivi::tool::CheckTurnedSize("rotate-ss: the turned image", source->GetImageWidth(),
                                    source->GetImageHeight(), angle, type);
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        job.Run(
            "rotate-ss",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                if (type == ruda::kGray8) {
                    return RotateGrayImage(source.get(), turned.get(), angle, grid_,
                                           background_.Gray(), callback, start, end);
                }
                if (extend_) {
                    return Rotate24bitImage(source.get(), turned.get(), angle, grid_, callback,
                                            start, end);
                }
                return Rotate24bitImageWithBKClr(source.get(), turned.get(), angle, grid_,
                                                 background_.ColourRef(), callback, start, end);
            },
            "the library refused " + job.input(0) + ", " + vivi::tool::Describe(*source));
        // The library makes the result without a resolution; it keeps the input's.
        if (BITMAPINFOHEADER* header = turned->GetBIH()) {
            header->biXPelsPerMeter = source->GetDpmX();
            header->biYPelsPerMeter = source->GetDpmY();
        }
        job.Save(*turned);
    }

  private:
    int grid_ = 3;
    vivi::tool::Colour background_;  // raw 0 unless given
    bool extend_ = false;
};

const vivi::tool::RegisterCommand<RotateSupersampledCommand> kCommand{
    {"rotate-ss",
     "Turn a colour or gray image by any whole number of degrees, supersampled",
     {vivi::tool::AngleValue("ANGLE", "whole degrees; positive turns counter-clockwise"), "INPUT"},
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
};

}  // namespace

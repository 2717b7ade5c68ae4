// vivi rotate: an image turned by any whole number of degrees, positive counter-clockwise, into an
// image sized to hold the turned picture. Every image type is accepted and keeps its type and
// palette. The area the picture leaves uncovered takes --background (default 0: black, or
// transparent black with alpha); palette images take the palette entry nearest to the colour.
// --smooth samples bilinearly where values may be mixed (24-bit colour, gray, 48-bit colour and
// 32-bit colour with alpha); bilevel, palette and packed colour images are sampled nearest
// whatever it says. An angle of exactly 180 is an exact half turn.
//
// The angle comes first, before the files: `vivi rotate 30 in.png out.png`. It rides on the
// framework's first positional, renamed and checked here.
#include <string>

#include "command.h"

namespace {

class RotateCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        vivi::tool::CheckDegreesPositional(app, "ANGLE",
                                           "whole degrees; positive turns counter-clockwise");
        app.add_flag("--smooth", smooth_,
                     "bilinear sampling for colour and gray images (others are sampled nearest)");
        vivi::tool::AddColourOption(app, "--background", background_,
                                    "fill of the uncovered area, default 0 (black); palette images "
                                    "take the nearest palette colour");
    }

    void Run(vivi::tool::Job& job) override {
        int32_t angle = 0;
        if (!vivi::tool::ParseDegrees(job.input(0), angle)) {
            throw vivi::tool::UsageError("'" + job.input(0) + "' is not a whole number of degrees");
        }
        vivi::tool::ImagePtr source = job.Load(1);
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        const uint64_t background = background_.PixelValue(source->GetImageType());
        job.Run(
            "rotate",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return RotateImage(source.get(), turned.get(), angle, smooth_ ? 1 : 0, background,
                                   callback, start, end);
            },
            "the library refused " + job.input(1) + ", " + vivi::tool::Describe(*source));
        job.Save(*turned);
    }

  private:
    bool smooth_ = false;
    vivi::tool::Colour background_;  // raw 0 unless given
};

const vivi::tool::RegisterCommand<RotateCommand> kCommand{
    {"rotate",
     "Turn an image by any whole number of degrees",
     {"ANGLE", "INPUT"},
     true,
     vivi::tool::CommandFamily::kRotate}};

// "--background=#..." keeps the colour one word in a shell (a word starting with # is a comment).
const vivi::tool::DemoTiles kTiles{
    {"Turned 30 degrees, nearest neighbour", "rotate 30 chart-24.png"},
    {"Turned 30 degrees, bilinear: the edge fades toward white", "rotate --smooth 30 chart-24.png"},
    {"Gray, turned -20 degrees, bilinear, on a white background",
     "rotate --smooth --background=#FFFFFF -20 chart-gray.png"},
    {"Palette, turned 45 degrees: sampled nearest, background the nearest palette colour",
     "rotate --smooth --background=#2060C0 45 chart-palette.png"},
    {"Bilevel, turned 10 degrees", "rotate 10 chart-bilevel.png"},
};

}  // namespace

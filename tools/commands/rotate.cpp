// vivi rotate: an image turned by any angle in degrees (decimals allowed), positive
// counter-clockwise, into an image sized to hold the turned picture (ViviTurnImage). Every image
// type is accepted and keeps its type and palette. The area the picture leaves uncovered takes
// --background (default 0: black, or transparent with alpha); palette images take the palette
// entry nearest to the colour. --smooth samples bilinearly, the edge of the picture blending into
// the background: bilevel images through gray and a threshold, packed colour through 24-bit
// colour; palette images are sampled nearest whatever it says. --export-edge gives the exports'
// edge instead, which fades toward white (RotateImage's bytes for whole degrees).
//
// Angles that are whole multiples of 90 degrees (90, -90, 270, 450, ...) are the exact quarter
// and half turns (rotate-left, rotate-right, rotate-180), and 0 is a copy: the general rotation's
// centre rule would shift such a picture by up to two rows and lose up to two columns. With
// --general every angle goes through the general rotation, and its own result is written.
//
// The angle comes first, before the files: `vivi rotate 30 in.png out.png`: a value positional,
// checked by the framework before any file is read.
#include <cmath>
#include <string>

#include "command.h"
#include "lib/size_limit.h"
#include "vivi_turn.h"

namespace {

class RotateCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_flag("--general", general_,
                     "turn multiples of 90 degrees with the general rotation too (its centre rule "
                     "shifts them by up to two rows), not as exact quarter and half turns");
        app.add_flag("--smooth", smooth_,
                     "bilinear sampling, the edge blending into the background (palette images "
                     "are sampled nearest)");
        app.add_flag("--export-edge", exportEdge_,
                     "with --smooth, the exports' edge, which fades toward white");
        vivi::tool::AddColourOption(app, "--background", background_,
                                    "fill of the uncovered area, default 0 (black); palette images "
                                    "take the nearest palette colour");
    }

    void Run(vivi::tool::Job& job) override {
        // Checked by the framework.
        const double degrees =
            *vivi::tool::ParseAngle(job.value(0), vivi::tool::AngleForm::kDecimalDegrees);
        const bool whole = std::trunc(degrees) == degrees && std::fabs(degrees) < 2147483648.0;
        const int32_t angle = whole ? static_cast<int32_t>(degrees) : 1;
        vivi::tool::ImagePtr source = job.Load(0);
        const int type = source->GetImageType();
        const int width = source->GetImageWidth(), height = source->GetImageHeight();
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        const std::string why =
            "the library refused " + job.input(0) + ", " + vivi::tool::Describe(*source);
        const int32_t quarter = whole && angle % 90 == 0 ? ((angle / 90) % 4 + 4) % 4 : -1;
        if (!general_ && quarter >= 0) {
            const bool swapped = quarter % 2 == 1;
            vivi::tool::CheckResultSize("rotate: the turned image", swapped ? height : width,
                                        swapped ? width : height, type);
            job.Run(
                "rotate",
                [&](ProgressCallback callback, int32_t start, int32_t end) {
                    switch (quarter) {
                        case 1:
                            return RotateImageLeft(source.get(), turned.get(), callback, start,
                                                   end);
                        case 2:
                            return RotateImage180(source.get(), turned.get(), callback, start, end);
                        case 3:
                            return RotateImageRight(source.get(), turned.get(), callback, start,
                                                    end);
                        default:
                            return turned->CopyImage(source.get()) != 0 ? 1 : 0;
                    }
                },
                why);
            job.Save(*turned);
            return;
        }
        vivi::tool::CheckTurnedSize("rotate: the turned image", source->GetImageWidth(),
                                    source->GetImageHeight(), degrees, source->GetImageType());
        const uint64_t background = background_.PixelValue(type);
        const bool palette = type == ruda::kPalette4 || type == ruda::kPalette8;
        const int32_t sampling = smooth_ && !palette ? VIVI_TURN_BILINEAR : VIVI_TURN_NEAREST;
        // Nearest turns, and the general rotation of multiples of 90, on the exports' geometry.
        const int32_t flags = sampling == VIVI_TURN_NEAREST || exportEdge_ || quarter >= 0
                                  ? VIVI_TURN_EXPORT_EDGE
                                  : 0;
        job.Run(
            "rotate",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return ViviTurnImage(source.get(), turned.get(), degrees, sampling, 1, background,
                                     flags, 128, callback, start, end);
            },
            why);
        job.Save(*turned);
    }

  private:
    bool smooth_ = false;
    bool exportEdge_ = false;
    bool general_ = false;
    vivi::tool::Colour background_;  // raw 0 unless given
};

const vivi::tool::RegisterCommand<RotateCommand> kCommand{
    {"rotate",
     "Turn an image by any angle in degrees (multiples of 90: exact quarter and half turns)",
     {vivi::tool::AngleValue("ANGLE", "degrees, decimals allowed; positive turns counter-clockwise",
                             vivi::tool::AngleForm::kDecimalDegrees),
      "INPUT"},
     true,
     vivi::tool::CommandFamily::kRotate,
     "vivi rotate 30 --smooth --background=#FFFFFF photo.jpg turned.jpg"}};

// "--background=#..." keeps the colour one word in a shell (a word starting with # is a comment).
const vivi::tool::DemoTiles kTiles{
    {"Turned 30 degrees, nearest neighbour", "rotate 30 chart-24.png"},
    {"Turned 30.5 degrees, bilinear: the edge blends into the background",
     "rotate --smooth 30.5 chart-24.png"},
    {"Gray, turned -20 degrees, bilinear, on a white background",
     "rotate --smooth --background=#FFFFFF -20 chart-gray.png"},
    {"Palette, turned 45 degrees: sampled nearest, background the nearest palette colour",
     "rotate --smooth --background=#2060C0 45 chart-palette.png"},
    {"Bilevel, turned 10 degrees", "rotate 10 chart-bilevel.png"},
};

}  // namespace

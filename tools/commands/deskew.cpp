// vivi deskew: a scanned page straightened. The skew of its lines of text, rules and tables is
// found within --range degrees (ViviFindSkew), reported on standard error ("skew -1.23 degrees,
// confidence 0.97"; not under --quiet) and the page turned back by it through ViviTurnImage,
// each pixel the mean of --grid x --grid samples, into an image sized for the turned page. The
// uncovered corners take --background (default white, transparent with alpha) or, with
// --extend, the nearest edge pixel. The page keeps its type: a bilevel scan is sampled through
// gray and thresholded back, packed colour turns through 24-bit colour and back, and palette
// images are sampled nearest so that they keep their palette. The result keeps the input's
// resolution.
//
// A page whose lines do not stand out (confidence below 0.2: a blank page, a photograph) is
// written unturned, with a message saying so; --force turns it by the angle found anyway.
#include <cmath>
#include <cstdio>
#include <string>

#include "command.h"
#include "lib/size_limit.h"
#include "vivi_skew.h"
#include "vivi_turn.h"

namespace {

constexpr double kLeastConfidence = 0.2;

class DeskewCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("--range", range_,
                       "the largest skew looked for, in degrees either way, above 0 and at most "
                       "30 (default 5)")
            ->check([](const std::string& text) -> std::string {
                try {
                    const double value = std::stod(text);
                    if (value > 0 && value <= 30) return "";
                } catch (const std::exception&) {
                }
                return "the range is a number of degrees above 0 and at most 30, not " + text;
            });
        app.add_option("-g,--grid", grid_,
                       "samples per pixel along each axis, 1 to 256 (default 3); cost grows with "
                       "its square")
            ->check(CLI::Range(1, 256));
        CLI::Option* background =
            vivi::tool::AddColourOption(app, "--background", background_,
                                        "fill of the uncovered corners, default #FFFFFF (white; "
                                        "transparent with alpha)");
        app.add_flag("--extend", extend_, "fill the uncovered corners from the nearest edge pixel")
            ->excludes(background);
        app.add_flag("--force", force_,
                     "turn the page by the angle found even when the confidence is low");
    }

    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr source = job.Load(0);
        const int type = source->GetImageType();
        const std::string why =
            "the library refused " + job.input(0) + ", " + vivi::tool::Describe(*source);
        double angle = 0, confidence = 0;
        job.Run(
            "find skew",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return ViviFindSkew(source.get(), range_, &angle, &confidence, callback, start,
                                    end);
            },
            why);
        if (!job.quiet()) {
            std::fprintf(stderr, "vivi deskew: skew %.2f degrees, confidence %.2f\n",
                         std::fabs(angle) < 0.005 ? 0.0 : angle, confidence);
        }
        if (confidence < kLeastConfidence && !force_) {
            std::fprintf(stderr,
                         "vivi deskew: the confidence %.2f is too low to trust the angle: %s is "
                         "written unturned (--force turns it anyway)\n",
                         confidence, job.output().c_str());
            job.Save(*source);
            return;
        }
        // A bilevel page is turned through gray: the size of that is checked.
        vivi::tool::CheckTurnedSize("deskew: the straightened image", source->GetImageWidth(),
                                    source->GetImageHeight(), -angle,
                                    type == ruda::kBilevel ? ruda::kGray8 : type);
        // Palette images keep their palette: sampled nearest. The others are supersampled.
        const bool palette = type == ruda::kPalette4 || type == ruda::kPalette8;
        const int32_t sampling = palette ? VIVI_TURN_NEAREST : VIVI_TURN_SUPERSAMPLED;
        const uint64_t background = background_.PixelValue(type);
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        job.Run(
            "deskew",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return ViviTurnImage(source.get(), turned.get(), -angle, sampling, grid_,
                                     background, extend_ ? VIVI_TURN_EXTEND : 0, 128, callback,
                                     start, end);
            },
            why);
        job.Save(*turned);
    }

  private:
    double range_ = 5.0;
    int grid_ = 3;
    vivi::tool::Colour background_ = White();
    bool extend_ = false;
    bool force_ = false;

    static vivi::tool::Colour White() {
        vivi::tool::Colour white;
        white.isRgb = true;
        white.red = white.green = white.blue = 255;
        return white;
    }
};

const vivi::tool::RegisterCommand<DeskewCommand> kCommand{
    {"deskew",
     "Straighten a scanned page: find the skew of its lines and turn it back",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kSupersample,
     "vivi deskew --range 10 scan.png straightened.png"}};

const vivi::tool::DemoTiles kTiles{
    {"A scanned page skewed by 3.4 degrees, found and straightened", "deskew chart-page.png"},
};

}  // namespace

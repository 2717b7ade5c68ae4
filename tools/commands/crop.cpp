// vivi crop: a rectangle of an image, X,Y,W,H (left, top, width, height), as a new image of the
// same type, palette and resolution: an exact copy of those pixels through the store's CopyRect.
// The rectangle must lie inside the image; one that does not is refused with the image's size.
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "lib/size_limit.h"

namespace {

using vivi::tool::Error;
using vivi::tool::UsageError;

// X,Y,W,H with X, Y >= 0 and W, H >= 1; nullopt otherwise.
std::optional<std::vector<int32_t>> ParseCropRect(const std::string& text) {
    // The count of 4 is passed on, so the indexing below relies on a list of exactly four numbers.
    std::optional<std::vector<int32_t>> numbers = vivi::tool::ParseIntegerList(text, 4);
    if (!numbers) return std::nullopt;
    const std::vector<int32_t>& n = *numbers;
    // Only limits that hold for any image are tested here: 10,10,0,5 fails for its zero width.
    // Whether the rectangle fits needs the image's size and is left to Run.
    if (n[0] < 0 || n[1] < 0 || n[2] < 1 || n[3] < 1) return std::nullopt;
    return numbers;
}

// Returns an empty string for a usable rectangle, otherwise the message to show. It serves both as
// the check of the RECT positional and, called from Run, as the check of --rect.
std::string RectProblem(const std::string& text) {
    if (ParseCropRect(text)) return "";
    return "'" + text +
           "' is not a rectangle X,Y,W,H (left and top at least 0, width and height at least 1)";
}

// A word with a comma is meant as the rectangle; anything else is left to INPUT.
bool LooksLikeRect(const std::string& text) {
    // A dot or slash marks a path, so "a,b.png" is not taken as a rectangle. The test is looser
    // than ParseCropRect: "1,2,3" passes here although RectProblem rejects it.
    return text.find(',') != std::string::npos && text.find_first_of("./\\") == std::string::npos;
}

// Takes the rectangle from RECT or --rect, validates its text before loading the image, then
// checks it against the image's size before creating the result and copying.
class CropCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("--rect", rect_, "the rectangle, in place of RECT")->type_name("X,Y,W,H");
    }

    void Run(vivi::tool::Job& job) override {
        const std::string& positional = job.value(0);
        // The two are equal when both are empty or both are given, so one test catches both
        // mistakes; past it exactly one holds text.
        if (positional.empty() == rect_.empty()) {
            throw UsageError(positional.empty() ? "give the rectangle as X,Y,W,H or --rect X,Y,W,H"
                                                : "give RECT or --rect, not both");
        }
        const std::string& text = positional.empty() ? rect_ : positional;
        const std::string problem = RectProblem(text);
        if (!problem.empty()) throw UsageError((positional.empty() ? "--rect: " : "") + problem);
        // Dereferencing is valid because RectProblem returned an empty string, which it does only
        // when ParseCropRect succeeds on this same text.
        const std::vector<int32_t> rect = *ParseCropRect(text);
        // Widened to 64 bits so that x + width cannot overflow: two values of 2147483647 add up to
        // 4294967294, beyond the 32-bit range.
        const int64_t x = rect[0], y = rect[1], width = rect[2], height = rect[3];

        vivi::tool::ImagePtr source = job.Load(0);
        const int64_t sourceWidth = source->GetImageWidth(),
                      sourceHeight = source->GetImageHeight();
        // Touching the edge is allowed: x 64 with width 128 ends at 192, which fits an image 192
        // wide but not one 191 wide.
        if (x + width > sourceWidth || y + height > sourceHeight) {
            // When both edges are exceeded, only the right one is reported.
            const bool wide = x + width > sourceWidth;
            throw Error("crop: the rectangle " + text + " reaches past the " +
                        (wide ? "right edge (x " + std::to_string(x + width) + ")"
                              : "bottom edge (y " + std::to_string(y + height) + ")") +
                        " of " + job.input(0) + ", which is " + vivi::tool::Describe(*source));
        }
        const int type = source->GetImageType();
        vivi::tool::CheckResultSize("crop: the rectangle", width, height, type);
        vivi::tool::ImagePtr cropped = vivi::tool::NewImage();
        // The casts to int lose nothing, since the bounds check has already held width and height
        // to the source's own size.
        vivi::tool::CreateOrThrow(*cropped, type, static_cast<int>(width), static_cast<int>(height),
                                  vivi::tool::PaletteOf(*source), source->GetDpmX(),
                                  source->GetDpmY());
        // Turns width and height into excluded right and bottom edges: 64,44,128,88 becomes left
        // 64, top 44, right 192, bottom 132.
        const RECT area{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                        static_cast<LONG>(y + height)};
        // A return of 0 counts as failure and throws, so Save is not reached.
        if (cropped->CopyRect(source.get(), nullptr, &area, 0) == 0) {
            throw Error("crop: the store could not copy " + text + " of " + job.input(0) + ", " +
                        vivi::tool::Describe(*source));
        }
        job.Save(*cropped);
    }

  private:
    std::string rect_;
};

// RECT and INPUT are indexed separately: Run reads RECT as job.value(0) and INPUT as job.input(0).
const vivi::tool::RegisterCommand<CropCommand> kCommand{
    {"crop",
     "Cut out a rectangle X,Y,W,H of an image, exactly, keeping its type",
     {vivi::tool::Positional("RECT",
                             "the rectangle: left, top, width, height in pixels, e.g. "
                             "100,50,640,480 (or give --rect instead)",
                             RectProblem, LooksLikeRect),
      "INPUT"},
     true,
     vivi::tool::CommandFamily::kOrthogonal,
     "vivi crop 100,50,640,480 photo.jpg part.png"}};

const vivi::tool::DemoTiles kTiles{
    {"Cropped: the middle of the colour chart", "crop 64,44,128,88 chart-24.png"},
    {"Cropped: a corner of the palette chart, palette kept", "crop 0,0,96,64 chart-palette.png"},
};

}  // namespace

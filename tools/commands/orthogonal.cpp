// vivi mirror, rotate-left, rotate-right, rotate-180: the orthogonal transforms. Pixels move
// without changing, so every image type is accepted and written back as it came (palette and
// resolution kept; the quarter turns exchange the horizontal and vertical resolution). The
// mirror works in place on the loaded image; the turns write into a new image.
#include <string>

#include "command.h"
#include "lib/size_limit.h"

namespace {

// Mirrors the loaded image along one axis or both and saves that same object, so no second image
// and no size check are needed: width and height do not change.
class MirrorCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        auto* horizontal = app.add_flag("--horizontal", horizontal_, "left to right (the default)");
        auto* vertical = app.add_flag("--vertical", vertical_, "top to bottom");
        auto* both =
            app.add_flag("--both", both_, "left to right and top to bottom: a half turn in place");
        // Every pair of the three flags is made exclusive here, since CLI11 applies an exclusion
        // in both directions. Run can then test the flags one by one without settling a conflict.
        horizontal->excludes(vertical)->excludes(both);
        vertical->excludes(both);
    }

    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr image = job.Load(0);
        job.Run("mirror", [&](ProgressCallback callback, int32_t start, int32_t end) {
            // Left to right is what remains when neither other flag is set, so giving --horizontal
            // and giving no flag end in the same call. horizontal_ is never read here; its flag
            // spells out the default and takes part in the exclusions.
            if (both_) return MirrorDiagonal(image.get(), callback, start, end);
            if (vertical_) return MirrorVertical(image.get(), callback, start, end);
            return MirrorHorizontal(image.get(), callback, start, end);
        });
        job.Save(*image);
    }

  private:
    bool horizontal_ = false;
    bool vertical_ = false;
    bool both_ = false;
};

using Turn = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);

// One command per turn: the operation and its label are the only differences.
template <const char* kLabel, Turn kTurn>
class TurnCommand : public vivi::tool::Command {
  public:
    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr source = job.Load(0);
        // Fixed for each instantiation, because kTurn is a template argument. Only the half turn
        // keeps width and height in place.
        const bool quarter = kTurn != RotateImage180;
        // The size is checked as it will be after the turn, before the result image is made: a
        // 640x480 source is checked as 480x640 for a quarter turn and as 640x480 for the half
        // turn.
        vivi::tool::CheckResultSize(std::string(kLabel) + ": the turned image",
                                    quarter ? source->GetImageHeight() : source->GetImageWidth(),
                                    quarter ? source->GetImageWidth() : source->GetImageHeight(),
                                    source->GetImageType());
        vivi::tool::ImagePtr turned = vivi::tool::NewImage();
        job.Run(kLabel, [&](ProgressCallback callback, int32_t start, int32_t end) {
            return kTurn(source.get(), turned.get(), callback, start, end);
        });
        job.Save(*turned);
    }
};

// Named arrays, because a string literal cannot be a template argument. Each one serves as both
// the command's name and its progress label, so the two cannot drift apart.
constexpr char kLeft[] = "rotate-left";
constexpr char kRight[] = "rotate-right";
constexpr char kHalf[] = "rotate-180";

const vivi::tool::RegisterCommand<MirrorCommand> kMirror{
    {"mirror",
     "Mirror an image left to right (default), top to bottom, or both",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kOrthogonal,
     "vivi mirror --vertical photo.jpg upside-down.jpg"}};
// Label and operation must be paired by hand: the turns share one function type, so a left label
// with the right turn would still compile.
const vivi::tool::RegisterCommand<TurnCommand<kLeft, RotateImageLeft>> kRotateLeft{
    {kLeft,
     "Turn an image a quarter turn counter-clockwise",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kOrthogonal,
     "vivi rotate-left photo.jpg portrait.jpg"}};
const vivi::tool::RegisterCommand<TurnCommand<kRight, RotateImageRight>> kRotateRight{
    {kRight,
     "Turn an image a quarter turn clockwise",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kOrthogonal,
     "vivi rotate-right photo.jpg portrait.jpg"}};
const vivi::tool::RegisterCommand<TurnCommand<kHalf, RotateImage180>> kRotate180{
    {kHalf,
     "Turn an image half a turn",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kOrthogonal,
     "vivi rotate-180 scan.png upright.png"}};

const vivi::tool::DemoTiles kTiles{
    {"Mirrored left to right", "mirror chart-24.png"},
    {"Mirrored top to bottom, palette", "mirror --vertical chart-palette.png"},
    {"Mirrored both ways, bilevel", "mirror --both chart-bilevel.png"},
    {"Quarter turn counter-clockwise", "rotate-left chart-24.png"},
    {"Quarter turn clockwise, gray", "rotate-right chart-gray.png"},
    {"Half turn, bilevel", "rotate-180 chart-bilevel.png"},
};

}  // namespace

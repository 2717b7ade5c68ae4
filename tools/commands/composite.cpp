// vivi and / or / xor: TARGET combined with OPERAND byte by byte, saved as OUTPUT. Both images
// must have the same bit count; rows are matched from the top and bytes from the left, over the
// shorter row and the lower height, and the rest of TARGET is kept.
//
// vivi combine: a rectangle of SOURCE placed onto DESTINATION at a point, saved as OUTPUT. With
// --mask the source pixels are mixed in by the mask's gray values (read at the source pixels'
// own positions); without it they are copied. SOURCE and DESTINATION must have the same bit
// count. What falls outside either image is clipped away.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command.h"

namespace {

using vivi::tool::Error;
using vivi::tool::UsageError;

// Names both files and their types when the bit counts differ.
void RequireSameBitCount(const vivi::tool::Job& job, const PRuda& first, const PRuda& second,
                         const std::string& label) {
    if (first.GetBitCount() == second.GetBitCount()) return;
    throw Error(label + ": " + job.input(0) + " has " + std::to_string(first.GetBitCount()) +
                " bits a pixel (" + vivi::tool::Describe(first) + ") but " + job.input(1) +
                " has " + std::to_string(second.GetBitCount()) + " (" +
                vivi::tool::Describe(second) + "); the bit counts must match");
}

// ---- and, or, xor ------------------------------------------------------------------------------

template <int kMode>
class LogicCommand : public vivi::tool::Command {
  public:
    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr target = job.Load(0);
        vivi::tool::ImagePtr operand = job.Load(1);
        const char* const label = kMode == 0 ? "and" : kMode == 1 ? "or" : "xor";
        RequireSameBitCount(job, *target, *operand, label);
        job.Run(label, [&](ProgressCallback callback, int32_t start, int32_t end) {
            return Composite(target.get(), operand.get(), kMode, callback, start, end);
        });
        job.Save(*target);
    }
};

const vivi::tool::RegisterCommand<LogicCommand<0>> kAnd{
    {"and",
     "Bitwise AND of two images of the same bit count",
     {"TARGET", "OPERAND"},
     true,
     vivi::tool::CommandFamily::kCombine,
     "vivi and picture.png mask.png masked.png"}};
const vivi::tool::RegisterCommand<LogicCommand<1>> kOr{
    {"or",
     "Bitwise OR of two images of the same bit count",
     {"TARGET", "OPERAND"},
     true,
     vivi::tool::CommandFamily::kCombine,
     "vivi or picture.png mask.png lit.png"}};
const vivi::tool::RegisterCommand<LogicCommand<2>> kXor{
    {"xor",
     "Bitwise XOR of two images of the same bit count",
     {"TARGET", "OPERAND"},
     true,
     vivi::tool::CommandFamily::kCombine,
     "vivi xor before.png after.png changes.png"}};

// ---- combine -----------------------------------------------------------------------------------

// Comma-separated whole numbers, exactly count of them, each within the 32-bit range.
std::vector<int32_t> ParseNumbers(const std::string& text, size_t count, const std::string& option,
                                  const std::string& shape) {
    const std::optional<std::vector<int32_t>> numbers = vivi::tool::ParseIntegerList(text, count);
    if (!numbers) {
        throw UsageError(option + ": expected " + shape + " (whole numbers), got '" + text + "'");
    }
    return *numbers;
}

// Why nothing of the source lands on the destination, or "" when something does: the same
// clipping as the operation's, worked out first so that the user hears of an empty placement
// instead of getting an unchanged copy without a word.
std::string NothingPlaced(const PRuda& source, const PRuda& destination, const POINT* at,
                          const RECT* rect) {
    int64_t x = at ? at->x : 0, y = at ? at->y : 0;
    int64_t left = rect ? rect->left : 0, top = rect ? rect->top : 0;
    int64_t right = rect ? rect->right : source.GetImageWidth();
    int64_t bottom = rect ? rect->bottom : source.GetImageHeight();
    if (right <= left || bottom <= top) return "the rectangle --rect is empty";
    if (x < 0) left -= x, x = 0;
    if (y < 0) top -= y, y = 0;
    if (left < 0) x -= left, left = 0;
    if (top < 0) y -= top, top = 0;
    right = std::min<int64_t>(right, source.GetImageWidth());
    bottom = std::min<int64_t>(bottom, source.GetImageHeight());
    if (x >= destination.GetImageWidth() || y >= destination.GetImageHeight()) {
        return "the point lies outside the destination";
    }
    if (right <= left || bottom <= top) return "the rectangle lies outside the source";
    return "";
}

class CombineCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("--mask", mask_, "gray mask: 255 takes the source, 0 keeps the destination")
            ->type_name("MASK");
        app.add_option("--at", at_, "where the rectangle's top left lands (default 0,0)")
            ->type_name("X,Y");
        app.add_option("--rect", rect_,
                       "the source rectangle, right and bottom excluded (default: all)")
            ->type_name("L,T,R,B");
    }

    void Run(vivi::tool::Job& job) override {
        POINT point{};
        const bool hasPoint = !at_.empty();
        if (hasPoint) {
            const auto xy = ParseNumbers(at_, 2, "--at", "X,Y");
            point = POINT{xy[0], xy[1]};
        }
        RECT rect{};
        const bool hasRect = !rect_.empty();
        if (hasRect) {
            const auto ltrb = ParseNumbers(rect_, 4, "--rect", "L,T,R,B");
            rect = RECT{ltrb[0], ltrb[1], ltrb[2], ltrb[3]};
        }

        vivi::tool::ImagePtr source = job.Load(0);
        vivi::tool::ImagePtr destination = job.Load(1);
        RequireSameBitCount(job, *source, *destination, "combine");
        vivi::tool::ImagePtr mask;
        if (!mask_.empty()) mask = vivi::tool::LoadImage(mask_).image;

        const std::string nothing = NothingPlaced(
            *source, *destination, hasPoint ? &point : nullptr, hasRect ? &rect : nullptr);
        if (!nothing.empty()) {
            std::fprintf(stderr, "vivi combine: nothing was placed: %s; %s is written unchanged\n",
                         nothing.c_str(), job.output().c_str());
        }
        job.Run("combine", [&](ProgressCallback callback, int32_t start, int32_t end) {
            return CombineImage(source.get(), mask.get(), destination.get(),
                                hasPoint ? &point : nullptr, hasRect ? &rect : nullptr, callback,
                                start, end);
        });
        job.Save(*destination);
    }

  private:
    std::string mask_;
    std::string at_;
    std::string rect_;
};

const vivi::tool::RegisterCommand<CombineCommand> kCombine{
    {"combine",
     "Place a rectangle of SOURCE onto DESTINATION, through a gray mask if given",
     {"SOURCE", "DESTINATION"},
     true,
     vivi::tool::CommandFamily::kCombine,
     "vivi combine logo.png photo.jpg --mask logo-mask.png --at 20,20 branded.jpg"}};

// chart-gray.png and chart-mask.png are a pair of 8-bit images of one size; the mask is 255
// inside a soft-edged ellipse and 0 outside.
const vivi::tool::DemoTiles kTiles{
    {"AND with the ellipse mask: the chart inside, black outside",
     "and chart-gray.png chart-mask.png"},
    {"OR with the ellipse mask: white inside, the chart outside",
     "or chart-gray.png chart-mask.png"},
    {"XOR with the ellipse mask: the chart inverted inside", "xor chart-gray.png chart-mask.png"},
    {"The chart mixed onto itself through the ellipse, 48 right and 32 down",
     "combine chart-24.png chart-24.png --mask chart-mask.png --at 48,32"},
    {"A white ellipse mixed onto the gray chart by its own soft edge",
     "combine chart-mask.png chart-gray.png --mask chart-mask.png"},
    {"Without a mask: the top left corner copied to the bottom right",
     "combine chart-24.png chart-24.png --rect 0,0,96,64 --at 160,112"},
};

}  // namespace

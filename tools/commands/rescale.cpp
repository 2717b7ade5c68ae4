// vivi rescale, rescale-masked: an image resampled to a new size.
//
// rescale writes a new image of the input's type (or, with --type, of type 1 from any input or
// type 5 from a gray or bilevel one) at WIDTHxHEIGHT or at --scale percent of the input's size:
// area averaging where an axis shrinks, linear interpolation where it grows, nearest rows and
// columns for the palette types 2 and 3. The palette and the resolution of the input are kept.
//
// rescale-masked resamples a 24-bit colour image under a gray mask of at least the image's size:
// pixels whose mask value is 255 do not bleed into their neighbours, and a result pixel made of
// masked pixels only is black. The result is 24-bit colour with the input's resolution.
#include <cmath>
#include <optional>
#include <string>

#include "command.h"
#include "lib/formats.h"
#include "lib/size_limit.h"

namespace {

using vivi::tool::Error;
using vivi::tool::UsageError;

constexpr char kSizeName[] = "WIDTHxHEIGHT";

struct Size {
    int width = 0;
    int height = 0;
};

// "640x480" (or "640X480"): two decimal numbers of at most nine digits each.
std::optional<Size> ParseSize(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return std::nullopt;
    const std::string width = text.substr(0, x), height = text.substr(x + 1);
    for (const std::string& part : {width, height}) {
        if (part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
    }
    return Size{std::stoi(width), std::stoi(height)};
}

// An argument meant as a size: digits first, no dot or slash (which file names have). It is
// checked in full later, with a message that names it.
bool LooksLikeSize(const std::string& text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9' &&
           text.find_first_of("./\\") == std::string::npos;
}

// The new size, given either as the positional WIDTHxHEIGHT or as --scale PERCENT. The
// positional is optional so that --scale can stand in its place: it only takes an argument that
// reads as a size, and the file arguments take the others.
class SizeArguments {
  public:
    void Add(CLI::App& app) {
        app.validate_positionals();
        app.get_option(kSizeName)
            ->required(false)
            ->description("new size in pixels, e.g. 640x480 (or give --scale instead)")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    return LooksLikeSize(text) ? std::string() : "not a size like 640x480";
                },
                "", "size"));
        app.add_option("--scale", percent_,
                       "new size in percent of the input's, both axes (in place of WIDTHxHEIGHT)")
            ->check(CLI::PositiveNumber);
    }

    // Refuses a WIDTHxHEIGHT with no area before any file is read.
    void CheckArea(const vivi::tool::Job& job) const {
        const std::string& text = job.input(0);
        const std::optional<Size> size = ParseSize(text);
        if (size && (size->width < 1 || size->height < 1)) {
            throw UsageError(std::string(kSizeName) + ": '" + text +
                             "' has no area; both sides must be at least 1");
        }
    }

    Size Resolve(const vivi::tool::Job& job, const PRuda& input, int type) const {
        const std::string& text = job.input(0);
        if (text.empty() == !percent_) {
            throw UsageError(text.empty() ? "give the new size as WIDTHxHEIGHT or --scale PERCENT"
                                          : "give WIDTHxHEIGHT or --scale, not both");
        }
        Size size;
        if (percent_) {
            // Rounded to the nearest pixel, at least one.
            auto scaled = [this](int length) {
                const double value = std::floor(length * *percent_ / 100.0 + 0.5);
                return value < 1 ? 1 : value > 2e9 ? 2000000000 : static_cast<int>(value);
            };
            size = {scaled(input.GetImageWidth()), scaled(input.GetImageHeight())};
        } else if (const std::optional<Size> parsed = ParseSize(text)) {
            size = *parsed;
        } else {
            throw UsageError(std::string(kSizeName) + ": '" + text +
                             "' is not a size like 640x480");
        }
        CheckArea(job);
        vivi::tool::CheckResultSize("rescale: the result", size.width, size.height, type);
        return size;
    }

  private:
    std::optional<double> percent_;
};

std::string SizeText(const Size& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

bool AllowedType(int from, int to) {
    return to == from || to == 1 || (to == 5 && (from == 5 || from == 0));
}

class RescaleCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        size_.Add(app);
        app.add_option("-t,--type", type_,
                       "output image type: the input's (default), 1 (24-bit colour) from any "
                       "type, or 5 (8-bit gray) from gray or bilevel")
            ->check(CLI::Range(0, vivi::tool::kTypeCount - 1));
    }

    void Run(vivi::tool::Job& job) override {
        size_.CheckArea(job);
        vivi::tool::ImagePtr input = job.Load(1);
        const int from = input->GetImageType();
        const int to = type_ >= 0 ? type_ : from;
        if (!AllowedType(from, to)) {
            throw Error("rescale: " + job.input(1) + " is " + vivi::tool::Describe(*input) +
                        "; it rescales to its own type, to 1" + (from == 0 ? ", or to 5" : "") +
                        ", not to type " + std::to_string(to));
        }
        const Size size = size_.Resolve(job, *input, to);
        vivi::tool::ImagePtr output = vivi::tool::NewImage();
        const std::vector<RGBQUAD> palette =
            to == from ? vivi::tool::PaletteOf(*input) : std::vector<RGBQUAD>{};
        vivi::tool::CreateOrThrow(*output, to, size.width, size.height, palette, input->GetDpmX(),
                                  input->GetDpmY());
        job.Run(
            "rescale",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return RescaleImage(input.get(), output.get(), callback, start, end);
            },
            "the library refused " + vivi::tool::Describe(*input) + " to " + SizeText(size) +
                " as type " + std::to_string(to));
        job.Save(*output);
    }

  private:
    SizeArguments size_;
    int type_ = -1;
};

class RescaleMaskedCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        size_.Add(app);
        app.add_option("--mask", mask_,
                       "gray mask of at least the input's size; pixels where it is 255 are left "
                       "out of the averages")
            ->required();
    }

    void Run(vivi::tool::Job& job) override {
        size_.CheckArea(job);
        vivi::tool::ImagePtr input = job.Load(1);
        if (input->GetImageType() != ruda::kBgr24) {
            throw Error(
                "rescale-masked: " + job.input(1) + " is " + vivi::tool::Describe(*input) +
                "; it needs 24-bit colour (type 1): convert it with 'vivi convert --type 1'");
        }
        vivi::tool::ImagePtr mask = vivi::tool::LoadImage(mask_).image;
        if (mask->GetImageWidth() < input->GetImageWidth() ||
            mask->GetImageHeight() < input->GetImageHeight()) {
            throw Error("rescale-masked: the mask " + mask_ + " (" + vivi::tool::Describe(*mask) +
                        ") is smaller than " + job.input(1) + " (" + vivi::tool::Describe(*input) +
                        ")");
        }
        const Size size = size_.Resolve(job, *input, 1);
        vivi::tool::ImagePtr output = vivi::tool::NewImage();
        job.Run(
            "rescale-masked",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return Rescale24bit(input.get(), mask.get(), output.get(), size.width, size.height,
                                    callback, start, end);
            },
            "the library refused " + vivi::tool::Describe(*input) + " to " + SizeText(size));
        // The library makes the result without a resolution; it keeps the input's.
        if (BITMAPINFOHEADER* header = output->GetBIH()) {
            header->biXPelsPerMeter = input->GetDpmX();
            header->biYPelsPerMeter = input->GetDpmY();
        }
        job.Save(*output);
    }

  private:
    SizeArguments size_;
    std::string mask_;
};

const vivi::tool::RegisterCommand<RescaleCommand> kRescale{
    {"rescale",
     "Resample an image to WIDTHxHEIGHT or --scale percent (area average, linear interpolation)",
     {kSizeName, "INPUT"},
     true,
     vivi::tool::CommandFamily::kRescale}};
const vivi::tool::RegisterCommand<RescaleMaskedCommand> kRescaleMasked{
    {"rescale-masked",
     "Resample a 24-bit image under a mask: pixels masked 255 do not bleed",
     {kSizeName, "INPUT"},
     true,
     vivi::tool::CommandFamily::kRescale}};

const vivi::tool::DemoTiles kTiles{
    {"A third of the size: area averages", "rescale 85x59 chart-24.png"},
    {"Two and a half times, gray: linear interpolation", "rescale --scale 250 chart-gray.png"},
    {"Wider and flatter: one axis grows, the other shrinks", "rescale 400x90 chart-24.png"},
    {"Palette chart, three times: nearest rows and columns",
     "rescale --scale 300 chart-palette.png"},
    {"Palette chart, three times into 24-bit colour: interpolated",
     "rescale --scale 300 --type 1 chart-palette.png"},
    {"Half size under the ellipse mask: the masked pixels do not bleed",
     "rescale-masked --scale 50 --mask chart-mask.png chart-24.png"},
    {"One and a half times under the ellipse mask",
     "rescale-masked 384x264 --mask chart-mask.png chart-24.png"},
};

}  // namespace

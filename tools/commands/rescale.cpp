// vivi rescale, rescale-masked: an image resampled to a new size.
//
// rescale writes a new image of the input's type (or, with --type, of type 1 from any input or
// type 5 from a gray or bilevel one) at the size asked for (SIZE: 640x480, 640x, x480 or 50%;
// or --scale PERCENT, or --fit WxH; lib/parse.h reads them all):
// area averaging where an axis shrinks, linear interpolation where it grows, nearest rows and
// columns for the palette types 2 and 3. The palette and the resolution of the input are kept.
//
// rescale-masked resamples a 24-bit colour image under a gray mask of at least the image's size:
// pixels whose mask value is 255 do not bleed into their neighbours, and a result pixel made of
// masked pixels only is black. The result is 24-bit colour with the input's resolution.
#include <string>
#include <vector>

#include "command.h"
#include "lib/formats.h"
#include "lib/size_limit.h"

namespace {

using vivi::tool::Error;
using vivi::tool::UsageError;

using vivi::tool::PixelSize;
using vivi::tool::SizeRequest;

// The size positional: optional, so that --scale or --fit can stand in its place; it takes only
// words that read as sizes (lib/parse.h, LooksLikeSize) and leaves file names to INPUT.
vivi::tool::Positional SizeValue() {
    return vivi::tool::Positional(
        "SIZE",
        "new size: 640x480, 640x or x480 (the other side by the aspect ratio), or 50% (or give "
        "--scale or --fit instead)",
        [](const std::string& text) {
            try {
                vivi::tool::ParseSizeRequest(text, "");
                return std::string();
            } catch (const UsageError& error) {
                return std::string(error.what()).substr(2);  // without the empty name's ": "
            }
        },
        vivi::tool::LooksLikeSize);
}

// The new size, given as the positional SIZE, as --scale PERCENT or as --fit WxH: exactly one.
class SizeArguments {
  public:
    void Add(CLI::App& app) {
        app.add_option("--scale", scale_,
                       "new size in percent of the input's, both axes (in place of SIZE)")
            ->type_name("PERCENT");
        app.add_option("--fit", fit_,
                       "the largest size of the input's aspect ratio inside this box (in place "
                       "of SIZE)")
            ->type_name("WxH");
    }

    // What was asked for, checked before any file is read.
    SizeRequest Request(const vivi::tool::Job& job) const {
        const std::string& text = job.value(0);
        const int given = !text.empty() + !scale_.empty() + !fit_.empty();
        if (given == 0) throw UsageError("give the new size as SIZE, --scale PERCENT or --fit WxH");
        if (given > 1) throw UsageError("give one of SIZE, --scale and --fit, not two");
        if (!scale_.empty()) {
            SizeRequest request;
            request.kind = SizeRequest::Kind::kPercent;
            request.percent = vivi::tool::ParsePercent(scale_, "--scale");
            return request;
        }
        if (!fit_.empty()) return vivi::tool::ParseFitBox(fit_, "--fit");
        return vivi::tool::ParseSizeRequest(text, "SIZE");
    }

    PixelSize Resolve(const vivi::tool::Job& job, const SizeRequest& request, const PRuda& input,
                      int type) const {
        const std::string what = !scale_.empty() ? "--scale " + scale_
                                 : !fit_.empty() ? "--fit " + fit_
                                                 : "SIZE " + job.value(0);
        const PixelSize size =
            vivi::tool::ResolveSize(request, input.GetImageWidth(), input.GetImageHeight(), what);
        vivi::tool::CheckResultSize("rescale: the result", size.width, size.height, type);
        return size;
    }

  private:
    std::string scale_;
    std::string fit_;
};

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
        const SizeRequest request = size_.Request(job);
        vivi::tool::ImagePtr input = job.Load(0);
        const int from = input->GetImageType();
        const int to = type_ >= 0 ? type_ : from;
        if (!AllowedType(from, to)) {
            throw Error("rescale: " + job.input(0) + " is " + vivi::tool::Describe(*input) +
                        "; it rescales to its own type, to 1" + (from == 0 ? ", or to 5" : "") +
                        ", not to type " + std::to_string(to));
        }
        const PixelSize size = size_.Resolve(job, request, *input, to);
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
            "the library refused " + vivi::tool::Describe(*input) + " to " +
                vivi::tool::SizeText(size) + " as type " + std::to_string(to));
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
        const SizeRequest request = size_.Request(job);
        vivi::tool::ImagePtr input = job.Load(0);
        if (input->GetImageType() != ruda::kBgr24) {
            throw Error(
                "rescale-masked: " + job.input(0) + " is " + vivi::tool::Describe(*input) +
                "; it needs 24-bit colour (type 1): convert it with 'vivi convert --type 1'");
        }
        vivi::tool::ImagePtr mask = vivi::tool::LoadImage(mask_).image;
        if (mask->GetImageWidth() < input->GetImageWidth() ||
            mask->GetImageHeight() < input->GetImageHeight()) {
            throw Error("rescale-masked: the mask " + mask_ + " (" + vivi::tool::Describe(*mask) +
                        ") is smaller than " + job.input(0) + " (" + vivi::tool::Describe(*input) +
                        ")");
        }
        const PixelSize size = size_.Resolve(job, request, *input, 1);
        vivi::tool::ImagePtr output = vivi::tool::NewImage();
        job.Run(
            "rescale-masked",
            [&](ProgressCallback callback, int32_t start, int32_t end) {
                return Rescale24bit(input.get(), mask.get(), output.get(), size.width, size.height,
                                    callback, start, end);
            },
            "the library refused " + vivi::tool::Describe(*input) + " to " +
                vivi::tool::SizeText(size));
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
     "Resample an image to a new size (area average, linear interpolation)",
     {SizeValue(), "INPUT"},
     true,
     vivi::tool::CommandFamily::kRescale,
     "vivi rescale 1600x photo.jpg smaller.jpg"}};
const vivi::tool::RegisterCommand<RescaleMaskedCommand> kRescaleMasked{
    {"rescale-masked",
     "Resample a 24-bit image under a mask: pixels masked 255 do not bleed",
     {SizeValue(), "INPUT"},
     true,
     vivi::tool::CommandFamily::kRescale,
     "vivi rescale-masked 50% --mask cut-out.png photo.png half.png"}};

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

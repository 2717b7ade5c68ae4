// vivi convert: a change of file format, and with --type a change of image type through the
// store's own row conversions (nearest palette entry, gray by luminance, top bits of each
// channel for 5-5-5 and 5-6-5).
#include "lib/convert.h"
#include "command.h"
#include "lib/size_limit.h"

namespace {

// Loads the input, swaps it for a converted copy when --type asks for a different type, and saves
// whichever image is then held. Without --type the pixels go from Load to Save with no conversion
// step.
class ConvertCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("-t,--type", type_, "convert to image type N (0..10; see 'vivi formats')")
            ->check(CLI::Range(0, vivi::tool::kTypeCount - 1));
    }

    void Run(vivi::tool::Job& job) override {
        vivi::tool::ImagePtr image = job.Load(0);
        // An image already of the requested type skips the conversion, so --type 5 on a type 5
        // image goes straight to Save.
        if (type_ >= 0 && type_ != image->GetImageType()) {
            // The check is given the requested type, not the source's, and runs before the result
            // image is made.
            vivi::tool::CheckResultSize("convert: the converted image", image->GetImageWidth(),
                                        image->GetImageHeight(), type_);
            vivi::tool::ImagePtr converted = vivi::tool::NewImage();
            job.Run(
                "convert",
                [&](ProgressCallback callback, int32_t start, int32_t end) {
                    return vivi::tool::ConvertImage(*image, *converted, type_, callback, start,
                                                    end);
                },
                "the store could not convert " + vivi::tool::Describe(*image) + " to type " +
                    std::to_string(type_));
            // Replaced only after job.Run has returned, because the lambda reads the loaded image
            // while it fills the converted one.
            image = std::move(converted);
        }
        job.Save(*image);
    }

  private:
    // -1 lies outside the range the option check accepts, so it can only mean that --type was not
    // given.
    int type_ = -1;
};

const vivi::tool::RegisterCommand<ConvertCommand> kCommand{
    {"convert",
     "Change the file format (by the output extension) and, with --type, the type",
     {"INPUT"},
     true,
     vivi::tool::CommandFamily::kConvert,
     "vivi convert --type 5 photo.jpg gray.png"}};

const vivi::tool::DemoTiles kTiles{
    {"Colour chart to 15-bit 5-5-5", "convert --type 4 chart-24.png"},
    {"Colour chart to 4-bit, 16 basic colours", "convert --type 2 chart-24.png"},
    {"Colour chart to bilevel (nearest of black and white)", "convert --type 0 chart-24.png"},
};

}  // namespace

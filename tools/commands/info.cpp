// vivi info: what an image file holds (format, store type, size, bits, palette, resolution,
// pages, ICC, EXIF and XMP), read from its headers and printed on standard output. With --skew,
// the skew of the page alone (ViviFindSkew: degrees, positive counter-clockwise, within 5 either
// way), from its pixels.
#include <cmath>
#include <cstdio>

#include "command.h"
#include "lib/file_info.h"
#include "vivi_skew.h"

namespace {

class InfoCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_flag("--skew", skew_,
                     "print the skew of the page alone, in degrees (vivi deskew straightens it)");
    }

    void Run(vivi::tool::Job& job) override {
        if (skew_) {
            vivi::tool::ImagePtr image = job.Load(0);
            double angle = 0;
            job.Run("find skew", [&](ProgressCallback callback, int32_t start, int32_t end) {
                return ViviFindSkew(image.get(), 0, &angle, nullptr, callback, start, end);
            });
            std::printf("%.2f\n", std::fabs(angle) < 0.005 ? 0.0 : angle);  // no "-0.00"
            return;
        }
        const vivi::tool::Loaded loaded = job.LoadHeaders(0);
        std::fputs(vivi::tool::FileInfoText(job.input(0), loaded).c_str(), stdout);
    }

  private:
    bool skew_ = false;
};

const vivi::tool::RegisterCommand<InfoCommand> kCommand{
    {"info",
     "Describe an image file: type, size, bits, palette, resolution, metadata",
     {"FILE"},
     false,
     vivi::tool::CommandFamily::kOther,
     "vivi info photo.jpg"}};

}  // namespace

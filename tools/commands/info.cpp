// vivi info: what an image file holds (format, store type, size, bits, palette, resolution,
// pages, ICC, EXIF and XMP), read from its headers and printed on standard output.
#include <cstdio>

#include "command.h"
#include "lib/file_info.h"

namespace {

class InfoCommand : public vivi::tool::Command {
  public:
    void Run(vivi::tool::Job& job) override {
        const vivi::tool::Loaded loaded = job.LoadHeaders(0);
        std::fputs(vivi::tool::FileInfoText(job.input(0), loaded).c_str(), stdout);
    }
};

const vivi::tool::RegisterCommand<InfoCommand> kCommand{
    {"info",
     "Describe an image file: type, size, bits, palette, resolution, metadata",
     {"FILE"},
     false,
     vivi::tool::CommandFamily::kOther,
     "vivi info photo.jpg"}};

}  // namespace

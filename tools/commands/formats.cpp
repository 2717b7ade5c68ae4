// vivi formats: the file formats built in and the image types each reads and writes.
#include <cstdio>

#include "command.h"

namespace {

// Prints the format table, then the numbered image types, then the codec versions, all to standard
// output; the job is not used.
class FormatsCommand : public vivi::tool::Command {
  public:
    void Run(vivi::tool::Job&) override {
        for (const vivi::tool::FormatInfo& format : vivi::tool::AllFormats()) {
            std::printf("%-5s %s\n      reads:  %s\n      writes: types %s\n", format.name,
                        format.extensions, format.reads, format.writes);
        }
        std::printf("\nimage types:\n");
        // These numbers are the ones convert takes for --type; both are bounded by kTypeCount, so
        // the list and the option's range stay in step.
        for (int type = 0; type < vivi::tool::kTypeCount; ++type) {
            std::printf("  %2d  %s\n", type, vivi::tool::TypeName(type));
        }
        std::printf("\n%s\n", vivi::tool::CodecVersions().c_str());
    }
};

const vivi::tool::RegisterCommand<FormatsCommand> kCommand{
    {"formats",
     "List the file formats and the image types they hold",
     {},
     false,
     vivi::tool::CommandFamily::kOther,
     "vivi formats"}};

}  // namespace

// vivi demo: draws the test charts, runs every command's demo tiles on them and writes a
// contact sheet (index.html) into a folder.
#include "lib/demo.h"
#include "command.h"

namespace {

class DemoCommand : public vivi::tool::Command {
  public:
    void AddOptions(CLI::App& app) override {
        app.add_option("DIR", folder_, "folder to write the gallery into (default vivi-demo)");
    }
    void Run(vivi::tool::Job& job) override { vivi::tool::RunDemo(folder_, job.quiet()); }

  private:
    std::string folder_ = "vivi-demo";
};

const vivi::tool::RegisterCommand<DemoCommand> kCommand{
    {"demo",
     "Write a gallery of every operation on a built-in test chart, with index.html",
     {},
     false,
     vivi::tool::CommandFamily::kOther,
     "vivi demo gallery && xdg-open gallery/index.html"}};

}  // namespace

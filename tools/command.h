// The command framework of the vivi tool: how a subcommand is declared, loads its inputs, runs a
// library operation with the progress bar and Ctrl-C, saves its output, and shows itself in
// `vivi demo` and in the manual.
//
// A command is one file, tools/commands/<name>.cpp, compiled into the vivi executable and
// registered by a static object; nothing else needs editing. Its positional arguments are typed
// (CommandSpec::positionals): image files, which Job::Load reads, and values (an angle, a size,
// a rectangle), which Job::value gives as text after the framework has checked them, so that a
// bad value is a usage error before any file is read. The framework adds OUTPUT after them for
// commands with an output, and gives every command `--help` and the common options, accepted
// before or after the command's name alike: `-q/--quiet`, `--progress`, `--threads N` and
// `--limit BYTES` (the image size limit, lib/size_limit.h); commands with an output also get
// `--format FMT` (the output format; without it the extension, and for "-" the format of the
// first input) and `--quality N` (JPEG). A command that makes a new image checks its size first
// with CheckResultSize or CheckTurnedSize (lib/size_limit.h). The values people type (colours,
// angles, sizes, rectangles) are read by lib/parse.h. Errors are exceptions (lib/errors.h),
// turned into a one-line message on standard error, naming the command, and an exit status:
//   throw vivi::tool::Error("...")       exit 1  (bad file, operation refused)
//   throw vivi::tool::UsageError("...")  exit 2  (arguments that make no sense together)
//   Cancelled (thrown by Job::Run/Save)  exit 130, message "cancelled", no output written
//
// A complete command, with its demo tiles:
//
//   // mirror.cpp: the mirror image of a picture, in place.
//   #include "command.h"
//
//   namespace {
//
//   class Mirror : public vivi::tool::Command {
//   public:
//       void AddOptions(CLI::App& app) override {
//           app.add_option("--axis", axis_, "horizontal (default) or vertical")
//               ->check(CLI::IsMember({"horizontal", "vertical"}));
//       }
//       void Run(vivi::tool::Job& job) override {
//           vivi::tool::ImagePtr image = job.Load(0);
//           job.Run("mirror", [&](ProgressCallback callback, int32_t start, int32_t end) {
//               return axis_ == "vertical" ? MirrorVertical(image.get(), callback, start, end)
//                                          : MirrorHorizontal(image.get(), callback, start, end);
//           });
//           job.Save(*image);
//       }
//
//   private:
//       std::string axis_ = "horizontal";  // one object per parse: members are the defaults
//   };
//
//   const vivi::tool::RegisterCommand<Mirror> kCommand{
//       {"mirror", "Mirror an image left to right or top to bottom", {"INPUT"}, true,
//        vivi::tool::CommandFamily::kOrthogonal, "vivi mirror --axis vertical in.png out.png"}};
//
//   // Each tile runs `vivi <command line> <NN-name>.png` inside the demo folder, on the charts
//   // that the demo writes there (kDemoCharts below); the contact sheet shows the inputs, the
//   // output and the command line.
//   const vivi::tool::DemoTiles kTiles{
//       {"Mirrored left to right", "mirror chart-24.png"},
//       {"Mirrored top to bottom, gray", "mirror --axis vertical chart-gray.png"},
//   };
//
//   }  // namespace
//
// Two inputs:   positionals {"TARGET", "OPERAND"}; then job.Load(0), job.Load(1).
// A value:      positionals {vivi::tool::AngleValue("ANGLE", "..."), "INPUT"}; then
//               job.value(0) is the angle's text, job.Load(0) the image.
// No output:    {"info", "...", {"FILE"}, false}.
// A colour:     vivi::tool::Colour background;  AddColourOption(app, "--background",
//               background, "fill colour");  accepts #RRGGBB or a raw number (see Colour).
// A new image:  vivi::tool::ImagePtr out = vivi::tool::NewImage();  (destinations of turns etc.)
#ifndef VIVI_TOOLS_COMMAND_H
#define VIVI_TOOLS_COMMAND_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"
#include "lib/image_types.h"
#include "lib/parse.h"
#include "vivi.h"

namespace vivi::tool {

// A library call: gets the progress callback and the range to report in, returns its result
// (nonzero for success).
using Operation = std::function<int32_t(ProgressCallback callback, int32_t start, int32_t end)>;

// What a command's Run gets: its positional arguments and the shared load, run and save steps.
class Job {
  public:
    // Input file `index`, counting the command's file positionals only, in order; "-" is
    // standard input.
    const std::string& input(size_t index) const { return inputs_.at(index); }
    // The text of value positional `index`, counting value positionals only, as checked by its
    // Positional::check; empty when an optional one was not given.
    const std::string& value(size_t index) const { return values_.at(index); }
    const std::string& output() const { return output_; }

    // Loads input `index` in the format its contents show (else --format for "-", else the
    // extension). Throws Error naming the file when it is missing or malformed.
    ImagePtr Load(size_t index);
    // The same, with the format the file was read as and format-specific details. The first
    // image loaded gives the metadata (ICC, EXIF, XMP) that Save writes unless --strip.
    Loaded LoadFile(size_t index);
    // The facts of input `index` from its headers alone (no pixels are decoded).
    Loaded LoadHeaders(size_t index);

    // Runs op with the progress bar (when shown) and cancellation: throws Cancelled when
    // Ctrl-C came during the run, Error("<label> failed on <first input>: <why>") when op
    // returns 0 for another reason. `why` defaults to a description of the first input.
    void Run(const std::string& label, const Operation& op, const std::string& why = "");

    // Saves image to OUTPUT through a temporary file renamed into place (or to standard output
    // for "-"). The output format comes from --format, else the extension, else (for "-") the
    // format the first input was read in; an unknown one is a usage error. Throws Cancelled if
    // Ctrl-C came before the rename (nothing is written).
    void Save(const PRuda& image);

    bool quiet() const { return quiet_; }  // -q/--quiet was given

  private:
    friend class CommandRunner;
    std::vector<std::string> inputs_;
    std::vector<std::string> values_;
    std::string output_;
    std::optional<Format> format_;
    std::optional<Format> firstInputFormat_;  // the format input 0 was read in, once loaded
    SaveOptions saveOptions_;
    ReadOptions readOptions_;
    bool metadataTaken_ = false;
    bool showProgress_ = false;
    bool quiet_ = false;
};

class Command {
  public:
    virtual ~Command() = default;
    // Adds the command's own options and flags to its subcommand. The framework has added the
    // file arguments and the common options already.
    virtual void AddOptions(CLI::App& /*app*/) {}
    // Does the work. Returns normally on success (exit 0) or throws (see the top of this file).
    virtual void Run(Job& job) = 0;
};

// The operation families, in the order the demo's contact sheet shows them; a command outside
// them (info, formats, demo) is kOther.
enum class CommandFamily {
    kInvert,
    kOrthogonal,
    kRotate,
    kSupersample,
    kRescale,
    kCombine,
    kConvert,
    kOther
};

// Why a value positional's text is refused ("'3x' is not a whole number of degrees"), or empty
// when it is good.
using ValueCheck = std::function<std::string(const std::string& text)>;

// A positional argument: an image file (the default; a plain name converts to one) or a value.
struct Positional {
    enum class Kind { kFile, kValue };

    // Implicit, so that {"TARGET", "OPERAND"} lists two files.
    Positional(const char* fileName) : name(fileName) {}
    Positional(std::string valueName, std::string valueHelp, ValueCheck valueCheck,
               std::function<bool(const std::string&)> valueClaims = {})
        : name(std::move(valueName)),
          kind(Kind::kValue),
          help(std::move(valueHelp)),
          check(std::move(valueCheck)),
          claims(std::move(valueClaims)) {}

    std::string name;  // "INPUT", "ANGLE": shown in the usage
    Kind kind = Kind::kFile;
    std::string help;  // values: their description in --help and the manual
    ValueCheck check;  // values: run before the command, a refusal is a usage error
    // Values only: an optional value takes the words this accepts and leaves the others to the
    // positionals after it (rescale's SIZE may be replaced by --scale); null: required.
    std::function<bool(const std::string&)> claims;
};

// An angle positional of the given form (lib/parse.h). Every rotation takes whole degrees
// today; one whose operation takes fractions passes AngleForm::kDecimalDegrees here and reads
// ParseAngle(job.value(i), AngleForm::kDecimalDegrees) as a double.
Positional AngleValue(const std::string& name, const std::string& help,
                      AngleForm form = AngleForm::kWholeDegrees);

struct CommandSpec {
    std::string name;                              // the subcommand: "rotate-left"
    std::string summary;                           // one line for --help
    std::vector<Positional> positionals{"INPUT"};  // in order, before OUTPUT
    bool output = true;                            // an OUTPUT positional after the others
    CommandFamily family = CommandFamily::kOther;  // where its demo tiles stand
    std::string example;                           // a whole command line, for the manual
};

using CommandFactory = std::function<std::unique_ptr<Command>()>;
void RegisterCommandFactory(const CommandSpec& spec, CommandFactory factory);

// A static object of this type registers command T under spec. T is default-constructed afresh
// for every parse, so its member initialisers are the option defaults.
template <class T>
struct RegisterCommand {
    explicit RegisterCommand(const CommandSpec& spec) {
        RegisterCommandFactory(spec, [] { return std::unique_ptr<Command>(new T()); });
    }
};

// ---- Option values -------------------------------------------------------------------------
// Adds an option `name` that parses into colour (lib/parse.h; a bad value is a usage error).
CLI::Option* AddColourOption(CLI::App& app, const std::string& name, Colour& colour,
                             const std::string& help);

// ---- Demo tiles ----------------------------------------------------------------------------
// The charts that `vivi demo` writes before it runs the tiles, by file name:
//   chart-24.png       type 1, colour gradients, gray ramp, fine lines, checkerboard, colour bars
//   chart-gray.png     type 5, the same chart in gray
//   chart-palette.png  type 3, the same chart on a 256-colour palette
//   chart-bilevel.png  type 0, the same chart thresholded
//   chart-mask.png     type 5, a soft-edged ellipse: 255 inside, 0 outside (for masked ops)
// chart-gray.png and chart-mask.png have the same type and size: a pair for two-image ops.
extern const char* const kDemoCharts[5];

struct DemoTile {
    std::string title;        // shown above the pictures
    std::string commandLine;  // "invert --pixels chart-palette.png": no program name, no output
};

// A static object of this type registers tiles. Each tile's output is <NN>-<command>.png.
struct DemoTiles {
    DemoTiles(std::initializer_list<DemoTile> tiles);
};

const std::vector<DemoTile>& RegisteredDemoTiles();  // in the demo's display order

// ---- Running -------------------------------------------------------------------------------
// Parses and runs one command line (arguments after the program name). Prints messages on
// standard error and returns the exit status.
int RunCommandLine(const std::vector<std::string>& arguments);

struct RunOptions {
    bool quiet = false;       // no progress bar, whatever the command line says
    bool parseOnly = false;   // parse and check the output's format, but run nothing
    bool allowBatch = false;  // offer `vivi batch` (not inside a batch)
};

struct CommandOutcome {
    int status = 0;
    std::string output;   // what --help and --version print on standard output
    std::string message;  // the one-line message for standard error, empty on success
};

// RunCommandLine without printing: safe to call from several threads at once (each thread's
// progress reports go to its own run).
CommandOutcome RunCommand(const std::vector<std::string>& arguments, const RunOptions& options);

// The registered command of that name, or null.
const CommandSpec* FindCommand(const std::string& name);
// Every registered command, in the order of registration.
std::vector<const CommandSpec*> AllCommands();
// The command name nearest to word (by edit distance), for "did you mean".
std::string NearestCommand(const std::string& word);
// Edit distance of two words (insertions, deletions, substitutions).
size_t EditDistance(const std::string& a, const std::string& b);

// "1 (24-bit colour), 320 x 200" for messages.
std::string Describe(const PRuda& image);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_COMMAND_H

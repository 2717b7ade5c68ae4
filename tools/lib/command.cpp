// The command registry, the parse-and-run loop with its exit statuses, and the Job steps that
// every command shares: load, run with progress and cancel, save.
#include "command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "lib/batch.h"
#include "lib/cancel.h"
#include "lib/progress_bar.h"
#include "lib/size_limit.h"

#ifndef VIVI_VERSION
#define VIVI_VERSION "0.0.0"
#endif

namespace vivi::tool {
namespace {

struct Registration {
    CommandSpec spec;
    CommandFactory factory;
};

std::vector<Registration>& Registry() {
    static std::vector<Registration> registry;
    return registry;
}

std::vector<DemoTile>& TileRegistry() {
    static std::vector<DemoTile> tiles;
    return tiles;
}

// The state of the operation that Job::Run is driving; the library's callback has no user
// argument, and runs on the caller's thread.
struct RunState {
    ProgressBar* bar;
    int reports;      // reports so far, Begin included
    int cancelAfter;  // the test hook's report number, or 0
};
thread_local RunState* g_run = nullptr;  // batches run commands on several threads

int32_t VIVI_CALL OnProgress(int32_t start, int32_t end, int32_t current) {
    RunState* state = g_run;
    if (!state) return 0;
    state->bar->Update(start, end, current);
    const int afterBegin = state->reports++;
    if (state->cancelAfter > 0 && afterBegin == state->cancelAfter) RequestCancel();
    return CancelRequested() ? 1 : 0;
}

// The order of the demo's contact sheet: by the family of the tile's command, then as
// registered.
CommandFamily FamilyOf(const std::string& commandLine) {
    const std::string word = commandLine.substr(0, commandLine.find(' '));
    for (const Registration& registration : Registry()) {
        if (registration.spec.name == word) return registration.spec.family;
    }
    return CommandFamily::kOther;
}

std::string VersionText() {
    return std::string("vivi ") + VIVI_VERSION +
           " (Riduviz raster image operations)\nformats: " + CodecVersions();
}

bool ParseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return false;
    value = parsed;
    return true;
}

}  // namespace

// ---- Registration ----------------------------------------------------------------------------

void RegisterCommandFactory(const CommandSpec& spec, CommandFactory factory) {
    Registry().push_back(Registration{spec, std::move(factory)});
}

DemoTiles::DemoTiles(std::initializer_list<DemoTile> tiles) {
    for (const DemoTile& tile : tiles)
        TileRegistry().push_back(tile);
}

const std::vector<DemoTile>& RegisteredDemoTiles() {
    static std::vector<DemoTile> ordered;
    ordered = TileRegistry();
    std::stable_sort(ordered.begin(), ordered.end(), [](const DemoTile& a, const DemoTile& b) {
        return FamilyOf(a.commandLine) < FamilyOf(b.commandLine);
    });
    return ordered;
}

// ---- Job -------------------------------------------------------------------------------------

namespace {

// A bar of its own for the codecs' row reports while a file is read or written.
class CodecProgress {
  public:
    CodecProgress(bool show, const std::string& label) : bar_(show, label) {
        if (show) SetRowReport(&Report, this);
    }
    ~CodecProgress() { SetRowReport(nullptr, nullptr); }
    CodecProgress(const CodecProgress&) = delete;
    CodecProgress& operator=(const CodecProgress&) = delete;

  private:
    static void Report(void* self, int64_t done, int64_t total) {
        const int64_t value = total > 0 ? done * 1000 / total : 1000;
        static_cast<CodecProgress*>(self)->bar_.Update(0, 1000, static_cast<int32_t>(value));
    }
    ProgressBar bar_;
};

}  // namespace

ImagePtr Job::Load(size_t index) {
    return LoadFile(index).image;
}

Loaded Job::LoadFile(size_t index) {
    const std::string& path = inputs_.at(index);
    CodecProgress progress(showProgress_, "read");
    Loaded loaded = LoadImage(path, path == "-" ? format_ : std::nullopt, readOptions_);
    if (!metadataTaken_) saveOptions_.metadata = loaded.metadata;
    metadataTaken_ = true;
    return loaded;
}

Loaded Job::LoadHeaders(size_t index) {
    const std::string& path = inputs_.at(index);
    ReadOptions options = readOptions_;
    options.headerOnly = true;
    return LoadImage(path, path == "-" ? format_ : std::nullopt, options);
}

void Job::Run(const std::string& label, const Operation& op, const std::string& why) {
    ProgressBar bar(showProgress_, label);
    RunState state{&bar, 0, CancelAfterReportsFromEnvironment()};
    g_run = &state;
    int32_t result = 0;
    try {
        result = op(&OnProgress, 0, 1000);
    } catch (...) {
        g_run = nullptr;
        throw;
    }
    g_run = nullptr;
    const bool cancelled = CancelRequested();
    bar.Close(cancelled);
    if (cancelled) throw Cancelled();
    if (result == 0) {
        std::string what = why;
        if (what.empty() && !inputs_.empty()) what = "the library refused " + inputs_[0];
        throw Error(label + " failed" + (what.empty() ? "" : ": " + what));
    }
}

void Job::Save(const PRuda& image) {
    CodecProgress progress(showProgress_, "write");
    SaveImage(image, output_, format_, saveOptions_);
}

// ---- Colours ---------------------------------------------------------------------------------

uint32_t Colour::ColourRef() const {
    if (!isRgb) return static_cast<uint32_t>(raw);
    return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue) << 16;
}

uint32_t Colour::Bgr() const {
    if (!isRgb) return static_cast<uint32_t>(raw & 0xFFFFFF);
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(red) << 16;
}

uint8_t Colour::Gray() const {
    if (!isRgb) return static_cast<uint8_t>(raw);
    return static_cast<uint8_t>(ruda::PixelValueFromBgr(ruda::kGray8, blue, green, red));
}

uint64_t Colour::PixelValue(int type) const {
    if (!isRgb) return raw;
    // Palette types get the colour reference, which RotateImage matches against the palette.
    if (IsPaletteType(type)) return ColourRef();
    return ruda::PixelValueFromBgr(type, blue, green, red);
}

Colour ParseColour(const std::string& text, const std::string& what) {
    Colour colour;
    if (!text.empty() && text[0] == '#') {
        const std::string digits = text.substr(1);
        uint64_t value = 0;
        if (digits.size() != 6 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            !ParseUnsigned("0x" + digits, value)) {
            throw UsageError(what + ": '" + text + "' is not a colour #RRGGBB");
        }
        colour.isRgb = true;
        colour.red = static_cast<uint8_t>(value >> 16);
        colour.green = static_cast<uint8_t>(value >> 8);
        colour.blue = static_cast<uint8_t>(value);
        return colour;
    }
    if (!ParseUnsigned(text, colour.raw)) {
        throw UsageError(what + ": '" + text +
                         "' is neither a colour #RRGGBB nor a number (decimal or 0x hex)");
    }
    return colour;
}

CLI::Option* AddColourOption(CLI::App& app, const std::string& name, Colour& colour,
                             const std::string& help) {
    return app.add_option_function<std::string>(
        name,
        [&colour, name](const std::string& text) {
            try {
                colour = ParseColour(text, name);
            } catch (const UsageError& error) {
                throw CLI::ValidationError(error.what());
            }
        },
        help + " (#RRGGBB or a raw value)");
}

bool ParseDegrees(const std::string& text, int32_t& degrees) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return false;
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    degrees = static_cast<int32_t>(value);
    return true;
}

void CheckDegreesPositional(CLI::App& app, const std::string& name, const std::string& help) {
    app.get_option(name)->description(help)->check(
        [](const std::string& text) {
            int32_t value = 0;
            return ParseDegrees(text, value) ? std::string()
                                             : "'" + text + "' is not a whole number of degrees";
        },
        "DEGREES");
}

std::string Describe(const PRuda& image) {
    const int type = image.GetImageType();
    return "type " + std::to_string(type) + " (" + TypeName(type) + "), " +
           std::to_string(image.GetImageWidth()) + " x " + std::to_string(image.GetImageHeight());
}

// ---- Parse and run ---------------------------------------------------------------------------

class CommandRunner {
  public:
    struct Entry {
        const Registration* registration = nullptr;
        std::unique_ptr<Command> command;
        CLI::App* app = nullptr;
        Job job;
        std::string format;
        int quality = 90;
        std::string compression;
        Colour background;
        bool backgroundGiven = false;
        std::string limit;
        bool quiet = false;
        bool progress = false;
        bool noAutoOrient = false;
    };

    static void Attach(CLI::App& root, const Registration& registration, Entry& entry) {
        const CommandSpec& spec = registration.spec;
        entry.registration = &registration;
        entry.command = registration.factory();
        entry.app = root.add_subcommand(spec.name, spec.summary);
        CLI::App& app = *entry.app;
        entry.job.inputs_.resize(spec.inputs.size());
        for (size_t i = 0; i < spec.inputs.size(); ++i) {
            app.add_option(spec.inputs[i], entry.job.inputs_[i],
                           "input image file (- for standard input)")
                ->required();
        }
        if (spec.output) {
            app.add_option("OUTPUT", entry.job.output_,
                           "output image file, format by extension (- for standard output)")
                ->required();
            app.add_option("--quality", entry.quality, "JPEG and WebP quality 1..100 (default 90)")
                ->check(CLI::Range(1, 100));
            app.add_option(
                   "--format", entry.format,
                   "output format (needed for - as OUTPUT): bmp, png, jpeg, tiff, webp; inputs are "
                   "recognised by their contents")
                ->check(CLI::IsMember({"bmp", "dib", "png", "jpeg", "jpg", "tiff", "tif", "webp"},
                                      CLI::ignore_case));
            app.add_flag("--lossless", entry.job.saveOptions_.lossless, "lossless WebP");
            app.add_flag("--strip", entry.job.saveOptions_.strip,
                         "write no ICC profile, EXIF or XMP (kept from the first input otherwise)");
            app.add_option(
                "--compression", entry.compression,
                "PNG and TIFF Deflate level 0..9; TIFF: none, lzw, deflate, packbits, g3, "
                "g4 (default g4 for 1-bit, else lzw)");
        }
        app.add_flag("--no-auto-orient", entry.noAutoOrient,
                     "keep the pixels as stored and the EXIF orientation as it is");
        app.add_option("--page", entry.job.readOptions_.page,
                       "the page of a multi-page input, from 0 (also FILE[N])")
            ->check(CLI::Range(0, 1000000));
        app.add_option("--limit", entry.limit,
                       "largest image to read or make, in bytes of pixel rows (k, M, G allowed; "
                       "default 1G, or VIVI_LIMIT)")
            ->type_name("BYTES");
        app.add_flag("-q,--quiet", entry.quiet, "no progress bar");
        app.add_flag("--progress", entry.progress,
                     "show the progress bar even when standard error is not a terminal");
        entry.command->AddOptions(app);
        // The colour under alpha for formats without it, unless the command has a --background
        // of its own (the turns' fill colour): then that colour's command keeps white.
        if (spec.output && !app.get_option_no_throw("--background")) {
            AddColourOption(app, "--background", entry.background,
                            "colour under transparent pixels when the output format has no alpha "
                            "(JPEG; default #FFFFFF)")
                ->each([&entry](const std::string&) { entry.backgroundGiven = true; });
        }
    }

    // Runs the parsed command; what it has to say goes to message (without a newline).
    static int Execute(Entry& entry, bool forceQuiet, bool parseOnly, std::string& message) {
        Job& job = entry.job;
        if (!entry.format.empty()) job.format_ = FormatFromName(entry.format);
        job.saveOptions_.jpegQuality = entry.quality;
        job.readOptions_.autoOrient = !entry.noAutoOrient;
        if (entry.backgroundGiven) {
            const Colour& c = entry.background;
            job.saveOptions_.background =
                c.isRgb ? uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue
                        : static_cast<uint32_t>(c.raw & 0xFFFFFF);
        }
        job.quiet_ = entry.quiet || forceQuiet;
        job.showProgress_ = job.quiet_ ? false : entry.progress ? true : isatty(STDERR_FILENO) != 0;
        const std::string& name = entry.registration->spec.name;
        try {
            const char* environment = std::getenv("VIVI_LIMIT");
            if (environment && *environment && !ParseByteCount(environment)) {
                throw UsageError(std::string("VIVI_LIMIT: '") + environment +
                                 "' is not a positive byte count like 2147483648 or 2G");
            }
            if (!entry.limit.empty()) {
                const std::optional<uint64_t> limit = ParseByteCount(entry.limit);
                if (!limit) {
                    throw UsageError("--limit: '" + entry.limit +
                                     "' is not a positive byte count like 2147483648 or 2G");
                }
                SetImageByteLimit(*limit);
            }
            if (!entry.compression.empty()) ParseCompression(entry.compression, job.saveOptions_);
            if (CancelRequested()) throw Cancelled();
            // An output that cannot be written is a usage error, found before any work.
            if (entry.registration->spec.output) OutputFormat(job.output_, job.format_);
            if (parseOnly) return kExitOk;
            entry.command->Run(job);
            return kExitOk;
        } catch (const Cancelled&) {
            message = "vivi: cancelled";
            return kExitCancelled;
        } catch (const UsageError& error) {
            message = "vivi " + name + ": " + error.what();
            return kExitUsage;
        } catch (const Error& error) {
            message = std::string("vivi: ") + error.what();
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            message = "vivi " + name + ": out of memory";
            return kExitFailure;
        } catch (const std::exception& error) {
            message = "vivi " + name + ": " + error.what();
            return kExitFailure;
        }
    }
};

namespace {

// How many threads each library operation may use, for the process (the library reads
// VIVI_THREADS at every call): --threads when given; otherwise one inside a batch, whose -j
// already keeps the cores busy with files, and for a single command VIVI_THREADS as the caller
// set it or else every core.
void SetOperationThreads(int threads, bool batch) {
    if (threads <= 0) {
        const char* set = std::getenv("VIVI_THREADS");
        if (!batch && set && *set) return;
        threads = batch ? 1 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    const std::string value = std::to_string(threads);
#if defined(_WIN32)
    _putenv_s("VIVI_THREADS", value.c_str());
#else
    setenv("VIVI_THREADS", value.c_str(), 1);
#endif
}

std::string WithoutFinalNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Edit distance, for the nearest command to a mistyped one.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string NearestCommand(const std::string& word) {
    std::string best = "batch";
    size_t bestDistance = Distance(word, best);
    for (const Registration& registration : Registry()) {
        const size_t d = Distance(word, registration.spec.name);
        if (d < bestDistance) best = registration.spec.name, bestDistance = d;
    }
    return best;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const Registration& registration : Registry()) {
        if (registration.spec.name == name) return &registration.spec;
    }
    return nullptr;
}

CommandOutcome RunCommand(const std::vector<std::string>& arguments, const RunOptions& options) {
    CommandOutcome outcome;
    CLI::App root{"vivi: raster image operations of the Riduviz library on BMP, PNG and JPEG files",
                  "vivi"};
    root.set_version_flag("--version", VersionText());
    root.require_subcommand(1);
    root.footer("Run 'vivi COMMAND --help' for the options of a command.");
    int threads = 0;
    root.add_option("--threads", threads,
                    "threads for each operation (default: every core; 1 a file inside a batch)")
        ->check(CLI::Range(1, 4096))
        ->type_name("N");
    root.fallthrough();  // --threads may also follow the command's name

    std::deque<CommandRunner::Entry> entries;  // a deque: Attach binds options to the entries
    for (const Registration& registration : Registry()) {
        entries.emplace_back();
        CommandRunner::Attach(root, registration, entries.back());
    }
    BatchArguments batch;
    CLI::App* batchApp = options.allowBatch ? AddBatchCommand(root, batch) : nullptr;

    if (arguments.empty()) {
        outcome.message = WithoutFinalNewline(root.help());
        outcome.status = kExitUsage;
        return outcome;
    }
    // A first word that names no command is a mistake however the rest reads (CLI11 would
    // take "nosuch --help" as a request for the main help).
    const std::string& first = arguments[0];
    if (!first.empty() && first[0] != '-' && !FindCommand(first) &&
        !(batchApp && first == "batch")) {
        outcome.status = kExitUsage;
        outcome.message = "vivi: unknown command '" + first + "'; did you mean '" +
                          NearestCommand(first) + "'? (run 'vivi --help' for the list)";
        return outcome;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        root.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        const int status = root.exit(error, out, err);
        outcome.output = out.str();
        outcome.message = WithoutFinalNewline(err.str());
        outcome.status = status == 0 ? kExitOk : kExitUsage;
        return outcome;
    }
    if (!options.allowBatch && threads > 0) {
        // Inside a batch the files run on threads of one process, which has one VIVI_THREADS.
        outcome.status = kExitUsage;
        outcome.message = "vivi: --threads applies to the whole batch: give it to vivi batch";
        return outcome;
    }
    if (options.allowBatch && !options.parseOnly)
        SetOperationThreads(threads, batchApp && batchApp->parsed());
    if (batchApp && batchApp->parsed()) {
        outcome.status = RunBatchCommand(batch, outcome.message);
        return outcome;
    }
    for (CommandRunner::Entry& entry : entries) {
        if (entry.app->parsed()) {
            outcome.status =
                CommandRunner::Execute(entry, options.quiet, options.parseOnly, outcome.message);
            return outcome;
        }
    }
    outcome.status = kExitUsage;
    outcome.message = "vivi: no command given; run 'vivi --help'";
    return outcome;
}

int RunCommandLine(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.allowBatch = true;
    const CommandOutcome outcome = RunCommand(arguments, options);
    std::fputs(outcome.output.c_str(), stdout);
    std::fflush(stdout);
    if (!outcome.message.empty()) std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.status;
}

}  // namespace vivi::tool

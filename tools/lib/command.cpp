// The command line: the subcommands built from the registry with their typed positionals, the
// common options accepted before or after the command, the parse with its one-line messages
// (naming the command, with "did you mean" for commands and options), and the run with its exit
// statuses.
#include "command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "lib/batch.h"
#include "lib/cancel.h"
#include "lib/manual.h"
#include "lib/registry.h"
#include "lib/size_limit.h"
#include "vivi_settings.h"

#ifndef VIVI_VERSION
// Fallback for builds that define no VIVI_VERSION; a definition given to the compiler takes
// precedence because of the #ifndef.
#define VIVI_VERSION "0.0.0"
#endif

namespace vivi::tool {
namespace {

std::string VersionText() {
    return std::string("vivi ") + VIVI_VERSION +
           " (Riduviz raster image operations)\nformats: " + CodecVersions();
}

// The options every command takes, before or after its name: the root and every subcommand
// bind them to one instance.
struct CommonOptions {
    int threads = 0;
    bool quiet = false;
    bool progress = false;
    std::string limit;
};

}  // namespace

const char kCommonGroup[] = "Common options (before or after the command)";

namespace {

// The root options that take a value as the next word (for finding the command's name).
bool TakesValue(const std::string& word) {
    return word == "--threads" || word == "--limit";
}

void AddCommonOptions(CLI::App& app, CommonOptions& common) {
    app.add_option("--threads", common.threads,
                   "threads for each operation (default: every CPU this process may use; in a "
                   "batch, shared out over the files that run at once)")
        ->check(CLI::Range(1, 4096))
        ->type_name("N")
        ->group(kCommonGroup);
    app.add_flag("-q,--quiet", common.quiet, "no progress bar")->group(kCommonGroup);
    app.add_flag("--progress", common.progress,
                 "show the progress bar even when standard error is not a terminal")
        ->group(kCommonGroup);
    app.add_option("--limit", common.limit,
                   "largest image to read or make, in bytes of pixel rows (k, M, G allowed; "
                   "default 1G, or VIVI_LIMIT)")
        ->type_name("BYTES")
        ->group(kCommonGroup);
}

// Every long and short option name of app, with its dashes.
void CollectOptionNames(const CLI::App& app, std::vector<std::string>& names) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
}

// "; did you mean '--pixels'?" when an option of the command is near the unknown one.
std::string OptionSuggestion(const std::string& word, const std::vector<std::string>& names) {
    const std::string bare = word.substr(0, word.find('='));
    std::string best;
    size_t bestDistance = bare.size();
    for (const std::string& name : names) {
        const size_t d = EditDistance(bare, name);
        if (d < bestDistance) best = name, bestDistance = d;
    }
    // Near enough to be a slip: at most two edits, or a third of the word for long ones.
    if (best.empty() || bestDistance > std::max<size_t>(2, bare.size() / 3)) return "";
    return "; did you mean '" + best + "'?";
}

std::string WithoutFinalNewline(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// How many threads each library operation may use, set through the library's configuration
// (vivi_settings.h), never the environment: --threads when given; otherwise, inside a batch, the
// CPUs shared out over the files that run at once (-j 8 on 16 CPUs: 2 each; 2 files on 16
// CPUs: 8 each), and for a single command VIVI_THREADS as the caller set it (the library reads
// it as its initial value) or else every CPU this process may use. The default is chosen once
// per process, so that the commands the demo runs keep what `vivi --threads N demo` chose.
void SetOperationThreads(int threads, bool batch, int filesAtOnce) {
    static std::atomic<bool> chosen{false};
    if (threads <= 0) {
        if (chosen.exchange(true)) return;
        const char* set = std::getenv("VIVI_THREADS");
        if (!batch && set && *set) return;
        const int cpus = std::max(1, static_cast<int>(ViviAvailableCpus()));
        const int files = std::max(1, filesAtOnce);
        threads = batch ? (cpus + files - 1) / files : cpus;
    }
    chosen = true;
    ViviSetThreads(threads);
}

}  // namespace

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
        bool noAutoOrient = false;
    };

    static void Attach(CLI::App& root, const Registration& registration, Entry& entry,
                       CommonOptions& common) {
        const CommandSpec& spec = registration.spec;
        entry.registration = &registration;
        entry.command = registration.factory();
        entry.app = root.add_subcommand(spec.name, spec.summary);
        CLI::App& app = *entry.app;
        size_t files = 0, values = 0;
        for (const Positional& positional : spec.positionals) {
            if (positional.kind == Positional::Kind::kFile) ++files;
            if (positional.kind == Positional::Kind::kValue) ++values;
        }
        entry.job.inputs_.resize(files);
        entry.job.values_.resize(values);
        files = values = 0;
        for (const Positional& positional : spec.positionals) {
            if (positional.kind == Positional::Kind::kFile) {
                app.add_option(positional.name, entry.job.inputs_[files++],
                               "input image file (- for standard input)")
                    ->required()
                    ->type_name("");
                continue;
            }
            CLI::Option* option =
                app.add_option(positional.name, entry.job.values_[values++], positional.help)
                    ->type_name("");
            if (positional.claims) {
                // Optional: it takes only the words it claims, the file positionals the rest.
                // The value is checked in full later, with a message of its own.
                app.validate_positionals();
                const auto claims = positional.claims;
                option->check(CLI::Validator(
                    [claims](const std::string& text) {
                        return claims(text) ? std::string() : std::string("not claimed");
                    },
                    "", positional.name));
            } else {
                option->required();
            }
        }
        if (spec.output) {
            app.add_option("OUTPUT", entry.job.output_,
                           "output image file, format by extension (- for standard output)")
                ->required()
                ->type_name("");
            app.add_option("--quality", entry.quality, "JPEG and WebP quality 1..100 (default 90)")
                ->check(CLI::Range(1, 100))
                ->type_name("N");
            app.add_option("--format", entry.format,
                           "output format: bmp, png, jpeg, tiff, webp (default: by OUTPUT's "
                           "extension; for - the format of the first input); inputs are "
                           "recognised by their contents")
                ->check(CLI::IsMember({"bmp", "dib", "png", "jpeg", "jpg", "tiff", "tif", "webp"},
                                      CLI::ignore_case))
                ->type_name("FMT");
            app.add_flag("--lossless", entry.job.saveOptions_.lossless, "lossless WebP");
            app.add_flag("--strip", entry.job.saveOptions_.strip,
                         "write no ICC profile, EXIF or XMP (kept from the first input otherwise)");
            app.add_option("--compression", entry.compression,
                           "PNG and TIFF Deflate level 0..9; TIFF: none, lzw, deflate, packbits, "
                           "g3, g4 (default g4 for 1-bit, else lzw)")
                ->type_name("C");
        }
        app.add_flag("--no-auto-orient", entry.noAutoOrient,
                     "keep the pixels as stored and the EXIF orientation as it is");
        app.add_option("--page", entry.job.readOptions_.page,
                       "the page of a multi-page input, from 0 (also FILE[N])")
            ->check(CLI::Range(0, 1000000))
            ->type_name("N");
        AddCommonOptions(app, common);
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
    static int Execute(Entry& entry, const CommonOptions& common, bool forceQuiet, bool parseOnly,
                       std::string& message) {
        Job& job = entry.job;
        const CommandSpec& spec = entry.registration->spec;
        if (!entry.format.empty()) job.format_ = FormatFromName(entry.format);
        job.saveOptions_.jpegQuality = entry.quality;
        job.readOptions_.autoOrient = !entry.noAutoOrient;
        if (entry.backgroundGiven) {
            const Colour& c = entry.background;
            job.saveOptions_.background =
                c.isRgb ? uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue
                        : static_cast<uint32_t>(c.raw & 0xFFFFFF);
        }
        job.quiet_ = common.quiet || forceQuiet;
        job.showProgress_ = job.quiet_        ? false
                            : common.progress ? true
                                              : isatty(STDERR_FILENO) != 0;
        try {
            const char* environment = std::getenv("VIVI_LIMIT");
            if (environment && *environment && !ParseByteCount(environment)) {
                throw UsageError(std::string("VIVI_LIMIT: '") + environment +
                                 "' is not a positive byte count like 2147483648 or 2G");
            }
            if (!common.limit.empty()) {
                const std::optional<uint64_t> limit = ParseByteCount(common.limit);
                if (!limit) {
                    throw UsageError("--limit: '" + common.limit +
                                     "' is not a positive byte count like 2147483648 or 2G");
                }
                SetImageByteLimit(*limit);
            }
            if (!entry.compression.empty()) ParseCompression(entry.compression, job.saveOptions_);
            // The values, before any file is read.
            size_t value = 0;
            for (const Positional& positional : spec.positionals) {
                if (positional.kind != Positional::Kind::kValue) continue;
                const std::string& text = job.values_[value++];
                if (text.empty() && positional.claims) continue;  // an optional one not given
                const std::string problem = positional.check ? positional.check(text) : "";
                if (!problem.empty()) throw UsageError(positional.name + ": " + problem);
            }
            if (CancelRequested()) throw Cancelled();
            // An output that cannot be written is a usage error, found before any work; standard
            // output without --format takes the first input's format, known once it is read.
            if (spec.output && !(job.output_ == "-" && !job.format_ && !job.inputs_.empty())) {
                OutputFormat(job.output_, job.format_);
            }
            if (parseOnly) return kExitOk;
            entry.command->Run(job);
            return kExitOk;
        } catch (const Cancelled&) {
            message = "vivi: cancelled";
            return kExitCancelled;
        } catch (const UsageError& error) {
            message = "vivi " + spec.name + ": " + error.what();
            return kExitUsage;
        } catch (const Error& error) {
            message = std::string("vivi: ") + error.what();
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            message = "vivi " + spec.name + ": out of memory";
            return kExitFailure;
        } catch (const std::exception& error) {
            message = "vivi " + spec.name + ": " + error.what();
            return kExitFailure;
        }
    }
};

namespace {

// The root of the command line with every registered command (and batch, where allowed) under
// it; entries and the batch arguments hold what the parse fills in.
struct CommandLine {
    CLI::App root{"vivi: raster image operations of the Riduviz library on BMP, PNG and JPEG files",
                  "vivi"};
    CommonOptions common;
    std::deque<CommandRunner::Entry> entries;  // a deque: Attach binds options to the entries
    BatchArguments batch;
    CLI::App* batchApp = nullptr;
    bool manual = false;

    explicit CommandLine(bool allowBatch) {
        root.set_version_flag("--version", VersionText());
        root.require_subcommand(0, 1);
        root.fallthrough();  // the common options may also follow the command's name
        AddCommonOptions(root, common);
        root.add_flag("--manual", manual, "print the manual page (roff) and exit")
            ->group("");  // for the build, which installs it as vivi.1
        for (const Registration& registration : Registrations()) {
            entries.emplace_back();
            CommandRunner::Attach(root, registration, entries.back(), common);
        }
        if (allowBatch) {
            batchApp = AddBatchCommand(root, batch);
            AddCommonOptions(*batchApp, common);
        }
        root.footer(
            "Run 'vivi COMMAND --help' for the options of a command, 'man vivi' for the manual.");
        for (CommandRunner::Entry& entry : entries) {
            entry.app->footer("Example: " + entry.registration->spec.example);
        }
    }

    // The name of the command the arguments give: the first word that is not a common option or
    // its value; empty when there is none.
    static std::string CommandWord(const std::vector<std::string>& arguments) {
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string& word = arguments[i];
            if (word.empty() || word[0] != '-' || word == "-") return word;
            if (TakesValue(word)) ++i;
        }
        return "";
    }

    // Every option name the command (or the root) takes, for "did you mean".
    std::vector<std::string> OptionNames(const std::string& command) const {
        std::vector<std::string> names;
        CollectOptionNames(root, names);
        for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == command) CollectOptionNames(*sub, names);
        }
        return names;
    }
};

// The one-line message of a parse that failed; "vivi NAME: ..." when the command is known.
std::string ParseFailure(const CommandLine& line, const std::string& command,
                         const CLI::ParseError& error) {
    const std::string prefix = command.empty() ? "vivi: " : "vivi " + command + ": ";
    const std::string help = command.empty() ? "vivi --help" : "vivi " + command + " --help";
    // Whatever else went wrong, a word nothing took is the first thing to say.
    const std::vector<std::string> left = line.root.remaining(true);
    for (const std::string& word : left) {
        if (word.size() > 1 && word[0] == '-') {
            return prefix + "unknown option '" + word + "'" +
                   OptionSuggestion(word, line.OptionNames(command)) + " (run '" + help + "')";
        }
    }
    if (!left.empty()) {
        return prefix + "unexpected argument '" + left.front() + "' (run '" + help + "')";
    }
    std::string what = error.what();
    // CLI11 reports a failed check as "NAME: message"; a refused value is "... failed".
    return prefix + what + " (run '" + help + "')";
}

}  // namespace

CommandOutcome RunCommand(const std::vector<std::string>& arguments, const RunOptions& options) {
    CommandOutcome outcome;
    CommandLine line(options.allowBatch);

    if (arguments.empty()) {
        outcome.message = WithoutFinalNewline(line.root.help());
        outcome.status = kExitUsage;
        return outcome;
    }
    // A command word that names no command is a mistake however the rest reads (CLI11 would
    // take "nosuch --help" as a request for the main help).
    const std::string command = CommandLine::CommandWord(arguments);
    const bool isBatch = line.batchApp && command == "batch";
    if (!command.empty() && !FindCommand(command) && !isBatch) {
        outcome.status = kExitUsage;
        outcome.message = "vivi: unknown command '" + command + "'; did you mean '" +
                          NearestCommand(command) + "'? (run 'vivi --help' for the list)";
        return outcome;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        line.root.parse(reversed);
    } catch (const CLI::CallForHelp& request) {
        std::ostringstream out, err;
        line.root.exit(request, out, err);
        outcome.output = out.str();
        return outcome;
    } catch (const CLI::CallForAllHelp& request) {
        std::ostringstream out, err;
        line.root.exit(request, out, err);
        outcome.output = out.str();
        return outcome;
    } catch (const CLI::CallForVersion& request) {
        std::ostringstream out, err;
        line.root.exit(request, out, err);
        outcome.output = out.str();
        return outcome;
    } catch (const CLI::ParseError& error) {
        outcome.status = kExitUsage;
        outcome.message = ParseFailure(line, command, error);
        return outcome;
    }
    if (line.manual) {
        outcome.output = ManualPage(line.root, VIVI_VERSION);
        return outcome;
    }
    if (!options.allowBatch && line.common.threads > 0) {
        // Inside a batch the files run on threads of one process, which has one thread setting.
        outcome.status = kExitUsage;
        outcome.message = "vivi: --threads applies to the whole batch: give it to vivi batch";
        return outcome;
    }
    const bool batchParsed = line.batchApp && line.batchApp->parsed();
    if (options.allowBatch && !options.parseOnly) {
        const int cpus = std::max(1, static_cast<int>(ViviAvailableCpus()));
        const int files = static_cast<int>(std::min<size_t>(
            line.batch.jobs > 0 ? static_cast<size_t>(line.batch.jobs) : static_cast<size_t>(cpus),
            std::max<size_t>(1, line.batch.inputs.size())));
        SetOperationThreads(line.common.threads, batchParsed, files);
    }
    if (batchParsed) {
        line.batch.quiet = line.common.quiet;
        line.batch.progress = line.common.progress;
        if (!line.common.limit.empty()) {
            const std::optional<uint64_t> limit = ParseByteCount(line.common.limit);
            if (!limit) {
                outcome.status = kExitUsage;
                outcome.message = "vivi batch: --limit: '" + line.common.limit +
                                  "' is not a positive byte count like 2147483648 or 2G";
                return outcome;
            }
            SetImageByteLimit(*limit);
        }
        outcome.status = RunBatchCommand(line.batch, outcome.message);
        return outcome;
    }
    for (CommandRunner::Entry& entry : line.entries) {
        if (entry.app->parsed()) {
            outcome.status = CommandRunner::Execute(entry, line.common, options.quiet,
                                                    options.parseOnly, outcome.message);
            return outcome;
        }
    }
    outcome.status = kExitUsage;
    outcome.message = "vivi: no command given; run 'vivi --help' for the list";
    return outcome;
}

int RunCommandLine(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.allowBatch = true;
    const CommandOutcome outcome = RunCommand(arguments, options);
    std::fputs(outcome.output.c_str(), stdout);
    // Flushed before the message is written, so the two keep their order when both streams go to
    // the same place.
    std::fflush(stdout);
    if (!outcome.message.empty()) std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return outcome.status;
}

}  // namespace vivi::tool

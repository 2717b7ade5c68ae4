// vivi batch: the plan's checks, the worker threads and the per-file report.
#include "lib/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "command.h"
#include "lib/cancel.h"
#include "lib/errors.h"
#include "lib/formats.h"
#include "lib/progress_bar.h"
#include "vivi_settings.h"

namespace vivi::tool {
namespace {

// A command's message without its "vivi: " or "vivi " start (the batch's line says the rest).
std::string WithoutPrefix(const std::string& message) {
    // At most one prefix is cut, and the order does not matter, as no message can start with both.
    // "vivi rotate: bad angle" becomes "rotate: bad angle".
    for (const std::string prefix : {"vivi: ", "vivi "}) {
        if (message.rfind(prefix, 0) == 0) return message.substr(prefix.size());
    }
    return message;
}

// Why a file failed, for its line after "failed  INPUT": the message without the file's name
// when the message starts with it (the line names it already).
std::string WithoutPath(const std::string& message, const std::string& path) {
    // The colon and space are part of the match, so for the path "a.png" the message "a.png: not
    // found" becomes "not found", while one about "a.png.bak" stays whole.
    const std::string start = path + ": ";
    return message.rfind(start, 0) == 0 ? message.substr(start.size()) : message;
}

}  // namespace

// Splits COMMAND into words much as a shell would, in one pass over the characters. Quotes group
// text without ending the word, so a'b c'd gives the single word "ab cd". Blank text gives an
// empty list, which RunBatch rejects.
std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being non-empty, so that a pair of quotes with nothing between them
    // still yields an empty word.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) {
                // Only the quote character that opened the section closes it; the other kind is
                // plain text inside it.
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
                // Inside double quotes a backslash takes the next character literally, whatever it
                // is. Inside single quotes it is an ordinary character.
                word += text[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 == text.size()) throw UsageError("COMMAND ends in a backslash");
            word += text[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) throw UsageError(std::string("COMMAND has an unclosed ") + quote + " quote");
    if (inWord) words.push_back(word);
    return words;
}

// Only the file name of the input is used, so a/x.png and b/x.png map to the same output; RunBatch
// rejects such a pair. The extension may come with or without its dot, and only the last one is
// replaced: scan.v2.tif with "png" becomes scan.v2.png.
std::string BatchOutputPath(const std::string& outputDir, const std::string& input,
                            const std::string& extension) {
    std::filesystem::path name = std::filesystem::path(input).filename();
    if (!extension.empty()) {
        name.replace_extension(extension[0] == '.' ? extension : "." + extension);
    }
    return (std::filesystem::path(outputDir) / name).string();
}

// Plans all jobs and checks them before a thread starts, so a usage error leaves no output behind.
// The results keep the order of the plan whatever order the jobs finish in. onResult runs on
// whichever thread finished the job, one call at a time, and must not throw: an exception leaving
// a pool thread ends the process.
std::vector<BatchResult> RunBatch(
    const BatchPlan& plan,
    const std::function<void(const BatchResult&, size_t, size_t)>& onResult) {
    if (plan.command.empty()) throw UsageError("COMMAND is empty");
    const std::string& name = plan.command[0];
    if (name == "batch") throw UsageError("a batch cannot run another batch");
    const CommandSpec* spec = FindCommand(name);
    if (!spec) {
        throw UsageError("unknown command '" + name + "' in COMMAND; did you mean '" +
                         NearestCommand(name) + "'?");
    }
    if (!spec->output) {
        throw UsageError("'" + name + "' writes no image; a batch runs commands with an OUTPUT");
    }
    if (plan.inputs.empty()) throw UsageError("no INPUT files");

    std::vector<BatchResult> results;
    std::set<std::string> outputs;
    for (const std::string& input : plan.inputs) {
        if (input == "-") throw UsageError("a batch cannot read standard input");
        // With every page: the page count from the file's headers (a file that cannot be read
        // is one job, whose failure is reported as any other).
        int pages = 1;
        if (plan.everyPage) {
            ReadOptions headers;
            headers.headerOnly = true;
            try {
                pages = LoadImage(input, std::nullopt, headers).pages;
            } catch (const Error&) {
                pages = 1;
            }
        }
        for (int page = 0; page < pages; ++page) {
            BatchResult result;
            // Pages count from 0 in the input and from 1 in the output name. A three-page scan.tif
            // gives scan.tif[0] to scan.tif[2], written as scan-1.tif to scan-3.tif. A single page
            // keeps the plain names.
            result.input = pages > 1 ? input + "[" + std::to_string(page) + "]" : input;
            result.output = BatchOutputPath(plan.outputDir, input, plan.extension);
            if (pages > 1) {
                std::filesystem::path path(result.output);
                const std::string name = path.stem().string() + "-" + std::to_string(page + 1) +
                                         path.extension().string();
                result.output = (path.parent_path() / name).string();
            }
            // Two jobs with one output would overwrite each other, possibly at the same moment.
            // The check sees the final names, so it also catches an input called scan-1.tif beside
            // the first page of scan.tif.
            if (!outputs.insert(result.output).second) {
                throw UsageError("two inputs would both be written to " + result.output);
            }
            results.push_back(std::move(result));
        }
    }
    // Input and output go after the words of COMMAND, so a leading value such as the angle in
    // "rotate 30" stays ahead of the files.
    auto argumentsFor = [&](const BatchResult& result) {
        std::vector<std::string> arguments = plan.command;
        arguments.push_back(result.input);
        arguments.push_back(result.output);
        return arguments;
    };
    // The command's options, and the output format, are checked once, on the first file.
    RunOptions check;
    check.quiet = true;
    check.parseOnly = true;
    // Done before the folder is created, so a mistake in COMMAND does not leave an empty folder.
    const CommandOutcome parsed = RunCommand(argumentsFor(results[0]), check);
    if (parsed.status != kExitOk) throw UsageError("COMMAND: " + WithoutPrefix(parsed.message));

    std::error_code error;
    // A folder that exists already sets no error.
    std::filesystem::create_directories(plan.outputDir, error);
    if (error) throw Error(plan.outputDir + ": cannot create the folder: " + error.message());

    // Never more threads than jobs: 3 files with --jobs 8 use 3. Without a positive count it is
    // one per available CPU, and at least one.
    const size_t threads = std::min<size_t>(
        results.size(),
        static_cast<size_t>(plan.jobs > 0 ? plan.jobs
                                          : std::max(1, static_cast<int>(ViviAvailableCpus()))));
    std::atomic<size_t> next{0};
    std::mutex report;
    size_t done = 0;
    auto work = [&] {
        RunOptions options;
        options.quiet = true;
        // The atomic increment hands each index to one worker only. Cancelling stops workers from
        // starting further jobs; an index claimed just then is left unrun and its result keeps its
        // initial status.
        for (size_t i = next++; i < results.size() && !CancelRequested(); i = next++) {
            BatchResult& result = results[i];
            const CommandOutcome outcome = RunCommand(argumentsFor(result), options);
            // Taken after the command has run, so jobs overlap and only the reporting is
            // serialised. It guards done and the callback; results is not resized while workers
            // hold references into it.
            std::lock_guard<std::mutex> lock(report);
            result.status = outcome.status;
            result.message = WithoutPrefix(outcome.message);
            ++done;
            if (onResult) onResult(result, done, results.size());
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too: 4 threads mean 3 in the pool, and
    // a single one starts none.
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    // Every worker must end before the return, as the lambda refers to locals of this function.
    for (std::thread& thread : pool)
        thread.join();
    return results;
}

// CLI11 stores the parsed values through references, so arguments must outlive the parse.
// Positionals fill in the order they are added, and INPUT, a list, takes what follows the folder.
CLI::App* AddBatchCommand(CLI::App& root, BatchArguments& arguments) {
    CLI::App* app = root.add_subcommand(
        "batch", "Run one command over many files on several threads: one line per file");
    app->add_option("COMMAND", arguments.command,
                    "the command and its options, one argument: \"rotate 30 --smooth\"")
        ->required();
    app->add_option("OUTPUT_DIR", arguments.outputDir,
                    "folder for the outputs (created if missing), each named as its input")
        ->required();
    app->add_option("INPUT", arguments.inputs, "input image files")->required();
    app->add_option("-j,--jobs", arguments.jobs, "threads (default: one per core)")
        ->check(CLI::Range(1, 1024));
    app->add_option("--ext", arguments.extension,
                    "give the outputs this extension (and so this format), e.g. png");
    app->add_flag("--pages", arguments.everyPage,
                  "every page of a file of several pages (TIFF), each written as NAME-N.EXT "
                  "(N from 1)");
    return app;
}

// Returns the exit status and fills message only when that status is not kExitOk. The per-file
// lines go to standard output as the jobs finish.
int RunBatchCommand(const BatchArguments& arguments, std::string& message) {
    BatchPlan plan;
    plan.outputDir = arguments.outputDir;
    plan.inputs = arguments.inputs;
    plan.extension = arguments.extension;
    plan.jobs = arguments.jobs;
    plan.everyPage = arguments.everyPage;
    // Quiet wins over progress; with neither, the bar shows only when standard error is a
    // terminal.
    const bool show = arguments.quiet      ? false
                      : arguments.progress ? true
                                           : isatty(STDERR_FILENO) != 0;
    ProgressBar bar(show, "batch");
    size_t failed = 0;
    std::vector<BatchResult> results;
    try {
        plan.command = SplitCommandLine(arguments.command);
        // RunBatch calls this under its lock, so failed and the bar need none of their own. The
        // bar is suspended before a line is printed and updated after it.
        results = RunBatch(plan, [&](const BatchResult& result, size_t done, size_t total) {
            bar.Suspend();
            if (result.status == kExitOk) {
                std::printf("ok      %s -> %s\n", result.input.c_str(), result.output.c_str());
            } else if (result.status == kExitCancelled) {
                // Said once for the whole batch, below.
            } else {
                ++failed;
                std::printf("failed  %s: %s\n", result.input.c_str(),
                            WithoutPath(result.message, result.input).c_str());
            }
            // Makes each line appear as its file finishes, even when standard output is a pipe and
            // therefore buffered.
            std::fflush(stdout);
            bar.Update(0, static_cast<int32_t>(total), static_cast<int32_t>(done));
        });
    } catch (const UsageError& error) {
        message = std::string("vivi batch: ") + error.what();
        return kExitUsage;
    } catch (const Error& error) {
        message = std::string("vivi batch: ") + error.what();
        return kExitFailure;
    }
    const size_t run =
        static_cast<size_t>(std::count_if(results.begin(), results.end(), [](const BatchResult& r) {
            return r.status >= 0 && r.status != kExitCancelled;
        }));
    bar.Close(false);  // "cancelled" is said once, in the message
    // Tested before the failures, so a cancelled batch reports the cancellation even if some files
    // had failed already.
    if (CancelRequested()) {
        message = "vivi batch: cancelled after " + std::to_string(run) + " of " +
                  std::to_string(results.size()) + " files";
        return kExitCancelled;
    }
    // A failed file does not stop the others: with 2 failures in 5 files the other 3 are still
    // processed, and the batch as a whole returns kExitFailure.
    if (failed > 0) {
        message = "vivi batch: " + std::to_string(failed) + " of " +
                  std::to_string(results.size()) + " files failed";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace vivi::tool

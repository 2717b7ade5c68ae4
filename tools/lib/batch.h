// vivi batch: one tool command run over many files on several threads, with one progress bar
// for the whole batch. A file that fails is reported on its own line and never stops the rest.
//
//   vivi batch [-j N] [--ext EXT] "rotate 30 --smooth" OUTPUT_DIR INPUT...
//
// Each INPUT is run as `vivi rotate 30 --smooth INPUT OUTPUT_DIR/<INPUT's file name>` (with its
// extension replaced by --ext EXT when given, so that the output format can change).
#ifndef VIVI_TOOLS_BATCH_H
#define VIVI_TOOLS_BATCH_H

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vivi::tool {

// Splits a command into words as a shell does for the simple cases: blanks separate words,
// '...' and "..." quote, a backslash outside single quotes takes the next character as it is.
// Throws UsageError for an unclosed quote or a trailing backslash.
std::vector<std::string> SplitCommandLine(const std::string& text);

// OUTPUT_DIR/<file name of input>, its extension replaced by `extension` (".png" or "png")
// when that is not empty.
std::string BatchOutputPath(const std::string& outputDir, const std::string& input,
                            const std::string& extension);

struct BatchPlan {
    std::vector<std::string> command;  // the command's words, without the file arguments
    std::string outputDir;
    std::vector<std::string> inputs;
    std::string extension;   // see BatchOutputPath
    int jobs = 0;            // threads; 0: one per core
    bool everyPage = false;  // a file of several pages (TIFF) is one job a page: NAME-N.EXT
};

struct BatchResult {
    std::string input;
    std::string output;
    int status = -1;      // the command's exit status; -1: not run (cancelled first)
    std::string message;  // why it failed, without the "vivi: " prefix
};

// Checks the plan (a known command that writes an image, inputs that are files, outputs that
// do not collide, the command's own options on the first file) and throws UsageError naming
// what is wrong before any file is read; then creates OUTPUT_DIR and runs every input.
// onResult is called, one call at a time, as each job finishes, with the number done so far and
// the number of jobs (the inputs, or with everyPage their pages).
std::vector<BatchResult> RunBatch(
    const BatchPlan& plan,
    const std::function<void(const BatchResult& result, size_t done, size_t total)>& onResult = {});

// The command-line form: its arguments, the subcommand that fills them, and the run that
// prints a line per file on standard output and returns the exit status (0 when every file
// was written, 1 when any failed, 2 for a usage error, 130 when cancelled).
struct BatchArguments {
    std::string command;
    std::string outputDir;
    std::vector<std::string> inputs;
    std::string extension;
    int jobs = 0;
    bool everyPage = false;
    bool quiet = false;
    bool progress = false;
};
CLI::App* AddBatchCommand(CLI::App& root, BatchArguments& arguments);
int RunBatchCommand(const BatchArguments& arguments, std::string& message);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_BATCH_H

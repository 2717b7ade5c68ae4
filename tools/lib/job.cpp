// The steps every command shares (Job: load, run with progress and cancel, save), and the
// option and positional helpers of command.h.
#include <string>

#include "command.h"
#include "lib/cancel.h"
#include "lib/progress_bar.h"

namespace vivi::tool {
namespace {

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
    if (index == 0) firstInputFormat_ = loaded.format;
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
    // The bar only ends its line: "cancelled" is said once, by the command's message.
    bar.Close(false);
    if (cancelled) throw Cancelled();
    if (result == 0) {
        std::string what = why;
        if (what.empty() && !inputs_.empty()) what = "the library refused " + inputs_[0];
        throw Error(label + " failed" + (what.empty() ? "" : ": " + what));
    }
}

void Job::Save(const PRuda& image) {
    // Standard output without --format takes the format the first input came in.
    std::optional<Format> format = format_;
    if (!format && output_ == "-") format = firstInputFormat_;
    CodecProgress progress(showProgress_, "write");
    SaveImage(image, output_, format, saveOptions_);
}

CLI::Option* AddColourOption(CLI::App& app, const std::string& name, Colour& colour,
                             const std::string& help) {
    return app
        .add_option_function<std::string>(
            name,
            [&colour, name](const std::string& text) {
                try {
                    colour = ParseColour(text, name);
                } catch (const UsageError& error) {
                    throw CLI::ValidationError(error.what());
                }
            },
            help + " (#RRGGBB or a raw value)")
        ->type_name("COLOUR");
}

Positional AngleValue(const std::string& name, const std::string& help, AngleForm form) {
    return Positional(name, help,
                      [form](const std::string& text) { return AngleProblem(text, form); });
}

std::string Describe(const PRuda& image) {
    const int type = image.GetImageType();
    return "type " + std::to_string(type) + " (" + TypeName(type) + "), " +
           std::to_string(image.GetImageWidth()) + " x " + std::to_string(image.GetImageHeight());
}

}  // namespace vivi::tool

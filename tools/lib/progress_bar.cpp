// The progress bar: redrawn only when the whole percentage changes.
#include "lib/progress_bar.h"

#include <cstdio>

namespace vivi::tool {

// Turns progress reports into one line on stderr. Update draws only when the clamped percentage
// differs from shown_. While open_ is set a bar occupies the line; without one, Suspend and Close
// do nothing.
ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    Close(false);
}

void ProgressBar::Update(int32_t start, int32_t end, int32_t current) {
    if (!enabled_) return;
    const int64_t span = static_cast<int64_t>(end) - start;
    // An empty span counts as done; otherwise 50 within 0..200 gives 5000 / 200 = 25.
    int64_t percent = span == 0 ? 100 : (static_cast<int64_t>(current) - start) * 100 / span;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (static_cast<int>(percent) != shown_) Draw(static_cast<int>(percent));
}

void ProgressBar::Draw(int percent) {
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
    shown_ = percent;
    open_ = true;
}

void ProgressBar::Suspend() {
    if (!open_) return;
    // Blanks the label plus 38 columns: " [" 2, cells 30, "] " 2, digits 3, percent sign 1.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 38, "");
    std::fflush(stderr);
    open_ = false;
    // No clamped percentage equals -1, so the next Update redraws even an unchanged value.
    shown_ = -1;
}

void ProgressBar::Close(bool cancelled) {
    if (!open_) return;
    std::fputs(cancelled ? " cancelled\n" : "\n", stderr);
    std::fflush(stderr);
    open_ = false;
}

}  // namespace vivi::tool

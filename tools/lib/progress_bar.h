// A one-line progress bar on standard error, redrawn in place with a carriage return.
#ifndef VIVI_TOOLS_PROGRESS_BAR_H
#define VIVI_TOOLS_PROGRESS_BAR_H

#include <cstdint>
#include <string>

namespace vivi::tool {

class ProgressBar {
  public:
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // A report of the library's callback: current within start..end.
    void Update(int32_t start, int32_t end, int32_t current);
    // Erases the bar from its line, so that other output can be printed there; the next
    // Update draws it again.
    void Suspend();
    // Ends the line (once); a cancelled bar says so.
    void Close(bool cancelled);

  private:
    void Draw(int percent);
    bool enabled_;
    bool open_ = false;
    std::string label_;
    int shown_ = -1;
};

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_PROGRESS_BAR_H

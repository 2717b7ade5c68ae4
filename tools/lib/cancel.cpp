// SIGINT handling and the cancel flag.
#include "lib/cancel.h"

#include "lib/file_io.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace vivi::tool {
namespace {

std::atomic<int> g_interrupted{0};  // lock-free, so the handler may touch it

// The first Ctrl-C asks the running operation to stop; the second ends the process at once (in
// case an operation never reports), removing the temporary files being written.
extern "C" void OnInterrupt(int signal) {
    if (g_interrupted) {
        RemoveTemporaryFiles();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    InstallTemporaryFileCleanup();
    // A closed pipe on standard output is reported by write(), not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

bool CancelRequested() {
    return g_interrupted != 0;
}
void RequestCancel() {
    g_interrupted = 1;
}
void ClearCancel() {
    g_interrupted = 0;
}

int CancelAfterReportsFromEnvironment() {
    const char* text = std::getenv("VIVI_TEST_CANCEL_AFTER");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value < 1000000000 ? static_cast<int>(value) : 0;
}

}  // namespace vivi::tool

// SIGINT handling and the cancel flag.
#include "lib/cancel.h"

#include <csignal>
#include <cstdlib>

namespace vivi::tool {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the process
    sigaction(SIGINT, &action, nullptr);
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

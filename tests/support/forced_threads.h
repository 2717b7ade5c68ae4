// VIVI_THREADS set for the length of a test's scope, for tests that run an export on several
// threads and compare it with one.
#ifndef VIVI_TESTS_SUPPORT_FORCED_THREADS_H
#define VIVI_TESTS_SUPPORT_FORCED_THREADS_H

#include <cstdlib>
#include <string>

namespace testsupport {

// Sets VIVI_THREADS for its lifetime and removes it after.
class ForcedThreads {
  public:
    explicit ForcedThreads(int threads) {
        setenv("VIVI_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~ForcedThreads() { unsetenv("VIVI_THREADS"); }
    ForcedThreads(const ForcedThreads&) = delete;
    ForcedThreads& operator=(const ForcedThreads&) = delete;
};

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_FORCED_THREADS_H

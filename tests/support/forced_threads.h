// A thread count set for the length of a test's scope, for tests that run an export on several
// threads and compare it with one. Every test program starts on one thread (support/
// test_main.cpp); this sets another count through ViviSetThreads and puts back the one before.
// Small images are shared out over the lanes too while it lasts (testing::ShareSmallRuns), as
// the tests' images are small.
#ifndef VIVI_TESTS_SUPPORT_FORCED_THREADS_H
#define VIVI_TESTS_SUPPORT_FORCED_THREADS_H

#include <cstdint>

#include "core/test_switches.h"
#include "vivi_settings.h"

namespace testsupport {

class ForcedThreads {
  public:
    explicit ForcedThreads(int threads)
        : before_(ViviGetThreads()), shared_(vivi::testing::SmallRunsShared()) {
        ViviSetThreads(threads);
        vivi::testing::ShareSmallRuns(true);
    }
    ~ForcedThreads() {
        ViviSetThreads(before_);
        vivi::testing::ShareSmallRuns(shared_);
    }
    ForcedThreads(const ForcedThreads&) = delete;
    ForcedThreads& operator=(const ForcedThreads&) = delete;

  private:
    int32_t before_;
    bool shared_;
};

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_FORCED_THREADS_H

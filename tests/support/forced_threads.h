// A thread count set for the length of a test's scope, for tests that run an export on several
// threads and compare it with one. Every test program starts on one thread (support/
// test_main.cpp); this sets another count through ViviSetThreads and puts back the one before.
#ifndef VIVI_TESTS_SUPPORT_FORCED_THREADS_H
#define VIVI_TESTS_SUPPORT_FORCED_THREADS_H

#include <cstdint>

#include "vivi_settings.h"

namespace testsupport {

class ForcedThreads {
  public:
    explicit ForcedThreads(int threads) : before_(ViviGetThreads()) { ViviSetThreads(threads); }
    ~ForcedThreads() { ViviSetThreads(before_); }
    ForcedThreads(const ForcedThreads&) = delete;
    ForcedThreads& operator=(const ForcedThreads&) = delete;

  private:
    int32_t before_;
};

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_FORCED_THREADS_H

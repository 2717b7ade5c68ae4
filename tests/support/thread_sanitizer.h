// Whether this test program is built with ThreadSanitizer, for the tests that fork a process
// with threads: the sanitizer cannot follow a run, or start threads, across a fork.
#ifndef VIVI_TESTS_SUPPORT_THREAD_SANITIZER_H
#define VIVI_TESTS_SUPPORT_THREAD_SANITIZER_H

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_THREAD_SANITIZER_H

// A progress callback that forks while an export runs on several threads: the child has only the
// thread that forked, and must still finish the call, alone, with the bytes and the reports of
// the whole call; the parent goes on as if nothing happened. And a fork from another thread
// while runs are going on, some of them started inside another run's bands: the fork waits for
// the bands under way and must not wait for ever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/parallel.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "support/thread_sanitizer.h"
#include "vivi.h"

namespace {

using testsupport::ForcedThreads;

// ThreadSanitizer keeps its own record of the pool's lock, which the fork hands over locked and
// the child starts again: it cannot follow a run across a fork.
using testsupport::kThreadSanitizer;

// Records every report; at report forkAt it forks, once. The first report after Begin waits a
// little, so that the helpers have joined the run and hold bands when the fork comes. The child
// is killed by an alarm if it does not finish.
struct ForkingProgress {
    static inline std::vector<int32_t> values;
    static inline size_t forkAt = 0;
    static inline pid_t child = -1;  // in the parent: the child; in the child: 0

    static int32_t VIVI_CALL Callback(int32_t, int32_t, int32_t current) {
        values.push_back(current);
        if (values.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (values.size() == forkAt && child == -1) {
            child = fork();
            if (child == 0) alarm(20);
        }
        return 0;
    }
};

TEST(Fork, AChildForkedByTheCallbackFinishesTheCallAlone) {
    if (kThreadSanitizer) GTEST_SKIP() << "a fork in the middle of a run under ThreadSanitizer";
    // A bilinear rotation of a large image: rows slow enough that the helpers are in the middle
    // of the run, with bands taken and bands left, when the callback forks.
    const auto source = testsupport::MakeImage(1, 1200, 700, 7);
    auto rotate = [&](PRuda& destination, ProgressCallback callback) {
        return RotateImage(source.get(), &destination, 30, 1, 0x336699, callback, 0, 1000);
    };
    PRuda expected;
    std::vector<int32_t> reports;
    {
        testsupport::ProgressRecorder one;
        ASSERT_EQ(rotate(expected, &testsupport::ProgressRecorder::Callback), 1);
        reports = one.values;
    }
    ASSERT_GT(reports.size(), 20u);
    for (size_t forkAt : {size_t{3}, reports.size() / 2}) {
        SCOPED_TRACE("fork at report " + std::to_string(forkAt));
        PRuda image;
        ForkingProgress::values.clear();
        ForkingProgress::forkAt = forkAt;
        ForkingProgress::child = -1;
        int32_t result;
        {
            const ForcedThreads threads(4);
            result = rotate(image, &ForkingProgress::Callback);
        }
        if (ForkingProgress::child == 0) {
            // The child: the whole call's bytes and reports, or a status that says what differs.
            const bool same = testsupport::SamePixels(image, expected);
            _exit(result != 1 ? 2 : ForkingProgress::values != reports ? 3 : same ? 0 : 4);
        }
        ASSERT_GT(ForkingProgress::child, 0) << "the callback did not fork";
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ForkingProgress::values, reports);
        EXPECT_TRUE(testsupport::SamePixels(image, expected));
        int status = 0;
        ASSERT_EQ(waitpid(ForkingProgress::child, &status, 0), ForkingProgress::child);
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            << "the child waited for bands that only the parent's threads could do";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: its result, 3: its reports, 4: its pixels";
    }
}

void Spin(std::chrono::microseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST(Fork, AForkWhileRunsStartedInsideBandsGoOn) {
    if (kThreadSanitizer) GTEST_SKIP() << "a fork in the middle of a run under ThreadSanitizer";
    // Runs over three lanes whose every row starts a run of its own over three lanes, again and
    // again, while another thread forks: a helper must not hold an inner run open while the fork
    // waits for the outer band that runs it.
    std::atomic<bool> going{true};
    std::thread runs([&] {
        vivi::Progress quiet(nullptr, 0, 100);
        while (going) {
            vivi::RunRows(6, 3, quiet, [](int, int32_t) {
                vivi::Progress inner(nullptr, 0, 100);
                vivi::RunRows(12, 3, inner,
                              [](int, int32_t) { Spin(std::chrono::microseconds(40)); });
            });
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 30; ++i) {
        std::atomic<bool> back{false};
        pid_t child = -1;
        std::thread forker([&] {
            child = fork();
            if (child == 0) _exit(0);
            back = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!back && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!back) {  // the threads are stuck: nothing can be joined, so the program ends here
            std::fprintf(stderr, "fork %d did not come back: the pool waited for ever\n", i);
            std::_Exit(1);
        }
        forker.join();
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    going = false;
    runs.join();
}

}  // namespace

// The band runner itself: every row done once, lanes never shared by two bands at a time, the
// progress reports made on the calling thread with exactly the values and order of the one-thread
// loop, a cancel at any report, and runs started from several threads at once and from inside a
// running band.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/parallel.h"
#include "core/test_switches.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "support/thread_sanitizer.h"

namespace {

using testsupport::ForcedThreads;
using testsupport::ProgressRecorder;
using vivi::Progress;
using vivi::RunRows;

// Runs rows over the given lanes and checks what the work saw: each row once, each lane in range
// and busy with one band at a time. Returns RunRows' result.
struct CountingRun {
    explicit CountingRun(int32_t rows) : done(static_cast<size_t>(rows)) {}

    bool Run(int lanes, Progress& progress) {
        return RunRows(static_cast<int32_t>(done.size()), lanes, progress,
                       [&](int lane, int32_t y) {
                           if (lane < 0 || lane >= lanes || lane >= vivi::kMaxLanes) {
                               badLane = true;
                               return;
                           }
                           if (busy[lane].exchange(true)) sharedLane = true;
                           done[static_cast<size_t>(y)].fetch_add(1);
                           busy[lane].store(false);
                       });
    }
    int32_t Finished() const {
        int32_t n = 0;
        for (const auto& d : done)
            n += d.load() != 0;
        return n;
    }

    std::vector<std::atomic<int>> done;
    std::atomic<bool> busy[vivi::kMaxLanes] = {};
    std::atomic<bool> badLane{false};
    std::atomic<bool> sharedLane{false};
};

// The one-thread loop's reports, and how many rows it had done when it stopped.
struct OneThread {
    std::vector<int32_t> values;
    int32_t finished;
};
OneThread OneThreadRun(int32_t rows, int32_t start, int32_t end, int cancelAt) {
    ProgressRecorder recorder(cancelAt);
    Progress progress(&ProgressRecorder::Callback, start, end);
    progress.Begin(static_cast<uint32_t>(rows));
    CountingRun run(rows);
    if (run.Run(1, progress)) progress.Finish();
    return {recorder.values, run.Finished()};
}
std::vector<int32_t> OneThreadReports(int32_t rows, int32_t start, int32_t end, int cancelAt) {
    return OneThreadRun(rows, start, end, cancelAt).values;
}

TEST(RunRows, EveryRowOnceAndTheOneThreadReports) {
    // clang-format off
    struct Case { int32_t rows; int32_t start; int32_t end; };
    const Case cases[] = {
        {1,    0,   100},
        {2,    0,   100},
        {7,    0,   100},
        {100,  0,   100},
        {333,  -50, 7},
        {4000, 0,   100},
        {4000, 0,   100000},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto expected = OneThreadReports(c.rows, c.start, c.end, 0);
        for (int lanes : {2, 3, 8, 64}) {
            SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << lanes << " lanes");
            ProgressRecorder recorder;
            Progress progress(&ProgressRecorder::Callback, c.start, c.end);
            progress.Begin(static_cast<uint32_t>(c.rows));
            CountingRun run(c.rows);
            ASSERT_TRUE(run.Run(lanes, progress));
            progress.Finish();
            EXPECT_EQ(recorder.values, expected);
            EXPECT_FALSE(run.badLane);
            EXPECT_FALSE(run.sharedLane);
            for (const auto& d : run.done)
                ASSERT_EQ(d.load(), 1);
        }
    }
}

TEST(RunRows, CancelAtEachReport) {
    // 300 rows over 0..100 report at most 100 times; cancel at every one of them.
    constexpr int32_t kRows = 300;
    const auto all = OneThreadReports(kRows, 0, 100, 0);
    const int reports = static_cast<int>(all.size()) - 2;  // less Begin's and Finish's
    ASSERT_GT(reports, 50);
    for (int cancelAt = 1; cancelAt <= reports; ++cancelAt) {
        const OneThread expected = OneThreadRun(kRows, 0, 100, cancelAt);
        for (int lanes : {2, 8}) {
            SCOPED_TRACE(::testing::Message() << "cancel at " << cancelAt << ", " << lanes);
            ProgressRecorder recorder(cancelAt);
            Progress progress(&ProgressRecorder::Callback, 0, 100);
            progress.Begin(kRows);
            CountingRun run(kRows);
            ASSERT_FALSE(run.Run(lanes, progress));
            EXPECT_EQ(recorder.values, expected.values);
            // Every reported row is done; more may be. Nothing runs once the call is back.
            const int32_t finished = run.Finished();
            EXPECT_GE(finished, expected.finished);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(run.Finished(), finished);
        }
    }
}

TEST(RunRows, SeveralCallersAndRunsInsideBands) {
    // Eight threads each start runs whose every row starts a run of its own; each keeps its own
    // reports (the recorder is per thread) and must see the one-thread sequence.
    constexpr int32_t kOuter = 40;
    constexpr int32_t kInner = 25;
    const auto expected = OneThreadReports(kOuter, 0, 100, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                ProgressRecorder recorder;
                Progress progress(&ProgressRecorder::Callback, 0, 100);
                progress.Begin(kOuter);
                std::vector<std::atomic<int>> inner(kOuter * kInner);
                const bool ok = RunRows(kOuter, 2 + t % 4, progress, [&](int, int32_t y) {
                    Progress quiet(nullptr, 0, 100);
                    RunRows(kInner, 3, quiet, [&](int, int32_t x) {
                        inner[static_cast<size_t>(y * kInner + x)].fetch_add(1);
                    });
                });
                progress.Finish();
                bool right = ok && recorder.values == expected;
                for (const auto& n : inner)
                    right = right && n.load() == 1;
                if (!right) failures.fetch_add(1);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(failures.load(), 0);
}

// Whether a run over four lanes, with rows slow enough for helpers to join, had help.
bool RunHadHelp() {
    std::atomic<bool> helped{false};
    Progress quiet(nullptr, 0, 100);
    RunRows(64, 4, quiet, [&](int lane, int32_t) {
        if (lane != 0) helped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    return helped;
}

// ThreadSanitizer cannot start threads in the child of a multi-threaded process.
using testsupport::kThreadSanitizer;

TEST(RunRows, AForkedChildHasWorkersOfItsOwn) {
    if (kThreadSanitizer) GTEST_SKIP() << "no threads after a fork under ThreadSanitizer";
    // The parent's pool has its workers; the child of a fork has none of those threads and must
    // start its own rather than count the parent's.
    ASSERT_TRUE(RunHadHelp());
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(RunHadHelp() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LanesFor, FollowsTheThreadSetting) {
    // clang-format off
    struct Case { int32_t threads; int64_t units; int lanes; };
    const Case cases[] = {
        {1,  100, 1},
        {4,  100, 4},
        {4,  3,   3},
        {4,  1,   1},
        {4,  0,   1},
        {64, 100, vivi::kMaxLanes},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ForcedThreads threads(c.threads);
        EXPECT_EQ(vivi::LanesFor(c.units), c.lanes) << c.threads << " threads, " << c.units;
    }
}

TEST(LanesFor, RunsOverFewBytesStayOnOneThreadUnlessATestSharesThem) {
    constexpr uint64_t kBelow = uint64_t{8} << 20;
    const ForcedThreads threads(4);  // shares small runs out for its scope
    vivi::testing::ShareSmallRuns(false);
    EXPECT_EQ(vivi::LanesFor(1000, kBelow - 1, kBelow), 1);
    EXPECT_EQ(vivi::LanesFor(1000, kBelow, kBelow), 4);
    EXPECT_EQ(vivi::LanesFor(2, uint64_t{1} << 40, kBelow), 2);
    vivi::testing::ShareSmallRuns(true);
    EXPECT_EQ(vivi::LanesFor(1000, 64, kBelow), 4);
}

}  // namespace

// The configuration functions (vivi_settings.h): what each setter takes and gives back, that the
// operations and the store follow the settings, that the environment gives only the initial
// values (read once, in a process of its own: settings_probe), and the CPUs a process may use
// under an affinity mask and a cgroup quota (the quota read from folders laid out like
// /proc and /sys/fs/cgroup).
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/simd.h"
#include "core/parallel.h"
#include "core/settings.h"
#include "ruda/ruda.h"
#include "support/cpu_paths.h"
#include "support/forced_threads.h"
#include "vivi_settings.h"

// Checks that the thread count, the CPU path and the count of usable CPUs follow the setters, the
// environment, the affinity mask and the cgroup quota. The setters change state shared by the
// whole process, so tests that call them hold a restoring object, and their tables run in order on
// the same setting. Initial values are read once, so they are tested in a child started by
// RunProbe, whose printed text is compared. Quota parsing runs against a FakeRoot folder, while
// WithQuota applies the machine's real quota to the affinity tests, so that they also hold inside
// a limited container.
extern char** environ;

namespace {

using vivi_common::CpuPath;

// Expected values are capped with this, as std::min(2, Best()), so the tables hold on a machine
// that supports only a lower path.
int Best() {
    return static_cast<int>(vivi_common::SupportedCpuPath());
}

TEST(Settings, ThreadsTakeWhatTheySay) {
    const testsupport::ForcedThreads restore(1);  // puts back the thread count afterwards
    // Asking for 0 threads means one for each available CPU, up to the limit: 8 CPUs give 8, while
    // 100 give 64.
    const int32_t all = ViviAvailableCpus() < vivi::kMaxLanes ? ViviAvailableCpus() : 64;
    // clang-format off
    struct Case { int32_t asked; int32_t returned; int32_t after; };
    // The order matters: the refused -1 expects the count left by the row of 0 before it.
    const Case cases[] = {
        {1,    1,   1},
        {5,    5,   5},
        {64,   64,  64},
        {65,   64,  64},
        {1000, 64,  64},
        {0,    all, all},
        {-1,   -1,  all},  // refused: the setting stays as it was
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ViviSetThreads(c.asked), c.returned) << c.asked;
        EXPECT_EQ(ViviGetThreads(), c.after) << c.asked;
        // 1000 is above every count in the table, so the setting is what bounds the result, not
        // the argument.
        EXPECT_EQ(vivi::LanesFor(1000), c.after) << c.asked;
    }
}

TEST(Settings, CpuPathIsOneLimitForTheStoreAndTheOperations) {
    const testsupport::ForcedCpuPath restore(CpuPath::kAvx2);
    // clang-format off
    struct Case { int32_t asked; int32_t returned; int limit; };
    // The limit is kept as asked, while the returned and active paths are capped by the CPU. Where
    // Best() is 1, asking for kViviCpuAvx2 returns 1, leaves the limit at 2 and runs path 1. The
    // two refused rows rely on the limit of 2 set just before them.
    const Case cases[] = {
        {kViviCpuPlain, 0,                 0},
        {kViviCpuSse2,  std::min(1, Best()), 1},
        {kViviCpuAvx2,  std::min(2, Best()), 2},
        {3,             -1,                2},  // refused: unchanged
        {-1,            -1,                2},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ViviSetCpuPath(c.asked), c.returned) << c.asked;
        EXPECT_EQ(ruda::CpuPathLimit(), c.limit) << c.asked;
        EXPECT_EQ(static_cast<int>(vivi_common::ActiveCpuPath()), std::min(c.limit, Best()))
            << c.asked;
        EXPECT_EQ(ViviGetCpuPath(), std::min(c.limit, Best())) << c.asked;
    }
}

TEST(Settings, ThreadsFromTheEnvironmentText) {
    // clang-format off
    struct Case { const char* text; int32_t threads; };
    // Text that is not wholly a number, or is below 1, falls back to 1 thread; only a number that
    // is too large is clamped. A leading space is accepted, a trailing letter is not.
    const Case cases[] = {
        {nullptr, 1},
        {"",      1},
        {"1",     1},
        {"4",     4},
        {"0",     1},
        {"-3",    1},
        {"2x",    1},
        {" 3",    3},
        {"999",   vivi::kMaxLanes},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(vivi::ThreadsFromText(c.text), c.threads) << (c.text ? c.text : "unset");
}

// Runs settings_probe with the environment given (names=values, nothing inherited) and returns
// its output; from the calling thread, whose CPU affinity it inherits.
#if defined(VIVI_SETTINGS_PROBE)
constexpr bool kHaveProbe = true;
#else
constexpr bool kHaveProbe = false;
// Keeps RunProbe compiling without the probe; callers test kHaveProbe before they run it.
#define VIVI_SETTINGS_PROBE ""
#endif
// Failures come back as words such as "not started", which match no expected output and so show up
// in the failed comparison.
std::string RunProbe(const std::vector<std::string>& variables) {
    std::vector<char*> environment;
    // The array points into the caller's strings, which must stay alive and unchanged until the
    // spawn returns.
    for (const std::string& v : variables)
        environment.push_back(const_cast<char*>(v.c_str()));
    environment.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(VIVI_SETTINGS_PROBE), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, VIVI_SETTINGS_PROBE, &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading, or read would never see
    // the end of the output and the loop would hang.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    // Reads to the end before waiting, so a child that fills the pipe cannot block while the
    // parent waits for its exit.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    // Tested only after both pipe ends are closed, and before waitpid, since there is no child to
    // wait for.
    if (spawned != 0) return "not started";
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "failed";
}

TEST(Settings, TheEnvironmentGivesTheInitialValuesOnce) {
    if (!kHaveProbe) GTEST_SKIP() << "no settings_probe in this build";
    const std::string best = std::to_string(Best());
    const std::string sse2 = std::to_string(std::min(1, Best()));
    const std::string cpus = std::to_string(ViviAvailableCpus());
    // clang-format off
    struct Case { std::vector<std::string> environment; std::string settings; };
    const Case cases[] = {
        {{},                                     "1 " + best},
        {{"VIVI_THREADS=5", "VIVI_CPU=plain"},   "5 0"},
        {{"VIVI_THREADS=999", "VIVI_CPU=sse2"},  "64 " + sse2},
        {{"VIVI_THREADS=0", "VIVI_CPU=avx9"},    "1 " + best},
        {{"VIVI_THREADS=3", "VIVI_CPU=avx2"},    "3 " + best},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Both lines the same: the probe's setenv between them changes nothing.
        EXPECT_EQ(RunProbe(c.environment), c.settings + "\n" + c.settings + "\n" + cpus + "\n")
            << c.settings;
    }
}

// The CPUs of this thread's affinity mask, in order.
std::vector<int> MaskCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // Process id 0 means the calling thread. On failure the list is empty, which the caller
    // asserts against.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

// The smaller bound wins, and a quota of 0 means none: with a quota of 3, 8 CPUs become 3 but 2
// stay 2.
int32_t WithQuota(int32_t cpus) {
    const int32_t quota = vivi::CgroupCpuLimit("");
    return quota > 0 && quota < cpus ? quota : cpus;
}

TEST(Settings, AvailableCpusFollowTheAffinityMask) {
    const std::vector<int> all = MaskCpus();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(vivi::AffinityCpus(), static_cast<int32_t>(all.size()));
    EXPECT_EQ(ViviAvailableCpus(), WithQuota(static_cast<int32_t>(all.size())));
    if (all.size() < 3) GTEST_SKIP() << "needs three CPUs to narrow the mask to two";
    // A thread of its own narrowed to two CPUs (as `taskset -c` would a process): the library
    // sees two, and so does a process it starts, which inherits the mask.
    int32_t seen = 0;
    std::string probe;
    // The mask is set for this thread alone, so the test's own thread keeps all its CPUs.
    std::thread narrowed([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(all[0], &two);
        CPU_SET(all[1], &two);
        // Leaves seen at 0, so the check after the join fails instead of passing unnoticed.
        if (sched_setaffinity(0, sizeof two, &two) != 0) return;
        seen = ViviAvailableCpus();
        if (kHaveProbe) probe = RunProbe({});
    });
    // Both results are written by the thread without a lock, so they may be read only after this.
    narrowed.join();
    EXPECT_EQ(seen, WithQuota(2));
    if (!kHaveProbe) return;
    // Takes the last line, the CPU count. Searching from size - 2 skips the final newline: in "1
    // 2\n1 2\n8\n" it finds the newline at 7 and leaves "8\n".
    EXPECT_EQ(probe.substr(probe.rfind('\n', probe.size() - 2) + 1),
              std::to_string(WithQuota(2)) + "\n");
}

// A folder laid out like the parts of / that the cgroup limit reads.
class FakeRoot {
  public:
    FakeRoot() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/vivi_cgroup_XXXXXX";
        root_ = mkdtemp(name) ? name : "";
    }
    ~FakeRoot() {
        // The overload with an error code does not throw on a failed removal, which a destructor
        // must not do.
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    void Write(const std::string& path, const std::string& text) const {
        // Joined as strings: the paths start with a slash, and the path operator / would drop
        // root_ for them.
        const std::filesystem::path file = root_ + path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the limit is read.
        std::ofstream(file) << text;
    }
    const std::string& path() const { return root_; }

  private:
    std::string root_;
};

TEST(Settings, CgroupQuotaFromV2AndV1Hierarchies) {
    const std::string v2Mount = "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const std::string v1Mount =
        "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string other = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    // clang-format off
    struct File { std::string path, text; };
    struct Case { const char* what; std::vector<File> files; int32_t cpus; };
    // Quota divided by period is rounded up, and 0 stands for no limit: 250000 / 100000 gives 3,
    // 50000 / 100000 gives 1. Among nested groups the smallest counts, so a parent's 2 beats the
    // job's 6. The "\\040" in a mount line is the octal escape for a space. The memory mount holds
    // quota files on purpose: they must be ignored, as that mount does not carry the cpu
    // controller.
    const std::vector<Case> cases = {
        {"v2, no quota", {
            {"/proc/self/cgroup", "0::/job\n"},
            {"/proc/self/mountinfo", other + v2Mount},
            {"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 0},
        {"v2, a quota of 2.5 CPUs", {
            {"/proc/self/cgroup", "0::/job\n"},
            {"/proc/self/mountinfo", other + v2Mount},
            {"/sys/fs/cgroup/job/cpu.max", "250000 100000\n"}}, 3},
        {"v2, the tighter quota of a parent", {
            {"/proc/self/cgroup", "0::/user.slice/job\n"},
            {"/proc/self/mountinfo", v2Mount},
            {"/sys/fs/cgroup/user.slice/cpu.max", "200000 100000\n"},
            {"/sys/fs/cgroup/user.slice/job/cpu.max", "600000 100000\n"}}, 2},
        {"v2, a namespace that mounts the process's own cgroup", {
            {"/proc/self/cgroup", "0::/\n"},
            {"/proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
            {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}}, 4},
        {"v1, a quota", {
            {"/proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n0::/\n"},
            {"/proc/self/mountinfo", other + v1Mount},
            {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "150000\n"},
            {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}}, 2},
        {"v1, none (-1)", {
            {"/proc/self/cgroup", "5:cpu,cpuacct:/\n"},
            {"/proc/self/mountinfo", v1Mount},
            {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
            {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1, a mount point with a space in it", {
            {"/proc/self/cgroup", "5:cpu:/\n"},
            {"/proc/self/mountinfo", "31 25 0:27 / /cg\\040cpu rw - cgroup cgroup rw,cpu\n"},
            {"/cg cpu/cpu.cfs_quota_us", "50000\n"},
            {"/cg cpu/cpu.cfs_period_us", "100000\n"}}, 1},
        {"v1 mount of another controller only", {
            {"/proc/self/cgroup", "5:cpu:/\n"},
            {"/proc/self/mountinfo", "31 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
            {"/sys/fs/cgroup/memory/cpu.cfs_quota_us", "50000\n"},
            {"/sys/fs/cgroup/memory/cpu.cfs_period_us", "100000\n"}}, 0},
        {"nothing to read", {}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new folder for each case, so no file of an earlier layout can affect the next.
        const FakeRoot root;
        // Must come before any Write: with an empty root the files would go to the real /proc and
        // /sys paths.
        ASSERT_FALSE(root.path().empty());
        for (const File& f : c.files)
            root.Write(f.path, f.text);
        EXPECT_EQ(vivi::CgroupCpuLimit(root.path()), c.cpus) << c.what;
    }
}

}  // namespace

#include "core/parallel.h"

#include "core/settings.h"
#include "core/test_switches.h"
#include "ruda/ruda.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#endif

namespace vivi {
namespace {

// A lock and two kinds of wait, over Win32's own where the C++ runtime may lack threads (MinGW
// with the win32 thread model), over the standard library elsewhere.
#if defined(_WIN32)
class Lock {
  public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native() { return &lock_; }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
class Condition {
  public:
    void Wait(Lock& lock) { SleepConditionVariableSRW(&cond_, lock.native(), INFINITE, 0); }
    void WakeAll() { WakeAllConditionVariable(&cond_); }

  private:
    CONDITION_VARIABLE cond_ = CONDITION_VARIABLE_INIT;
};
DWORD WINAPI WorkerEntry(LPVOID);
bool StartWorker() {
    // The workers run this library's code until the process ends: the DLL stays loaded (pinned)
    // from the first one on, so that a host's FreeLibrary cannot unmap it under them.
    static const bool pinned = [] {
        HMODULE self;
        return GetModuleHandleExW(
                   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   reinterpret_cast<LPCWSTR>(&WorkerEntry), &self) != 0;
    }();
    if (!pinned) return false;
    HANDLE thread = CreateThread(nullptr, 0, &WorkerEntry, nullptr, 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}
#else
class Lock {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    std::mutex& native() { return mutex_; }

  private:
    std::mutex mutex_;
};
class Condition {
  public:
    void Wait(Lock& lock) {
        std::unique_lock<std::mutex> held(lock.native(), std::adopt_lock);
        cond_.wait(held);
        held.release();  // the lock stays with the caller
    }
    void WakeAll() { cond_.notify_all(); }

  private:
    std::condition_variable cond_;
};
void WorkerLoop();
bool StartWorker() {
    try {
        std::thread(&WorkerLoop).detach();
        return true;
    } catch (...) {
        return false;  // no more threads to be had: the run goes on with those it has
    }
}
#endif

constexpr int kBandsPerLane = 8;  // enough bands that uneven rows still share out evenly
constexpr int kMaxBands = kMaxLanes * kBandsPerLane;

// One run of RunBands, on the calling thread's stack. Every field after the constants is read
// and written under the pool's lock only.
struct Job {
    detail::BandFn band;
    void* context;
    int32_t rows;
    int32_t bandRows;
    int bands;
    int maxHelpers;
    int nextBand = 0;     // the next band nobody has taken
    int helpers = 0;      // helpers that have joined (each took the next lane)
    int active = 0;       // helpers still inside the run
    bool stop = false;    // no more bands to be taken: cancelled, failed or over
    bool failed = false;  // a band's work failed
    bool done[kMaxBands] = {};
    Job* next = nullptr;
};

// The pool: its workers, the runs that want help, and the one lock over both. It is made once
// and never destroyed, so that no worker can outlive it and nothing of it runs among the static
// destructors at exit (idle workers just wait there until the process ends).
struct Pool {
    Lock lock;
    Condition workWanted;  // a run was added, or a fork is over
    Condition bandDone;    // a band finished or a helper left a run
    Job* jobs = nullptr;
    int workers = 0;
    int workerBands = 0;   // bands that workers are running now
    bool forking = false;  // a fork waits for workerBands to reach 0: no worker takes a band
};

Pool& ThePool();

#if !defined(_WIN32)
// A child made by fork has only the forking thread, which may be in the middle of a run (a
// progress callback that forks). So that the child can finish that run alone, no band may be
// half done in the copy it gets: before the fork the workers finish the bands they are running
// and take no more (each leaves its run between two bands, as when none is left, and waits for
// work again), and the pool's lock is held across the fork so that the child's copy of the pool
// is consistent. In the child every band of a run is then either done or not taken: the run's
// own thread does the ones left, on its own lane, since no helper is counted in it any more, and
// it reports every row as usual. The child starts with an empty pool, dropped rather than
// destroyed (it has none of the parent's workers), so a later run in the child starts workers of
// its own; the runs of the parent's other threads are left as they were, and nothing in the
// child touches them.
void BeforeFork() {
    Pool& pool = ThePool();
    pool.lock.lock();
    pool.forking = true;
    while (pool.workerBands > 0)
        pool.bandDone.Wait(pool.lock);
}
void AfterForkInParent() {
    Pool& pool = ThePool();
    pool.forking = false;
    pool.workWanted.WakeAll();
    pool.lock.unlock();
}
void AfterForkInChild() {
    Pool& pool = ThePool();
    for (Job* job = pool.jobs; job; job = job->next)
        job->active = 0;
    new (&pool) Pool;
}
#endif

Pool& ThePool() {
    static Pool* pool = [] {
        Pool* made = new Pool;  // deliberately never deleted (see Pool)
#if !defined(_WIN32)
        pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
#endif
        return made;
    }();
    return *pool;
}

bool RunBand(const Job& job, int lane, int band) {
    const int32_t first = band * job.bandRows;
    const int32_t last = first + job.bandRows < job.rows ? first + job.bandRows : job.rows;
    return job.band(job.context, lane, first, last);
}

// Under the pool's lock, after a band ran.
void BandFinished(Job& job, int band, bool succeeded) {
    job.done[band] = true;
    if (!succeeded) job.failed = job.stop = true;
}

Job* FindJob(Pool& pool) {
    for (Job* job = pool.jobs; job; job = job->next)
        if (!job->stop && job->nextBand < job->bands && job->helpers < job->maxHelpers) return job;
    return nullptr;
}

void WorkerLoop() {
    Pool& pool = ThePool();
    pool.lock.lock();
    for (;;) {
        Job* job = pool.forking ? nullptr : FindJob(pool);
        if (!job) {
            pool.workWanted.Wait(pool.lock);
            continue;
        }
        const int lane = ++job->helpers;
        ++job->active;
        // A fork in waiting makes the helper leave the run between two bands (the run goes on
        // with the threads it has; its lane is not handed out again): a helper that waited inside
        // could keep a run that a band has started (see RunRows from inside a band) from ending.
        while (!job->stop && job->nextBand < job->bands && !pool.forking) {
            const int band = job->nextBand++;
            ++pool.workerBands;
            pool.lock.unlock();
            const bool succeeded = RunBand(*job, lane, band);
            pool.lock.lock();
            --pool.workerBands;
            BandFinished(*job, band, succeeded);
            pool.bandDone.WakeAll();
        }
        --job->active;
        pool.bandDone.WakeAll();
    }
}

#if defined(_WIN32)
DWORD WINAPI WorkerEntry(LPVOID) {
    WorkerLoop();
    return 0;
}
#endif

void Unlink(Pool& pool, Job* job) {
    for (Job** link = &pool.jobs; *link; link = &(*link)->next) {
        if (*link == job) {
            *link = job->next;
            return;
        }
    }
}

}  // namespace

int LanesFor(int64_t units) {
    const int32_t threads = ThreadSetting();  // 1 .. kMaxLanes
    return threads <= 1 || units <= 1 ? 1 : threads < units ? threads : static_cast<int>(units);
}

uint64_t StoredBytes(const PRuda& image) {
    return static_cast<uint64_t>(std::max(image.GetLineBytes(), 0)) *
           static_cast<uint64_t>(std::max(image.GetImageHeight(), 0));
}

int LanesFor(int64_t units, uint64_t bytes, uint64_t serialBelow) {
    if (bytes < serialBelow && !testing::SmallRunsShared()) return 1;
    return LanesFor(units);
}

namespace detail {

bool RunBands(int32_t rows, int lanes, int32_t grain, const uint32_t* reports, Progress& progress,
              BandFn band, void* context) {
    if (lanes > kMaxLanes) lanes = kMaxLanes;
    if (grain < 1) grain = 1;
    Job job;
    job.band = band;
    job.context = context;
    job.rows = rows;
    const int64_t wanted = static_cast<int64_t>(lanes) * kBandsPerLane;
    const int32_t bands = wanted < rows ? static_cast<int32_t>(wanted) : rows;
    job.bandRows = rows / bands + (rows % bands != 0);
    // Whole grains a band, counted in 64 bits so that a huge grain cannot overflow.
    const int64_t grained = (static_cast<int64_t>(job.bandRows) + grain - 1) / grain * grain;
    job.bandRows = grained < rows ? static_cast<int32_t>(grained) : rows;
    job.bands = rows / job.bandRows + (rows % job.bandRows != 0);
    job.maxHelpers = lanes - 1;

    Pool& pool = ThePool();
    pool.lock.lock();
    while (pool.workers < job.maxHelpers && StartWorker())
        ++pool.workers;
    job.next = pool.jobs;
    pool.jobs = &job;
    pool.workWanted.WakeAll();

    // Report every row of the bands done so far, in order; take a band when there is one left;
    // otherwise wait for a helper to finish one.
    bool cancelled = false;
    int reported = 0;  // bands whose rows have all been reported
    while (reported < job.bands && !cancelled && !job.failed) {
        if (job.done[reported]) {
            const int32_t first = reported * job.bandRows;
            const int32_t last = first + job.bandRows < rows ? first + job.bandRows : rows;
            ++reported;
            pool.lock.unlock();
            for (int32_t y = first; y < last && !cancelled; ++y) {
                for (uint32_t i = 0, n = reports ? reports[y] : 1; i < n && !cancelled; ++i)
                    cancelled = progress.Advance();
            }
            pool.lock.lock();
        } else if (job.nextBand < job.bands) {
            const int mine = job.nextBand++;
            pool.lock.unlock();
            const bool succeeded = RunBand(job, 0, mine);
            pool.lock.lock();
            BandFinished(job, mine, succeeded);
        } else {
            pool.bandDone.Wait(pool.lock);
        }
    }

    // No helper joins once the run is unlinked; wait for those inside to finish their bands.
    job.stop = true;
    Unlink(pool, &job);
    while (job.active > 0)
        pool.bandDone.Wait(pool.lock);
    const bool failed = job.failed;
    pool.lock.unlock();
    return !cancelled && !failed;
}

}  // namespace detail
}  // namespace vivi

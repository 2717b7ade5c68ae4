// A small pool: one job at a time (a copy holds the pool while it runs; a second caller waits),
// its bands taken in turn from a shared counter by the caller and the workers.
#include "lanes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "vivi_settings.h"

namespace riduviz {
namespace {

class Pool {
  public:
    void Run(int lanes, int64_t bands, int64_t rows, BandFn band, void* context) {
        std::lock_guard<std::mutex> exclusive(running_);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (static_cast<int>(workers_.size()) < lanes - 1)
                workers_.emplace_back([this] { Work(); });
            job_ = Job{band, context, rows, bands};
            next_ = 0;
            helpers_ = lanes - 1;
            active_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return helpers_ == 0 && active_ == 0; });
    }

  private:
    struct Job {
        BandFn band = nullptr;
        void* context = nullptr;
        int64_t rows = 0;
        int64_t bands = 0;
    };

    void Take() {
        for (;;) {
            const int64_t i = next_.fetch_add(1);
            if (i >= job_.bands) return;
            const int64_t first = job_.rows * i / job_.bands;
            const int64_t last = job_.rows * (i + 1) / job_.bands;
            job_.band(job_.context, first, last);
        }
    }

    void Work() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (helpers_ == 0) continue;  // this job has all the helpers it asked for
            --helpers_;
            ++active_;
            lock.unlock();
            Take();
            lock.lock();
            --active_;
            done_.notify_all();
        }
    }

    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    Job job_;
    std::atomic<int64_t> next_{0};
    int helpers_ = 0;
    int active_ = 0;
    uint64_t generation_ = 0;
};

// Never destroyed: the workers wait for jobs until the process ends. A child of fork has none of
// the parent's workers (and perhaps a lock held by a thread that is not there): it starts a pool
// of its own, leaving the parent's copy of the object unused.
std::atomic<Pool*> gPool{nullptr};

#if defined(__unix__) || defined(__APPLE__)
void ForgetPoolInChild() {
    gPool.store(nullptr);
}
#endif

Pool& ThePool() {
    static const bool registered = [] {
#if defined(__unix__) || defined(__APPLE__)
        pthread_atfork(nullptr, nullptr, &ForgetPoolInChild);
#endif
        return true;
    }();
    (void)registered;
    Pool* pool = gPool.load();
    if (!pool) {
        Pool* fresh = new Pool;
        if (gPool.compare_exchange_strong(pool, fresh)) {
            pool = fresh;
        } else {
            delete fresh;
        }
    }
    return *pool;
}

}  // namespace

void RunBandsOf(int64_t rows, int64_t rowBytes, BandFn band, void* context) {
    const int64_t bytes = rows * std::max<int64_t>(rowBytes, 1);
    const int64_t byBytes = bytes / kMinBandBytes;
    const int lanes = static_cast<int>(std::min<int64_t>({ViviGetThreads(), rows, byBytes}));
    if (lanes <= 1) {
        band(context, 0, rows);
        return;
    }
    ThePool().Run(lanes, std::min<int64_t>(rows, int64_t{4} * lanes), rows, band, context);
}

}  // namespace riduviz

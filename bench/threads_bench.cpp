// The exports on 6000 x 4000 pictures, 24-bit colour and 8-bit gray, at 1, 2, 4 and all threads
// (VIVI_THREADS), in wall-clock time; the speed-up over one thread divided by the thread count is
// the scaling efficiency. BM_ParallelCopy copies the same bytes in bands over the same pool: the
// memory bandwidth that bounds the operations that only move pixels.
//
//   build/bench/vivi_bench --benchmark_filter=Threads
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch.h"
#include "core/parallel.h"
#include "cpu_paths.h"
#include "ruda/ruda.h"
#include "vivi.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void FillPattern(PRuda& image) {
    std::vector<uint8_t> row(static_cast<size_t>(image.GetLineBytes()));
    uint32_t state = 2024;
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (auto& b : row) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        image.PutHorLine(y, row.data());
    }
}

struct Job {
    const char* name;
    // One call on source (and a destination kept between calls, as a caller reusing it would).
    int32_t (*run)(PRuda& source, PRuda& other, PRuda& destination);
};

// clang-format off
const Job kJobs[] = {
    {"invert",         [](PRuda& s, PRuda&, PRuda&) { return Invert(&s, 1, nullptr, 0, 100); }},
    {"and",            [](PRuda& s, PRuda& o, PRuda&) { return Composite(&s, &o, 0, nullptr, 0, 100); }},
    {"mirror",         [](PRuda& s, PRuda&, PRuda&) { return MirrorHorizontal(&s, nullptr, 0, 100); }},
    {"half_turn",      [](PRuda& s, PRuda&, PRuda& d) { return RotateImage180(&s, &d, nullptr, 0, 100); }},
    {"turn_right",     [](PRuda& s, PRuda&, PRuda& d) { return RotateImageRight(&s, &d, nullptr, 0, 100); }},
    {"turn_left",      [](PRuda& s, PRuda&, PRuda& d) { return RotateImageLeft(&s, &d, nullptr, 0, 100); }},
    {"rotate_nearest", [](PRuda& s, PRuda&, PRuda& d) { return RotateImage(&s, &d, 30, 0, 0, nullptr, 0, 100); }},
    {"rotate_bilinear",[](PRuda& s, PRuda&, PRuda& d) { return RotateImage(&s, &d, 30, 1, 0, nullptr, 0, 100); }},
    {"shrink_third",   [](PRuda& s, PRuda&, PRuda& d) { return RescaleImage(&s, &d, nullptr, 0, 100); }},
    {"shrink_0.77",    [](PRuda& s, PRuda&, PRuda& d) { return RescaleImage(&s, &d, nullptr, 0, 100); }},
    {"enlarge_2.3",    [](PRuda& s, PRuda&, PRuda& d) { return RescaleImage(&s, &d, nullptr, 0, 100); }},
    {"supersample_1",  [](PRuda& s, PRuda&, PRuda& d) { return s.GetImageType() == 1 ? Rotate24bitImage(&s, &d, 30, 1, nullptr, 0, 100) : RotateGrayImage(&s, &d, 30, 1, 0, nullptr, 0, 100); }},
    {"supersample_2",  [](PRuda& s, PRuda&, PRuda& d) { return s.GetImageType() == 1 ? Rotate24bitImage(&s, &d, 30, 2, nullptr, 0, 100) : RotateGrayImage(&s, &d, 30, 2, 0, nullptr, 0, 100); }},
    {"supersample_4",  [](PRuda& s, PRuda&, PRuda& d) { return s.GetImageType() == 1 ? Rotate24bitImage(&s, &d, 30, 4, nullptr, 0, 100) : RotateGrayImage(&s, &d, 30, 4, 0, nullptr, 0, 100); }},
};
// clang-format on

// The destination size of the rescaling jobs (the caller creates it); 0 for the others.
double RescaleFactor(const std::string& name) {
    if (name == "shrink_third") return 1.0 / 3.0;
    if (name == "shrink_0.77") return 0.77;
    if (name == "enlarge_2.3") return 2.3;
    return 0;
}

int HardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

void ThreadCounts(benchmark::internal::Benchmark* b, int jobs) {
    b->ArgNames({"job", "type", "threads"});
    std::vector<int> counts = {1, 2, 4};
    if (HardwareThreads() > 4) counts.push_back(HardwareThreads());
    for (int job = 0; job < jobs; ++job)
        for (int type : {1, 5})
            for (int threads : counts)
                b->Args({job, type, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Threads(benchmark::State& state) {
    const Job& job = kJobs[state.range(0)];
    const int type = static_cast<int>(state.range(1));
    state.SetLabel(job.name);
    PRuda source, other, destination;
    if (!source.CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0) ||
        !other.CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0)) {
        state.SkipWithError("CreateImage failed");
        return;
    }
    FillPattern(source);
    FillPattern(other);
    if (const double factor = RescaleFactor(job.name)) {
        const int w = static_cast<int>(kWidth * factor);
        const int h = static_cast<int>(kHeight * factor);
        if (!destination.CreateImage(type, w, h, 0, nullptr, 2835, 2835, 15, 0, 0)) {
            state.SkipWithError("CreateImage failed");
            return;
        }
    }
    const benchcpu::ThreadCount threads(state.range(2));
    for (auto _ : state) {
        if (!job.run(source, other, destination)) {
            state.SkipWithError("the export failed");
            return;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Threads)->Apply([](benchmark::internal::Benchmark* b) {
    ThreadCounts(b, static_cast<int>(sizeof(kJobs) / sizeof(kJobs[0])));
});

// A 24-bit picture's bytes copied row by row in bands over the pool, as the operations share
// their rows: the bandwidth that bounds the jobs that only move pixels.
void BM_ParallelCopy(benchmark::State& state) {
    const size_t lineBytes = (3 * static_cast<size_t>(kWidth) + 3) & ~size_t{3};
    vivi::ByteScratch from, to;
    if (!from.Allocate(lineBytes * kHeight, true) || !to.Allocate(lineBytes * kHeight, true)) {
        state.SkipWithError("no memory");
        return;
    }
    const int lanes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        vivi::Progress quiet(nullptr, 0, 100);
        vivi::RunRows(kHeight, lanes, quiet, [&](int, int32_t y) {
            std::memcpy(to.get() + lineBytes * static_cast<size_t>(y),
                        from.get() + lineBytes * static_cast<size_t>(y), lineBytes);
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(lineBytes) * kHeight);
}
BENCHMARK(BM_ParallelCopy)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    for (int threads : {1, 2, 4})
        b->Arg(threads);
    if (HardwareThreads() > 4) b->Arg(HardwareThreads());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});

}  // namespace

// RotateImage at 30 degrees on a 6000 x 4000 image, 24-bit colour and 8-bit gray, nearest and
// bilinear. The destination is reused after the first call (same type and size), so the timing
// is the background fill and the sampling. "s/MP" is seconds per source megapixel. The cpu
// argument runs the plain kernels (0), SSE2 (1) or AVX2 (2) in the same run, for before and
// after; a path the processor lacks runs the best it has.
//
// BM_RotateImage30Background times the two ways the background is written, in one run: with a
// progress callback on one thread the destination is filled first and the rows drawn over it;
// without one, or on several threads (VIVI_THREADS), each row writes its own background.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/simd.h"
#include "cpu_paths.h"
#include "ruda/ruda.h"
#include "vivi.h"
#include "vivi_turn.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void FillPattern(PRuda& image) {
    std::vector<uint8_t> row(static_cast<size_t>(image.GetLineBytes()));
    uint32_t state = 12345;
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (auto& b : row) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        image.PutHorLine(y, row.data());
    }
}

// Times RotateImage by 30 degrees of a type-image with smooth and callback, the destination
// kept between calls, or emptied before each (its new block's pages then fault in during the
// call, as for a caller that passes an empty image every time).
void TimeRotation(benchmark::State& state, int type, int32_t smooth, ProgressCallback callback,
                  bool fresh = false) {
    PRuda source;
    if (!source.CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0)) {
        state.SkipWithError("CreateImage failed");
        return;
    }
    FillPattern(source);
    PRuda destination;
    for (auto _ : state) {
        if (fresh) destination.DeleteImage(1);
        if (!RotateImage(&source, &destination, 30, smooth, 0, callback, 0, 100)) {
            state.SkipWithError("RotateImage failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    const double megapixels = static_cast<double>(kWidth) * kHeight / 1e6;
    state.counters["s/MP"] = benchmark::Counter(
        megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["dst_MP"] =
        static_cast<double>(destination.GetImageWidth()) * destination.GetImageHeight() / 1e6;
}

// range(0): image type (1 colour, 5 gray); range(1): smooth; range(2): cpu
void BM_RotateImage30(benchmark::State& state) {
    const benchcpu::CpuLimit cpu(state.range(2));
    TimeRotation(state, static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
                 nullptr);
}

BENCHMARK(BM_RotateImage30)
    ->ArgNames({"type", "smooth", "cpu"})
    ->ArgsProduct({{1, 5}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int32_t VIVI_CALL GoOn(int32_t, int32_t, int32_t) {
    return 0;
}

// range(0): image type; range(1): smooth; range(2): with a callback; range(3): threads
void BM_RotateImage30Background(benchmark::State& state) {
    const benchcpu::CpuLimit cpu(2);  // the best path there is
    benchcpu::ThreadCount threads(state.range(3));
    TimeRotation(state, static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
                 state.range(2) ? &GoOn : nullptr);
}

BENCHMARK(BM_RotateImage30Background)
    ->ArgNames({"type", "smooth", "callback", "threads"})
    ->ArgsProduct({{1, 5}, {0, 1}, {0, 1}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): image type; range(1): threads. Nearest, no callback, a new destination every call.
void BM_RotateImage30NewDestination(benchmark::State& state) {
    const benchcpu::CpuLimit cpu(2);  // the best path there is
    benchcpu::ThreadCount threads(state.range(1));
    TimeRotation(state, static_cast<int>(state.range(0)), 0, nullptr, true);
}

BENCHMARK(BM_RotateImage30NewDestination)
    ->ArgNames({"type", "threads"})
    ->ArgsProduct({{1, 5}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ViviTurnImage of the same source, 24-bit colour or 8-bit gray, by 30 degrees (the exports'
// geometry and edge: RotateImage's work, for the cost of the front end) and by 30.5 degrees
// (finer fixed-point entries for nearest sampling, the edge blended into the background).
// range(0): type; range(1): sampling (0 nearest, 1 bilinear, 2 supersampled 2 x 2);
// range(2): tenths of a degree above 30 (0 or 5).
void BM_ViviTurnImage(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int sampling = static_cast<int>(state.range(1));
    const double degrees = 30 + static_cast<double>(state.range(2)) / 10;
    PRuda source;
    if (!source.CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0)) {
        state.SkipWithError("CreateImage failed");
        return;
    }
    FillPattern(source);
    PRuda destination;
    const int32_t flags = state.range(2) == 0 ? VIVI_TURN_EXPORT_EDGE : 0;
    for (auto _ : state) {
        if (!ViviTurnImage(&source, &destination, degrees, sampling, 2, 0, flags, 128, nullptr, 0,
                           100)) {
            state.SkipWithError("ViviTurnImage failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    const double megapixels = static_cast<double>(kWidth) * kHeight / 1e6;
    state.counters["s/MP"] = benchmark::Counter(
        megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ViviTurnImage)
    ->ArgNames({"type", "sampling", "tenths"})
    ->ArgsProduct({{1, 5}, {0, 1, 2}, {0, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Supersampled rotations of a 6000 x 4000 image by 30 degrees with grid factors 1, 2 and 4. The
// cost is n x n samples per destination pixel, most of them answered by the last-read pixel
// when n > 1; the counters give destination pixels and samples per second. The cpu argument
// runs the plain kernel (0), SSE2 (1) or AVX2 (2) in the same run, for before and after; a
// path the processor lacks runs the best it has. The destination is kept from call to call (its
// block is reused); the new argument of BM_Rotate24bitImageNewDestination empties it before
// every call instead, so that each call creates the image and faults its pages in afresh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "cpu_paths.h"
#include "vivi.h"
#include "vivi_turn.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kAngle = 30;

// One source per type, made once: seeded noise, so that neighbouring pixels differ.
const PRuda& Source(int type) {
    static std::unique_ptr<PRuda> images[ruda::kImageTypeCount];
    std::unique_ptr<PRuda>& image = images[type];
    if (!image) {
        image = std::make_unique<PRuda>();
        image->CreateImage(type, kWidth, kHeight, 0, nullptr, 0, 0, 15, 0, 0);
        std::mt19937 random(7);
        std::vector<uint8_t> row(static_cast<size_t>(image->GetLineBytes()));
        for (int y = 0; y < kHeight; ++y) {
            for (auto& b : row)
                b = static_cast<uint8_t>(random());
            image->PutHorLine(y, row.data());
        }
    }
    return *image;
}

template <typename Run>
void RunRotation(benchmark::State& state, int type, Run run, bool newDestination = false) {
    PRuda* source = const_cast<PRuda*>(&Source(type));
    const int n = static_cast<int>(state.range(0));
    const benchcpu::CpuLimit cpu(state.range(1));
    PRuda destination;
    for (auto _ : state) {
        if (newDestination) {
            state.PauseTiming();
            destination.DeleteImage(1);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(run(source, &destination, n));
    }
    const double pixels = static_cast<double>(destination.GetImageWidth()) *
                          static_cast<double>(destination.GetImageHeight());
    state.counters["pixels/s"] = benchmark::Counter(
        pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["samples/s"] = benchmark::Counter(
        pixels * n * n * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rotate24bitImageWithBKClr(benchmark::State& state) {
    RunRotation(state, 1, [](PRuda* source, PRuda* destination, int n) {
        return Rotate24bitImageWithBKClr(source, destination, kAngle, n, 0x00FFFFFF, nullptr, 0,
                                         100);
    });
}

void BM_Rotate24bitImage(benchmark::State& state) {
    RunRotation(state, 1, [](PRuda* source, PRuda* destination, int n) {
        return Rotate24bitImage(source, destination, kAngle, n, nullptr, 0, 100);
    });
}

void BM_Rotate24bitImageNewDestination(benchmark::State& state) {
    RunRotation(
        state, 1,
        [](PRuda* source, PRuda* destination, int n) {
            return Rotate24bitImageWithBKClr(source, destination, kAngle, n, 0x00FFFFFF, nullptr, 0,
                                             100);
        },
        state.range(2) != 0);
}

void BM_RotateGrayImage(benchmark::State& state) {
    RunRotation(state, 5, [](PRuda* source, PRuda* destination, int n) {
        return RotateGrayImage(source, destination, kAngle, n, 255, nullptr, 0, 100);
    });
}

// ViviTurnImage's supersampled turn by 30.5 degrees of the types the kernels do not take, read
// by the wide sampler (one chain at a time): 32-bit colour with alpha, 16-bit gray, 48-bit colour.
// range(0): n; range(1): cpu (the best); range(2): type.
void BM_ViviTurnWide(benchmark::State& state) {
    const int type = static_cast<int>(state.range(2));
    state.SetLabel(type == 10 ? "32-bit alpha" : type == 9 ? "16-bit gray" : "48-bit");
    RunRotation(state, type, [](PRuda* source, PRuda* destination, int n) {
        return ViviTurnImage(source, destination, kAngle + 0.5, VIVI_TURN_SUPERSAMPLED, n, 0, 0,
                             128, nullptr, 0, 100);
    });
}

BENCHMARK(BM_ViviTurnWide)
    ->ArgNames({"n", "cpu", "type"})
    ->ArgsProduct({{1, 2}, {2}, {8, 9, 10}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate24bitImageWithBKClr)
    ->ArgNames({"n", "cpu"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate24bitImage)
    ->ArgNames({"n", "cpu"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate24bitImageNewDestination)
    ->ArgNames({"n", "cpu", "new"})
    ->ArgsProduct({{1}, {2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateGrayImage)
    ->ArgNames({"n", "cpu"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// RescaleImage on a 6000 x 4000 picture, 24-bit colour and 8-bit gray: to a third of its size,
// to 0.77 of it (area averaging, both axes) and to 2.3 times (linear interpolation), on each
// CPU path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cpu_paths.h"
#include "ruda/ruda.h"
#include "vivi.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// One source per type, filled with a smooth gradient and some noise, made once.
const PRuda& Source(int type) {
    static std::unique_ptr<PRuda> images[2];
    std::unique_ptr<PRuda>& image = images[type == 1 ? 0 : 1];
    if (!image) {
        image = std::make_unique<PRuda>();
        image->CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0);
        std::mt19937 random(1);
        const int bytes = type == 1 ? 3 : 1;
        std::vector<uint8_t> row(static_cast<size_t>(kWidth) * bytes);
        for (int y = 0; y < kHeight; ++y) {
            for (size_t i = 0; i < row.size(); ++i) {
                row[i] = static_cast<uint8_t>((i / bytes + y) / 40 + (random() & 15));
            }
            image->PutHorLine(0, kWidth - 1, y, row.data());
        }
    }
    return *image;
}

void BM_RescaleImage(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int64_t numerator = state.range(1);
    const int64_t denominator = state.range(2);
    benchcpu::CpuLimit cpu(state.range(3));
    const int width = static_cast<int>(kWidth * numerator / denominator);
    const int height = static_cast<int>(kHeight * numerator / denominator);
    PRuda& source = const_cast<PRuda&>(Source(type));
    PRuda destination;
    destination.CreateImage(type, width, height, 0, nullptr, 2835, 2835, 15, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RescaleImage(&source, &destination, nullptr, 0, 0));
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
    state.counters["Msrc_px/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate);
}

// Arguments: image type (1 colour, 5 gray), the scale as numerator and denominator, and the
// CPU path (0 plain, 1 sse2, 2 avx2), every path the machine has, plain first for before/after.
void ScalesAndPaths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "num", "den", "cpu"});
    for (int type : {1, 5}) {
        for (const auto& scale : {std::pair<int, int>{1, 3}, {77, 100}, {23, 10}}) {
            for (int path = 0; path <= static_cast<int>(vivi_common::SupportedCpuPath()); ++path)
                b->Args({type, scale.first, scale.second, path});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_RescaleImage)->Apply(ScalesAndPaths);

}  // namespace

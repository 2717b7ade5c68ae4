// RescaleImage on a 6000 x 4000 picture, 24-bit colour and 8-bit gray: to a third of its size,
// to 0.77 of it (area averaging, both axes) and to 2.3 times (linear interpolation), on each
// CPU path. Beside it the two row kernels of the enlargement on one row of that job: the
// vertical blend (weights that add up to the divisor, the 16-bit split form, or that do not, the
// 32-bit form) and the row enlargement through the store's row fetch or a plan made once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cpu_paths.h"
#include "kernels/rescale_kernels.h"
#include "rescale/resample_tables.h"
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

// One blended row of the 2.3 times enlargement (13800 pixels, divisor 9200). Arguments: type,
// split (1: weights that add up to the divisor) and cpu.
void BM_BlendRow(benchmark::State& state) {
    const size_t n = 13800 * (state.range(0) == 1 ? 3 : 1);
    const uint32_t d = 9200;
    const uint32_t wa = 3000;
    const uint32_t wb = state.range(1) ? d - wa : d - wa - 1;
    const vivi_kernels::RescaleKernels& kernels =
        vivi_kernels::RescaleKernelsFor(static_cast<vivi_common::CpuPath>(state.range(2)));
    std::vector<uint8_t> a(n), b(n), out(n);
    std::mt19937 random(2);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>(random()), b[i] = static_cast<uint8_t>(random());
    for (auto _ : state) {
        kernels.blend(out.data(), a.data(), b.data(), n, d, wa, wb);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(n) * state.iterations());
}
BENCHMARK(BM_BlendRow)
    ->ArgNames({"type", "split", "cpu"})
    ->ArgsProduct({{1, 5}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// One source row of 6000 pixels enlarged to 13800 along the row. Arguments: type and planned
// (0: the store's row fetch on the AVX2 path, 1: a plan made once, then the row from it).
void BM_EnlargeRow(benchmark::State& state) {
    if (vivi_common::SupportedCpuPath() != vivi_common::CpuPath::kAvx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    const int type = static_cast<int>(state.range(0));
    const uint32_t channels = type == 1 ? 3 : 1;
    const int ws = kWidth;
    const int wd = 13800;
    std::vector<int32_t> step(2 * wd), first(2 * wd), second(2 * wd);
    vivi::BuildResampleTables(ws, wd, step.data(), first.data(), second.data());
    const PRuda& source = Source(type);
    std::vector<uint8_t> row(static_cast<size_t>(ws) * channels);
    source.GetHorLine(0, ws - 1, 7, row.data());
    std::vector<uint8_t> out(static_cast<size_t>(wd) * channels + 64);
    vivi_kernels::EnlargePlan plan;
    plan.Build(channels, ws, wd, step.data(), first.data(), second.data());
    benchcpu::CpuLimit cpu(static_cast<int64_t>(vivi_common::CpuPath::kAvx2));
    for (auto _ : state) {
        if (state.range(1)) {
            vivi_kernels::RescaleKernelsFor(vivi_common::CpuPath::kAvx2)
                .enlargePlanned(out.data(), row.data(), plan);
        } else {
            source.GetRescaleLine(wd, 7, out.data(), step.data(), first.data(), second.data(),
                                  type == 1 ? 24 : 8);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EnlargeRow)
    ->ArgNames({"type", "planned"})
    ->ArgsProduct({{1, 5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

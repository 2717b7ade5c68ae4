// Invert and Composite (AND, OR, XOR) in place on 6000 x 4000 images, 24-bit colour and 8-bit
// gray. The memcpy floor is BM_Orthogonal_Memcpy. The "cpu" argument limits the kernels as
// VIVI_CPU does (0 plain, 1 sse2, 2 avx2), so that one run compares the fast and plain kernels.
// The "reported" argument passes a progress callback: the rows then go top row first, one
// report a row, instead of in memory order as one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/simd.h"
#include "cpu_paths.h"
#include "ruda/ruda.h"
#include "vivi.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

bool MakeRandom(PRuda& image, int type, uint32_t seed) {
    if (!image.CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0)) return false;
    std::mt19937 random(seed);
    std::vector<uint8_t> row(static_cast<size_t>(image.GetLineBytes()));
    for (int y = 0; y < kHeight; ++y) {
        for (auto& b : row)
            b = static_cast<uint8_t>(random());
        image.PutHorLine(y, row.data());
    }
    return true;
}

int64_t PixelBytes(const PRuda& image) {
    return static_cast<int64_t>(image.GetLineBytes()) * image.GetImageHeight();
}

int32_t VIVI_CALL GoOn(int32_t, int32_t, int32_t) {
    return 0;
}

// range(0): image type (1 colour, 5 gray); range(1): CPU path; range(2): reported
void BM_Pixel_Invert(benchmark::State& state) {
    PRuda image;
    if (!MakeRandom(image, static_cast<int>(state.range(0)), 1)) {
        state.SkipWithError("CreateImage failed");
        return;
    }
    benchcpu::CpuLimit cpu(state.range(1));
    const ProgressCallback callback = state.range(2) ? GoOn : nullptr;
    for (auto _ : state) {
        if (Invert(&image, 1, callback, 0, 100) != 1) state.SkipWithError("Invert failed");
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes(image));
}

// range(0): image type; range(1): CPU path; range(2): mode (0 AND, 1 OR, 2 XOR); range(3):
// reported
void BM_Pixel_Composite(benchmark::State& state) {
    PRuda target, operand;
    const int type = static_cast<int>(state.range(0));
    if (!MakeRandom(target, type, 1) || !MakeRandom(operand, type, 2)) {
        state.SkipWithError("CreateImage failed");
        return;
    }
    benchcpu::CpuLimit cpu(state.range(1));
    const int32_t mode = static_cast<int32_t>(state.range(2));
    const ProgressCallback callback = state.range(3) ? GoOn : nullptr;
    for (auto _ : state) {
        if (Composite(&target, &operand, mode, callback, 0, 100) != 1) {
            state.SkipWithError("Composite failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes(target));
}

void TypesPathsAndReported(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "cpu", "reported"});
    for (int type : {1, 5}) {
        for (int path = 0; path <= static_cast<int>(vivi_common::SupportedCpuPath()); ++path) {
            for (int reported : {0, 1})
                b->Args({type, path, reported});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

void TypesPathsModesAndReported(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "cpu", "mode", "reported"});
    for (int type : {1, 5}) {
        for (int path = 0; path <= static_cast<int>(vivi_common::SupportedCpuPath()); ++path) {
            for (int mode : {0, 2}) {
                for (int reported : {0, 1})
                    b->Args({type, path, mode, reported});
            }
        }
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Pixel_Invert)->Apply(TypesPathsAndReported);
BENCHMARK(BM_Pixel_Composite)->Apply(TypesPathsModesAndReported);

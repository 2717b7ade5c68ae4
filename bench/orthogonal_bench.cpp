// The orthogonal transforms on 6000 x 4000 images, 24-bit colour and 8-bit gray (the horizontal
// mirror also 16- and 32-bit pixels), beside a plain memcpy of the same pixel bytes as the floor
// that any pass over the image has to pay. The "cpu" argument limits the kernels as VIVI_CPU
// does (0 plain, 1 sse2, 2 avx2), so that one run compares the fast kernels with the plain ones.
// The turns reuse one destination object, as a host that turns image after image into the same
// object does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/reverse_row.h"
#include "common/simd.h"
#include "cpu_paths.h"
#include "ruda/ruda.h"
#include "vivi.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::unique_ptr<PRuda> RandomImage(int type) {
    auto image = std::make_unique<PRuda>();
    if (!image->CreateImage(type, kWidth, kHeight, 0, nullptr, 2835, 2835, 15, 0, 0)) return image;
    std::mt19937 random(1);
    std::vector<uint8_t> row(static_cast<size_t>(image->GetLineBytes()));
    for (int y = 0; y < kHeight; ++y) {
        for (auto& b : row)
            b = static_cast<uint8_t>(random());
        image->PutHorLine(y, row.data());
    }
    return image;
}

size_t PixelBytes(const PRuda& image) {
    return static_cast<size_t>(image.GetLineBytes()) * static_cast<size_t>(kHeight);
}

// range(0): image type (1 colour, 5 gray)
void BM_Orthogonal_Memcpy(benchmark::State& state) {
    const int bits = state.range(0) == 1 ? 24 : 8;
    const size_t bytes = static_cast<size_t>((kWidth * bits + 31) / 32 * 4) * kHeight;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// range(0): image type; range(1): CPU path
void Mirror(benchmark::State& state,
            int32_t(VIVI_CALL* mirror)(PRuda*, ProgressCallback, int32_t, int32_t)) {
    auto image = RandomImage(static_cast<int>(state.range(0)));
    benchcpu::CpuLimit cpu(state.range(1));
    for (auto _ : state) {
        if (mirror(image.get(), nullptr, 0, 100) != 1) state.SkipWithError("mirror failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PixelBytes(*image)));
}

void Turn(benchmark::State& state,
          int32_t(VIVI_CALL* turn)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t)) {
    auto source = RandomImage(static_cast<int>(state.range(0)));
    benchcpu::CpuLimit cpu(state.range(1));
    PRuda destination;
    for (auto _ : state) {
        if (turn(source.get(), &destination, nullptr, 0, 100) != 1) {
            state.SkipWithError("turn failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PixelBytes(*source)));
}

// The row reversal of every whole-byte pixel size the wide paths have a form of: 24-bit colour,
// 8-bit gray, 16-bit (type 6) and 32-bit (type 7) pixels, on every path.
void ReversalTypesAndPaths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "cpu"});
    for (int type : {1, 5, 6, 7}) {
        for (int path = 0; path <= static_cast<int>(vivi_common::SupportedCpuPath()); ++path)
            b->Args({type, path});
    }
    b->Unit(benchmark::kMillisecond);
}

void BM_Orthogonal_MirrorHorizontal(benchmark::State& state) {
    Mirror(state, MirrorHorizontal);
}
void BM_Orthogonal_MirrorVertical(benchmark::State& state) {
    Mirror(state, MirrorVertical);
}
void BM_Orthogonal_MirrorDiagonal(benchmark::State& state) {
    Mirror(state, MirrorDiagonal);
}
void BM_Orthogonal_RotateImageLeft(benchmark::State& state) {
    Turn(state, RotateImageLeft);
}
void BM_Orthogonal_RotateImageRight(benchmark::State& state) {
    Turn(state, RotateImageRight);
}
void BM_Orthogonal_RotateImage180(benchmark::State& state) {
    Turn(state, RotateImage180);
}

// The row kernel of the half turn alone, over the rows of a 24-bit image.
void BM_Orthogonal_ReversePixelRow24(benchmark::State& state) {
    const size_t lineBytes = static_cast<size_t>((kWidth * 24 + 31) / 32 * 4);
    std::vector<uint8_t> in(lineBytes * 64, 1), out(lineBytes * 64);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t offset = lineBytes * static_cast<size_t>(y % 64);
            vivi_common::ReversePixelRow(in.data() + offset, 0, out.data() + offset, kWidth, 24);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lineBytes * kHeight));
}

}  // namespace

BENCHMARK(BM_Orthogonal_Memcpy)->ArgName("type")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orthogonal_MirrorHorizontal)->Apply(ReversalTypesAndPaths);
BENCHMARK(BM_Orthogonal_MirrorVertical)->Apply(benchcpu::TypesAndPaths);
BENCHMARK(BM_Orthogonal_MirrorDiagonal)->Apply(benchcpu::TypesAndPaths);
BENCHMARK(BM_Orthogonal_RotateImageLeft)->Apply(benchcpu::TypesAndPaths);
BENCHMARK(BM_Orthogonal_RotateImageRight)->Apply(benchcpu::TypesAndPaths);
BENCHMARK(BM_Orthogonal_RotateImage180)->Apply(benchcpu::TypesAndPaths);

BENCHMARK(BM_Orthogonal_ReversePixelRow24)->Unit(benchmark::kMillisecond);

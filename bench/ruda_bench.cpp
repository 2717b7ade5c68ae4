// The image store's hot calls: per-sample pixel reads as the supersampled rotations make them
// (6000 x 4000 images), 256-pixel columns as the quarter turns write them, and row conversions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ruda/ruda.h"

namespace {

// Times individual PRuda calls on 6000 x 4000 images that live as long as the process. An image is
// created and filled when its type is first requested, ahead of the timed loop, and later
// benchmarks get the same object with whatever earlier ones wrote into it. Each benchmark fetches
// its image, repeats the call and reports samples or pixels as items per second.
PRuda& Large(int type, int memType) {
    static PRuda images[11][2];
    // Memory type 1 has its own slot and all other values share slot 0, so the first of those to
    // ask fixes the storage; type must be 0 to 10.
    PRuda& image = images[type][memType == 1 ? 1 : 0];
    if (image.IsEmpty()) {
        image.CreateImage(type, 6000, 4000, 0, nullptr, 0, 0, memType, 0, 0);
        image.Clear(0x123456);
    }
    return image;
}

// One sub-row of samples across the image, stepping a little less than a pixel.
void BM_GetPixelBGR(benchmark::State& state) {
    PRuda& image = Large(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int y = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 6000 * 4; ++i)
            sum += image.GetPixelBGR(i / 4 + i / 16 % 3, y);
        benchmark::DoNotOptimize(sum);
        // 7 and 4000 share no factor, so all 4000 rows are visited before one repeats: 3997 is
        // followed by 4004 % 4000 = 4.
        y = (y + 7) % 4000;
    }
    state.SetItemsProcessed(state.iterations() * 6000 * 4);
}
BENCHMARK(BM_GetPixelBGR)->Args({1, 15})->Args({1, 1})->Args({3, 15});

void BM_GetPixelGray(benchmark::State& state) {
    PRuda& image = Large(5, 15);
    int y = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 6000 * 4; ++i)
            sum += image.GetPixel(i / 4, y, nullptr);
        benchmark::DoNotOptimize(sum);
        y = (y + 7) % 4000;
    }
    state.SetItemsProcessed(state.iterations() * 6000 * 4);
}
BENCHMARK(BM_GetPixelGray);

// A 256 x 256 block written as columns.
void BM_PutVerLine256(benchmark::State& state) {
    PRuda& image = Large(static_cast<int>(state.range(0)), 15);
    // Room for 256 pixels of up to six bytes, so one size serves each type run here.
    std::vector<uint8_t> column(256 * 6, 0x5A);
    for (auto _ : state) {
        for (int x = 0; x < 256; ++x)
            image.PutVerLine(1000 + x, 2000, 2255, column.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_PutVerLine256)->Arg(0)->Arg(2)->Arg(1)->Arg(8);

void BM_Get24bitHorLine(benchmark::State& state) {
    PRuda& image = Large(static_cast<int>(state.range(0)), 15);
    std::vector<uint8_t> row(6000 * 6);
    int y = 0;
    for (auto _ : state) {
        image.Get24bitHorLine(0, 5999, y, row.data());
        benchmark::DoNotOptimize(row.data());
        y = (y + 1) % 4000;
    }
    state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(BM_Get24bitHorLine)->Arg(1)->Arg(3)->Arg(4)->Arg(8);

void BM_Put24bitHorLinePalette(benchmark::State& state) {
    PRuda& image = Large(3, 15);
    std::vector<uint8_t> row(6000 * 3);
    // Values stay in 0..63 and repeat every 192 bytes, so a row has just 64 distinct colours,
    // which fit a 256-entry palette.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 7 % 64);
    int y = 0;
    for (auto _ : state) {
        image.Put24bitHorLine(0, 5999, y, row.data());
        y = (y + 1) % 4000;
    }
    state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(BM_Put24bitHorLinePalette);

}  // namespace

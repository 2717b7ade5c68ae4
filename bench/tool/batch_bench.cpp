// Throughput of `vivi batch` in process: one tool command over a folder of images on 1, 2 and
// all cores, in images per second (items_per_second). Each image is a 640 x 480 colour picture
// read from PNG, turned 30 degrees with bilinear sampling and written as PNG, so the figure
// includes the codecs, as a user's batch does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/batch.h"
#include "lib/formats.h"
#include "lib/image_types.h"

namespace {

constexpr int kImages = 16;

// The input folder, made once for the process and removed at its end.
struct InputFolder {
    InputFolder() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/vivi-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) folder = name.data();
        for (int i = 0; i < kImages && !folder.empty(); ++i) {
            vivi::tool::ImagePtr image = vivi::tool::NewImage();
            vivi::tool::CreateOrThrow(*image, 1, 640, 480, {}, 3780, 3780);
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) {
                    image->SetPixel(x, y,
                                    static_cast<uint32_t>((x * 7 + i) & 0xFF) |
                                        static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                        static_cast<uint32_t>((x + y) & 0xFF) << 16);
                }
            }
            inputs.push_back(folder + "/in" + std::to_string(i) + ".png");
            vivi::tool::SaveImage(*image, inputs.back(), std::nullopt, {});
        }
    }
    ~InputFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::vector<std::string> inputs;
};

const InputFolder& Inputs() {
    static const InputFolder inputs;
    return inputs;
}

void BM_Batch(benchmark::State& state) {
    vivi::tool::BatchPlan plan;
    plan.command = {"rotate", "30", "--smooth"};
    plan.inputs = Inputs().inputs;
    plan.outputDir = Inputs().folder + "/out";
    plan.jobs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::vector<vivi::tool::BatchResult> results = vivi::tool::RunBatch(plan);
        for (const vivi::tool::BatchResult& result : results) {
            if (result.status != 0) state.SkipWithError(result.message.c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}

}  // namespace

// Threads: 1, 2, and one per core (0).
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// ViviFindSkew on an A4 page at 300 dpi (2480 x 3508) of text turned by 1.3 degrees, as 8-bit
// gray and as bilevel, on one thread. The angle found is shown as a counter beside the time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "support/skewed_page.h"
#include "vivi_skew.h"

namespace {

void BM_Skew_FindSkewA4At300Dpi(benchmark::State& state) {
    const int width = 2480, height = 3508;
    const int type = static_cast<int>(state.range(0));
    const auto page = testsupport::TurnPage(
        testsupport::DrawPage(width, height, testsupport::Content::kMixed, 3, 2), width, height,
        1.3);
    const auto image = testsupport::StorePage(page, width, height, type);
    if (!image) {
        state.SkipWithError("cannot make the page");
        return;
    }
    double angle = 0, confidence = 0;
    for (auto _ : state) {
        if (!ViviFindSkew(image.get(), 5, &angle, &confidence, nullptr, 0, 0)) {
            state.SkipWithError("ViviFindSkew failed");
            return;
        }
    }
    state.counters["error_deg"] = std::abs(angle - 1.3);
    state.counters["confidence"] = confidence;
}
BENCHMARK(BM_Skew_FindSkewA4At300Dpi)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

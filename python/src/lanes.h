// Row ranges of a copy between an array and an image shared out over threads: the calling thread
// and the workers of a pool made on first use and kept for the life of the process. Only large
// copies are shared (a band is at least kMinBandBytes), and never over more threads than
// ViviGetThreads() (vivi_settings.h) allows, so set_threads(1) keeps every copy on the calling
// thread.
#ifndef RIDUVIZ_LANES_H
#define RIDUVIZ_LANES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace riduviz {

constexpr int64_t kMinBandBytes = int64_t{4} << 20;

using BandFn = void (*)(void* context, int64_t first, int64_t last);

// band(context, first, last) over rows 0 .. rows - 1 cut into bands; returns when all are done.
void RunBandsOf(int64_t rows, int64_t rowBytes, BandFn band, void* context);

template <typename Work>
void ForRowBands(int64_t rows, int64_t rowBytes, Work&& work) {
    RunBandsOf(
        rows, rowBytes,
        [](void* context, int64_t first, int64_t last) {
            (*static_cast<typename std::remove_reference<Work>::type*>(context))(first, last);
        },
        &work);
}

}  // namespace riduviz

#endif  // RIDUVIZ_LANES_H

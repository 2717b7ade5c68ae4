// The table of each CPU path: plain, or the vector forms where the build and the processor have
// them (the caller passes the path of its call, vivi_common::ActiveCpuPath()).
#include "kernels/rescale_kernels.h"

namespace vivi_kernels {
namespace {

// clang-format off
constexpr RescaleKernels kPlain = {
    AccumulateWeightedRow,
    DivideRowToBytes,
    BlendRows,
    EnlargeGrayRow,
    EnlargeBgrRow,
    ShrinkWholeFactor,
    EnlargePlannedPlain,
    false,
};
// clang-format on

}  // namespace

const RescaleKernels& RescaleKernelsFor(vivi_common::CpuPath path) {
    if (path == vivi_common::CpuPath::kAvx2) {
        if (const RescaleKernels* kernels = Avx2RescaleKernels()) return *kernels;
    }
    if (path != vivi_common::CpuPath::kPlain) {
        if (const RescaleKernels* kernels = Sse2RescaleKernels()) return *kernels;
    }
    return kPlain;
}

}  // namespace vivi_kernels

// ViviFindSkew: the angle of a scanned page's lines, by projection profiles.
//
// The page's gray levels are split into ink and paper at the threshold that separates their
// histogram best (Otsu's), ink being the smaller class. Ink is counted in blocks of 16 columns
// on every row (skew_kernels.h); that table is the only pass over the image. The search then
// runs on the table alone:
// - coarse: every 0.1 degree of the range, on rows summed four at a time (a page reduced 4 x
//   in height: a quarter of the work, and lines still a few bins apart at 300 dpi);
// - fine: every 0.02 degree within 0.3 degree of the coarse angle, on the full rows;
// - the peak of a parabola through the best fine angle and its neighbours.
// Each angle's profile is the blocks' counts shifted by their centre's offset from the page's
// middle times tan(angle), so the profile stays centred and its length bounded by the range.
//
// Confidence compares the sharpest coarse profile with the median one: text lines give peaks
// many times the median, a photograph, noise or a blank page nearly none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/scratch.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "skew/skew_kernels.h"
#include "vivi_skew.h"

namespace vivi {
namespace {

constexpr double kPi = 3.14159265358979323846;
using skew::kBlockWidth;
constexpr double kCoarseStep = 0.1;
constexpr double kFineStep = 0.02;
constexpr double kFineSpan = 0.3;
constexpr int32_t kCoarseRows = 4;

// Otsu's threshold of a histogram: the level t that maximises the between-class variance of
// 0 .. t and t + 1 .. 255. -1 when the histogram has one level only.
int OtsuThreshold(const uint64_t* histogram) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += static_cast<double>(histogram[i]);
        sum += static_cast<double>(i) * static_cast<double>(histogram[i]);
    }
    double below = 0, belowSum = 0, best = 0;
    int threshold = -1;
    for (int t = 0; t < 255; ++t) {
        below += static_cast<double>(histogram[t]);
        belowSum += static_cast<double>(t) * static_cast<double>(histogram[t]);
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double difference = belowSum / below - (sum - belowSum) / above;
        const double variance = below * above * difference * difference;
        if (variance > best) {
            best = variance;
            threshold = t;
        }
    }
    return threshold;
}

// The ink counts of a page, one column of rows a block, and the profiles made from them.
class Profiles {
  public:
    Profiles(int32_t width, int32_t rows, int32_t blocks, const uint16_t* counts, double range)
        : width_(width), rows_(rows), blocks_(blocks), counts_(counts) {
        // the largest shift any block gets within the range, plus one for rounding
        const double reach = (width / 2.0 + kBlockWidth) * std::tan((range + 1.0) * kPi / 180.0);
        margin_ = static_cast<int32_t>(std::ceil(reach)) + 2;
        profile_.assign(static_cast<size_t>(rows_ + 2 * margin_), 0);
    }

    // The sharpness of the profile along angle degrees, rows counted `scale` to a bin.
    // With whole shifts each block's counts land whole in one bin, so every angle's bins sum
    // alike many pixels and a page of noise is equally sharp at every angle; fractional shifts
    // spread counts over two bins, smoothing the profile by an amount that depends on the
    // angle, but move it continuously with the angle, for the fine search.
    double Sharpness(double degrees, int32_t scale, bool fractional) {
        std::fill(profile_.begin(), profile_.end(), 0);
        const double slope = std::tan(degrees * kPi / 180.0);
        for (int32_t b = 0; b < blocks_; ++b) {
            const double centre = b * kBlockWidth + kBlockWidth / 2.0 - width_ / 2.0;
            const double shift = centre * slope / scale;
            const double whole = std::floor(shift);
            auto fraction = static_cast<int32_t>(std::lround((shift - whole) * skew::kShiftOne));
            auto at = static_cast<int32_t>(whole) + margin_ / scale;
            if (!fractional) fraction = fraction >= skew::kShiftOne / 2 ? skew::kShiftOne : 0;
            if (fraction == skew::kShiftOne) {
                fraction = 0;
                ++at;
            }
            skew::AddShifted(counts_ + static_cast<size_t>(b) * static_cast<size_t>(rows_), rows_,
                             at, fraction, profile_.data());
        }
        // Only the bins that every block reaches with rows of the image: the image's own top and
        // bottom edges would otherwise make a step in the profile that is sharpest at 0 degrees
        // whatever the page holds.
        const int32_t reach = margin_ / scale;
        if (rows_ > 2 * reach + 2)
            return skew::Sharpness(profile_.data() + 2 * reach, rows_ - 2 * reach);
        return skew::Sharpness(profile_.data(), static_cast<int32_t>(profile_.size()));
    }

  private:
    int32_t width_, rows_, blocks_;
    const uint16_t* counts_;
    int32_t margin_ = 0;
    std::vector<int32_t> profile_;
};

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL ViviFindSkew(PRuda* image, double range, double* angle,
                                                   double* confidence, ProgressCallback callback,
                                                   int32_t start, int32_t end) {
    using namespace vivi;
    if (!image || image->IsEmpty()) return 0;
    if (!(range >= 0.0 && range <= 30.0)) return 0;  // NaN included
    if (range == 0.0) range = 5.0;
    const int32_t width = image->GetImageWidth();
    const int32_t height = image->GetImageHeight();
    const int32_t blocks = (width + skew::kBlockWidth - 1) / skew::kBlockWidth;
    const int32_t coarseRows = (height + kCoarseRows - 1) / kCoarseRows;
    const int coarseAngles = 2 * static_cast<int>(std::lround(range / kCoarseStep)) + 1;
    const int fineAngles = 2 * static_cast<int>(std::lround(kFineSpan / kFineStep)) + 1;

    const int lanes = LanesFor(height);
    LaneScratch<uint8_t> gray;
    Scratch<uint16_t> counts, coarse;
    if (!gray.AllocateSigned(lanes, width) ||
        !counts.AllocateSigned(static_cast<int64_t>(blocks) * height) ||
        !coarse.AllocateSigned(static_cast<int64_t>(blocks) * coarseRows, true))
        return 0;

    // The threshold, from every fourth row (the rows the progress does not count).
    uint64_t histogram[256] = {};
    for (int32_t y = 0; y < height; y += 4) {
        uint8_t* row = gray.get(0);
        image->GetGrayHorLine(0, width - 1, y, row, nullptr);
        for (int32_t x = 0; x < width; ++x)
            ++histogram[row[x]];
    }
    const int threshold = OtsuThreshold(histogram);
    uint64_t dark = 0, all = 0;
    for (int i = 0; i < 256; ++i) {
        all += histogram[i];
        if (i <= threshold) dark += histogram[i];
    }
    const bool darkInk = 2 * dark <= all;

    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height + coarseAngles + fineAngles));
    const bool counted = RunRows(height, lanes, progress, [&](int lane, int32_t y) {
        uint8_t* row = gray.get(lane);
        image->GetGrayHorLine(0, width - 1, y, row, nullptr);
        skew::CountInkRow(row, width, threshold, darkInk, counts.get() + y, height, blocks);
    });
    if (!counted) return 0;

    double best = 0.0, bestScore = -1.0, found = 0.0, certainty = 0.0;
    if (threshold >= 0) {
        for (int32_t b = 0; b < blocks; ++b) {
            const uint16_t* from = counts.get() + static_cast<size_t>(b) * height;
            uint16_t* to = coarse.get() + static_cast<size_t>(b) * coarseRows;
            for (int32_t y = 0; y < height; ++y)
                to[y / kCoarseRows] += from[y];
        }
        Profiles reduced(width, coarseRows, blocks, coarse.get(), range);
        std::vector<double> scores(static_cast<size_t>(coarseAngles));
        for (int i = 0; i < coarseAngles; ++i) {
            const double degrees = -range + i * kCoarseStep;
            scores[static_cast<size_t>(i)] = reduced.Sharpness(degrees, kCoarseRows, false);
            if (scores[static_cast<size_t>(i)] > bestScore) {
                bestScore = scores[static_cast<size_t>(i)];
                best = degrees;
            }
            if (progress.Advance()) return 0;
        }
        std::vector<double> sorted = scores;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        // How far the sharpest profile stands above the median one, 1 - median / best: about
        // 0.95 and more for text and tables, 0.1 to 0.3 for photographs and noise (the best of
        // a hundred angles of a page without lines is still a little above their median).
        // Mapped so that 0.3 and below give 0 and 0.9 and above 1.
        if (bestScore > 0) certainty = (1.0 - median / bestScore - 0.3) / 0.6;

        Profiles full(width, height, blocks, counts.get(), range);
        std::vector<double> fine(static_cast<size_t>(fineAngles));
        int top = 0;
        for (int i = 0; i < fineAngles; ++i) {
            fine[static_cast<size_t>(i)] =
                full.Sharpness(best - kFineSpan + i * kFineStep, 1, true);
            if (fine[static_cast<size_t>(i)] > fine[static_cast<size_t>(top)]) top = i;
            if (progress.Advance()) return 0;
        }
        found = best - kFineSpan + top * kFineStep;
        if (top > 0 && top + 1 < fineAngles) {
            const double l = fine[static_cast<size_t>(top - 1)], c = fine[static_cast<size_t>(top)],
                         r = fine[static_cast<size_t>(top + 1)];
            const double curvature = l - 2 * c + r;
            if (curvature < 0) found += kFineStep * 0.5 * (l - r) / curvature;
        }
        found = std::clamp(found, -range, range);
    } else {
        // one gray level: no ink, nothing to measure
        for (int i = 0; i < coarseAngles + fineAngles; ++i)
            if (progress.Advance()) return 0;
    }
    progress.Finish();
    if (angle) *angle = found;
    if (confidence) *confidence = std::clamp(certainty, 0.0, 1.0);
    return 1;
}

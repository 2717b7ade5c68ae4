// Plain readers of the resampling tables, written straight from their reading rules, for
// checking the store's row resampling and the rescaler's row walk against.
#ifndef VIVI_TESTS_SUPPORT_RESCALE_REFERENCE_H
#define VIVI_TESTS_SUPPORT_RESCALE_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rescale/resample_tables.h"

namespace rescaletest {

struct AxisTables {
    int s = 0;
    int d = 0;
    std::vector<int32_t> step, first, second;
};

// Zero-filled tables of 2 x max(S, D) entries, built for S to D.
inline AxisTables Build(int s, int d) {
    AxisTables t;
    t.s = s;
    t.d = d;
    const size_t entries = 2 * static_cast<size_t>(std::max(s, d));
    t.step.assign(entries, 0);
    t.first.assign(entries, 0);
    t.second.assign(entries, 0);
    vivi::BuildResampleTables(s, d, t.step.data(), t.first.data(), t.second.data());
    return t;
}

// The contribution of source pixel i to destination pixel j, as a count of 1/S (shrinking) or
// 1/D (enlarging) parts: the tables read as a matrix. Identity for equal lengths.
inline std::vector<std::vector<int64_t>> WeightMatrix(const AxisTables& t) {
    std::vector<std::vector<int64_t>> w(t.d, std::vector<int64_t>(t.s, 0));
    if (t.s == t.d) {
        for (int i = 0; i < t.s; ++i)
            w[i][i] = 1;
    } else if (t.d < t.s) {
        int source = 0, destination = 0;
        for (size_t k = 0; source < t.s; ++k) {
            if (t.first[k] != 0) w[destination][source] += t.first[k];
            if (t.step[k] == 1) ++destination;
            if (t.step[k] == 0) ++source;
        }
    } else {
        int a = 0, b = std::min(1, t.s - 1);
        for (int k = 0; k < t.d; ++k) {
            w[k][a] += t.first[k];
            w[k][b] += t.second[k];
            if (t.step[k] != 0) {
                a = b;
                b = std::min(b + 1, t.s - 1);
            }
        }
    }
    return w;
}

inline int64_t Divisor(const AxisTables& t) {
    return t.s == t.d ? 1 : std::max(t.s, t.d);
}

// A line of S pixels of `channels` values resampled to D pixels by the reading rules: a
// weighted sum per value divided by S (shrinking) or D (enlarging), truncated (or, with
// roundUp, rounded up, as the store does for 16-bit samples); the line itself for equal lengths.
inline std::vector<int64_t> ReadLine(const AxisTables& t, const std::vector<int64_t>& in,
                                     int channels, bool roundUp = false) {
    if (t.s == t.d) return in;
    const int64_t bias = roundUp ? std::max(t.s, t.d) - 1 : 0;
    std::vector<int64_t> out;
    auto value = [&](int pixel, int c) { return in[static_cast<size_t>(pixel) * channels + c]; };
    if (t.d < t.s) {
        std::vector<int64_t> sum(channels, 0);
        int source = 0;
        for (size_t k = 0; source < t.s; ++k) {
            for (int c = 0; c < channels; ++c) {
                if (t.first[k] != 0) sum[c] += t.first[k] * value(source, c);
            }
            if (t.step[k] == 1) {
                for (int c = 0; c < channels; ++c)
                    out.push_back((sum[c] + bias) / t.s);
                sum.assign(channels, 0);
            } else if (t.step[k] == 0) {
                ++source;
            }
        }
    } else {
        int a = 0, b = std::min(1, t.s - 1);
        for (int k = 0; k < t.d; ++k) {
            for (int c = 0; c < channels; ++c) {
                out.push_back((t.first[k] * value(a, c) + t.second[k] * value(b, c) + bias) / t.d);
            }
            if (t.step[k] != 0) {
                a = b;
                b = std::min(b + 1, t.s - 1);
            }
        }
    }
    return out;
}

// The separable rescale of an image given as rows of channel values: every row along the row,
// then the columns, each pass truncating.
inline std::vector<std::vector<int64_t>> ReadImage(const std::vector<std::vector<int64_t>>& rows,
                                                   int channels, int wd, int hd) {
    const int hs = static_cast<int>(rows.size());
    const int ws = static_cast<int>(rows[0].size()) / channels;
    const AxisTables horizontal = Build(ws, wd);
    std::vector<std::vector<int64_t>> across;
    for (const auto& row : rows)
        across.push_back(ReadLine(horizontal, row, channels));
    const AxisTables vertical = Build(hs, hd);
    const auto w = WeightMatrix(vertical);
    std::vector<std::vector<int64_t>> out(hd, std::vector<int64_t>(across[0].size(), 0));
    for (int j = 0; j < hd; ++j) {
        for (size_t v = 0; v < across[0].size(); ++v) {
            int64_t sum = 0;
            for (int i = 0; i < hs; ++i)
                sum += w[j][i] * across[i][v];
            out[j][v] = sum / Divisor(vertical);
        }
    }
    return out;
}

}  // namespace rescaletest

#endif  // VIVI_TESTS_SUPPORT_RESCALE_REFERENCE_H

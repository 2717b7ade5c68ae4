#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rescale/fixtures.h"
#include "rescale/reference.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using rescaletest::Rows;
using rescaletest::StoredSamples;

// Sixteen-bit samples (types 8 and 9) and alpha (type 10) through a rescale, compared with the
// exact weighted mean of the source samples under the two axes' tables. An 8-bit step is 257 in
// 16-bit units. 48-bit colour and 16-bit gray stay within one step of the exact mean (the gray
// travels as one working byte a pixel, rounded up before the truncating division of the rows).
// Bytes, alpha included, lose less than one per truncating pass: less than one when one axis
// changes, less than two when both do, as for every 8-bit type.
TEST(RescalePrecision, SamplesStayCloseToTheExactMean) {
    struct Size {
        int ws, hs, wd, hd;
    };
    const Size sizes[] = {{13, 6, 5, 6},  {5, 6, 13, 6},   {6, 13, 6, 5},  {6, 5, 6, 13},
                          {13, 11, 4, 3}, {4, 3, 13, 11},  {12, 9, 31, 4}, {31, 4, 12, 9},
                          {3, 2, 25, 17}, {40, 33, 39, 1}, {7, 7, 1, 1}};
    for (int type : {8, 9, 10, 1}) {
        const int channels = type == 8 ? 3 : type == 9 ? 1 : type == 10 ? 4 : 3;
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << size.ws << "x" << size.hs
                                            << " to " << size.wd << "x" << size.hd);
            auto source = testsupport::MakeImage(type, size.ws, size.hs, 77 + size.wd);
            auto destination = testsupport::MakeImage(type, size.wd, size.hd, 0);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0);
            const Rows in = StoredSamples(*source);
            const Rows out = StoredSamples(*destination);
            const auto horizontal = rescaletest::Build(size.ws, size.wd);
            const auto vertical = rescaletest::Build(size.hs, size.hd);
            const auto wx = rescaletest::WeightMatrix(horizontal);
            const auto wy = rescaletest::WeightMatrix(vertical);
            const int64_t den = rescaletest::Divisor(horizontal) * rescaletest::Divisor(vertical);
            const bool bothAxes = size.ws != size.wd && size.hs != size.hd;
            const int64_t below = type == 8 || type == 9 ? 257 : bothAxes ? 2 : 1;
            const int64_t above = type == 9 ? 256 : 0;
            for (int y = 0; y < size.hd; ++y) {
                for (int x = 0; x < size.wd; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        int64_t num = 0;  // the exact mean times den
                        for (int j = 0; j < size.hs; ++j) {
                            for (int i = 0; i < size.ws; ++i) {
                                num += wy[y][j] * wx[x][i] * in[j][i * channels + c];
                            }
                        }
                        const int64_t error = out[y][x * channels + c] * den - num;
                        ASSERT_GT(error, -below * den) << "pixel " << x << "," << y << ", " << c;
                        ASSERT_LE(error, above * den) << "pixel " << x << "," << y << ", " << c;
                    }
                }
            }
        }
    }
}

}  // namespace

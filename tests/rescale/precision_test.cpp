#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/images.h"
#include "support/rescale_fixtures.h"
#include "support/rescale_reference.h"
#include "vivi.h"

namespace {

using rescaletest::Rows;
using rescaletest::StoredSamples;

// Every stored sample of the destination compared with the exact weighted mean of the source
// samples under the two axes' tables. An 8-bit step is 257 in 16-bit units. 48-bit colour and
// 16-bit gray stay within one step of the exact mean on either side (the row is resampled as
// 16-bit samples rounded up, so that the truncating division of the rows cannot add to its
// loss). Bytes, alpha included, lose less than one per truncating pass: less than one when one
// axis changes, less than two when both do, as for every 8-bit type.
void ExpectCloseToTheExactMean(const PRuda& source, const PRuda& destination) {
    const int type = source.GetImageType();
    const int channels = type == ruda::kBgr48    ? 3
                         : type == ruda::kGray16 ? 1
                         : type == ruda::kBgra32 ? 4
                                                 : 3;
    const int ws = source.GetImageWidth(), hs = source.GetImageHeight();
    const int wd = destination.GetImageWidth(), hd = destination.GetImageHeight();
    const Rows in = StoredSamples(source);
    const Rows out = StoredSamples(destination);
    const auto horizontal = rescaletest::Build(ws, wd);
    const auto vertical = rescaletest::Build(hs, hd);
    const auto wx = rescaletest::WeightMatrix(horizontal);
    const auto wy = rescaletest::WeightMatrix(vertical);
    const int64_t den = rescaletest::Divisor(horizontal) * rescaletest::Divisor(vertical);
    const bool bothAxes = ws != wd && hs != hd;
    const bool wide = type == ruda::kBgr48 || type == ruda::kGray16;
    const int64_t below = wide ? 257 : bothAxes ? 2 : 1;  // error > -below
    const int64_t above = type == ruda::kGray16 ? 257 : type == ruda::kBgr48 ? 1 : 0;
    for (int y = 0; y < hd; ++y) {
        for (int x = 0; x < wd; ++x) {
            for (int c = 0; c < channels; ++c) {
                int64_t num = 0;  // the exact mean times den
                for (int j = 0; j < hs; ++j) {
                    for (int i = 0; i < ws; ++i) {
                        num += wy[y][j] * wx[x][i] * in[j][i * channels + c];
                    }
                }
                const int64_t error = out[y][x * channels + c] * den - num;
                ASSERT_GT(error, -below * den) << "pixel " << x << "," << y << ", " << c;
                if (wide) {
                    ASSERT_LT(error, above * den) << "pixel " << x << "," << y << ", " << c;
                } else {
                    ASSERT_LE(error, 0) << "pixel " << x << "," << y << ", " << c;
                }
            }
        }
    }
}

TEST(RescalePrecision, SamplesStayCloseToTheExactMean) {
    struct Size {
        int ws, hs, wd, hd;
    };
    const Size sizes[] = {{13, 6, 5, 6},  {5, 6, 13, 6},   {6, 13, 6, 5},  {6, 5, 6, 13},
                          {13, 11, 4, 3}, {4, 3, 13, 11},  {12, 9, 31, 4}, {31, 4, 12, 9},
                          {3, 2, 25, 17}, {40, 33, 39, 1}, {7, 7, 1, 1}};
    for (int type : {ruda::kBgr48, ruda::kGray16, ruda::kBgra32, ruda::kBgr24}) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << size.ws << "x" << size.hs
                                            << " to " << size.wd << "x" << size.hd);
            auto source = testsupport::MakeImage(type, size.ws, size.hs, 77 + size.wd);
            auto destination = testsupport::MakeImage(type, size.wd, size.hd, 0);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0);
            ExpectCloseToTheExactMean(*source, *destination);
        }
    }
}

// The worst case of the two passes together: the row pass loses half a unit on both rows
// (257 + 258 and 0 + 1 halved), and at destination row 188 of 600 (weights 599 and 1) the
// truncating division of the rows loses 599/600 of both the high and the low byte. Truncated
// along the row as well, sample 0 against a true mean of 257.07 would be more than one 8-bit step
// below it.
TEST(RescalePrecision, RoundingAlongTheRowDoesNotAddToTheLossOfTheRows) {
    for (int type : {ruda::kBgr48, ruda::kGray16}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const int channels = type == ruda::kBgr48 ? 3 : 1;
        auto source = testsupport::MakeImage(type, 2, 2, 0);
        const uint16_t samples[2][2] = {{257, 258}, {0, 1}};
        for (int y = 0; y < 2; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < 2; ++x) {
                for (int c = 0; c < channels; ++c) {
                    row.push_back(static_cast<uint8_t>(samples[y][x] >> 8));
                    row.push_back(static_cast<uint8_t>(samples[y][x]));
                }
            }
            source->PutHorLine(0, 1, y, row.data());
        }
        for (auto [wd, hd] : {std::pair{1, 600}, std::pair{1, 2000}, std::pair{3, 600}}) {
            SCOPED_TRACE(testing::Message() << "to " << wd << "x" << hd);
            auto destination = testsupport::MakeImage(type, wd, hd, 0);
            ASSERT_NE(RescaleImage(source.get(), destination.get(), nullptr, 0, 0), 0);
            ExpectCloseToTheExactMean(*source, *destination);
        }
    }
}

}  // namespace

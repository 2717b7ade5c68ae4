// Small fixtures of the rescale tests: the working rows of an image as plain numbers, and images
// built from such rows.
#ifndef VIVI_TESTS_SUPPORT_RESCALE_FIXTURES_H
#define VIVI_TESTS_SUPPORT_RESCALE_FIXTURES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "ruda/ruda.h"

namespace rescaletest {

using Rows = std::vector<std::vector<int64_t>>;

// Gray bytes (channels 1) or blue, green, red bytes (channels 3) of every row, as the store
// converts them.
inline Rows WorkingRows(const PRuda& image, int channels) {
    const int width = image.GetImageWidth();
    const int wide = image.GetBitCount() > 24 ? 6 : 3;
    Rows rows;
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * (channels == 1 ? 1 : wide));
        if (channels == 1) {
            image.GetGrayHorLine(0, width - 1, y, bytes.data(), nullptr);
        } else {
            image.Get24bitHorLine(0, width - 1, y, bytes.data());
        }
        std::vector<int64_t> row;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                row.push_back(channels == 1 ? bytes[x] : bytes[static_cast<size_t>(x) * wide + c]);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The stored samples of every row: 16-bit values for types 8 (B, G, R) and 9, bytes otherwise
// (B, G, R, A for type 10).
inline Rows StoredSamples(const PRuda& image) {
    const int width = image.GetImageWidth();
    const int type = image.GetImageType();
    Rows rows;
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        std::vector<uint8_t> bytes(image.GetHorLineSize(0, width - 1));
        image.GetHorLine(0, width - 1, y, bytes.data());
        std::vector<int64_t> row;
        if (type == ruda::kBgr48 || type == ruda::kGray16) {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                row.push_back(bytes[i] << 8 | bytes[i + 1]);
        } else {
            row.assign(bytes.begin(), bytes.end());
        }
        rows.push_back(row);
    }
    return rows;
}

// A gray (type 5) or 24-bit (type 1) image holding the given working rows.
inline std::unique_ptr<PRuda> ImageOfRows(int type, const Rows& rows) {
    const int channels = type == ruda::kGray8 ? 1 : 3;
    const int width = static_cast<int>(rows[0].size()) / channels;
    auto image = std::make_unique<PRuda>();
    image->CreateImage(type, width, static_cast<int>(rows.size()), 0, nullptr, 0, 0,
                       ruda::kMemDefault, 0, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        std::vector<uint8_t> bytes(rows[y].begin(), rows[y].end());
        image->PutHorLine(0, width - 1, static_cast<int>(y), bytes.data());
    }
    return image;
}

}  // namespace rescaletest

#endif  // VIVI_TESTS_SUPPORT_RESCALE_FIXTURES_H

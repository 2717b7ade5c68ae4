#include "orthogonal/reverse_pixel_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using vivi::ReversePixelRow;
using Bytes = std::vector<uint8_t>;

int StoredBits(int bitCount) {
    return bitCount == 15 ? 16 : bitCount;
}

size_t RunSize(int width, int bitCount) {
    return (static_cast<size_t>(width) * StoredBits(bitCount) + 7) / 8;
}

// Pixel k of a packed row as its stored bytes (or bits), for comparison only.
uint64_t PixelAt(const Bytes& row, int k, int bitCount) {
    const int bits = StoredBits(bitCount);
    if (bits < 8) {
        const int bit = k * bits;
        return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    uint64_t value = 0;
    for (int i = 0; i < bits / 8; ++i)
        value = value << 8 | row[k * (bits / 8) + i];
    return value;
}

TEST(ReversePixelRow, KnownRows) {
    struct Case {
        int bitCount, width;
        Bytes input, output, expected;  // output: the buffer before the call
    };
    const Case cases[] = {
        // 1 bit, width 10 across a byte boundary: pixels 1100 0101 01 become 10 1010 0011; the
        // six bits past the width keep the output's 101010.
        {1, 10, {0xC5, 0x40}, {0xAA, 0xAA}, {0xA8, 0xEA}},
        {1, 8, {0x01}, {0x00}, {0x80}},
        // 4 bits, odd width: the last byte's low nibble becomes 0, the next byte stays.
        {4, 5, {0x12, 0x34, 0x5F}, {0xEE, 0xEE, 0xEE, 0xEE}, {0x54, 0x32, 0x10, 0xEE}},
        {4, 4, {0x12, 0x34}, {0, 0}, {0x43, 0x21}},
        {4, 1, {0x9A}, {0xFF, 0xFF}, {0x90, 0xFF}},
        {8, 3, {1, 2, 3}, {0, 0, 0, 0}, {3, 2, 1, 0}},
        {15, 3, {1, 2, 3, 4, 5, 6}, Bytes(8), {5, 6, 3, 4, 1, 2, 0, 0}},
        {16, 2, {1, 2, 3, 4}, Bytes(4), {3, 4, 1, 2}},
        // a 24-bit pixel keeps its B, G, R order
        {24,
         2,
         {0xB0, 0x60, 0x20, 0xB1, 0x61, 0x21},
         Bytes(6),
         {0xB1, 0x61, 0x21, 0xB0, 0x60, 0x20}},
        {32, 2, {1, 2, 3, 4, 5, 6, 7, 8}, Bytes(10), {5, 6, 7, 8, 1, 2, 3, 4, 0, 0}},
        {48,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         Bytes(12),
         {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
        // widths of 0 or less write nothing
        {24, 0, {1, 2, 3}, {9, 9, 9}, {9, 9, 9}},
        {1, -4, {0xFF}, {0x00}, {0x00}},
    };
    for (const Case& c : cases) {
        Bytes output = c.output;
        EXPECT_EQ(ReversePixelRow(c.input.data(), output.data(), c.width, c.bitCount), 1);
        EXPECT_EQ(output, c.expected) << c.bitCount << " bits, width " << c.width;
    }
}

// Every pixel of every width lands mirrored, and nothing past the run is written: a 4-byte pixel
// read as 6 bytes, say, would show up as a wrong pixel or a changed guard byte.
TEST(ReversePixelRow, EveryBitCountAndWidthAgainstAPixelReference) {
    std::mt19937 random(4);
    for (int bitCount : {1, 4, 8, 15, 16, 24, 32, 48}) {
        for (int width = 1; width <= 37; ++width) {
            const size_t runSize = RunSize(width, bitCount);
            Bytes input(runSize + 8);
            for (auto& b : input)
                b = static_cast<uint8_t>(random());
            Bytes output(runSize + 8, 0xCD);
            ASSERT_EQ(ReversePixelRow(input.data(), output.data(), width, bitCount), 1);
            for (int j = 0; j < width; ++j) {
                ASSERT_EQ(PixelAt(output, j, bitCount), PixelAt(input, width - 1 - j, bitCount))
                    << bitCount << " bits, width " << width << ", pixel " << j;
            }
            for (size_t i = runSize; i < output.size(); ++i) {
                ASSERT_EQ(output[i], 0xCD)
                    << bitCount << " bits, width " << width << ", byte " << i;
            }
        }
    }
}

TEST(ReversePixelRow, RefusesNullRowsAndUnknownBitCounts) {
    Bytes input = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes output(8, 0xCD);
    EXPECT_EQ(ReversePixelRow(nullptr, output.data(), 2, 8), 0);
    EXPECT_EQ(ReversePixelRow(input.data(), nullptr, 2, 8), 0);
    for (int bitCount : {0, 2, 12, 40, 64}) {
        EXPECT_EQ(ReversePixelRow(input.data(), output.data(), 2, bitCount), 0) << bitCount;
    }
    EXPECT_EQ(output, Bytes(8, 0xCD));
}

}  // namespace

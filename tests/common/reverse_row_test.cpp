// The one pixel-reversal kernel of the store and the half turn: known rows per pixel size, every
// size and width (from every starting pixel) against a per-pixel reference, and refusals.
#include "common/reverse_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using vivi_common::ReversePixelRow;
using Bytes = std::vector<uint8_t>;

size_t RunSize(size_t width, int storedBits) {
    return (width * static_cast<size_t>(storedBits) + 7) / 8;
}

// Pixel k of a packed row as its stored bytes (or bits), for comparison only.
uint64_t PixelAt(const Bytes& row, size_t k, int bits) {
    if (bits < 8) {
        const size_t bit = k * static_cast<size_t>(bits);
        return (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1);
    }
    uint64_t value = 0;
    for (int i = 0; i < bits / 8; ++i)
        value = value << 8 | row[k * static_cast<size_t>(bits / 8) + static_cast<size_t>(i)];
    return value;
}

TEST(ReversePixelRow, KnownRows) {
    struct Case {
        int storedBits;
        size_t first, width;
        Bytes input, output, expected;  // output: the buffer before the call
    };
    // clang-format off
    const Case cases[] = {
        // 1 bit, width 10 across a byte boundary: pixels 1100 0101 01 become 10 1010 0011; the six
        // bits past the width keep the output's 101010.
        {1,  0, 10, {0xC5, 0x40},                                 {0xAA, 0xAA},             {0xA8, 0xEA}},
        {1,  0, 8,  {0x01},                                       {0x00},                   {0x80}},
        // from pixel 3: pixels 3..7 of 0001 1010 are 1 1010, reversed 0101 1
        {1,  3, 5,  {0x1A},                                       {0x00},                   {0x58}},
        // 4 bits, odd width: the last byte's low nibble becomes 0, the next byte stays.
        {4,  0, 5,  {0x12, 0x34, 0x5F},                           {0xEE, 0xEE, 0xEE, 0xEE}, {0x54, 0x32, 0x10, 0xEE}},
        {4,  0, 4,  {0x12, 0x34},                                 {0, 0},                   {0x43, 0x21}},
        {4,  0, 1,  {0x9A},                                       {0xFF, 0xFF},             {0x90, 0xFF}},
        {4,  1, 2,  {0x12, 0x34},                                 {0xFF},                   {0x32}},
        {8,  0, 3,  {1, 2, 3},                                    {0, 0, 0, 0},             {3, 2, 1, 0}},
        {8,  1, 2,  {1, 2, 3},                                    {0, 0},                   {3, 2}},
        {16, 0, 3,  {1, 2, 3, 4, 5, 6},                           Bytes(8),                 {5, 6, 3, 4, 1, 2, 0, 0}},
        // a 24-bit pixel keeps its B, G, R order
        {24, 0, 2,  {0xB0, 0x60, 0x20, 0xB1, 0x61, 0x21},         Bytes(6),                 {0xB1, 0x61, 0x21, 0xB0, 0x60, 0x20}},
        {32, 0, 2,  {1, 2, 3, 4, 5, 6, 7, 8},                     Bytes(10),                {5, 6, 7, 8, 1, 2, 3, 4, 0, 0}},
        {48, 0, 2,  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},      Bytes(12),                {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
        // a width of 0 writes nothing
        {24, 0, 0,  {1, 2, 3},                                    {9, 9, 9},                {9, 9, 9}},
        {1,  0, 0,  {0xFF},                                       {0x00},                   {0x00}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Bytes output = c.output;
        EXPECT_TRUE(ReversePixelRow(c.input.data(), c.first, output.data(), c.width, c.storedBits));
        EXPECT_EQ(output, c.expected)
            << c.storedBits << " bits, first " << c.first << ", width " << c.width;
    }
}

// Every pixel of every width lands mirrored, and nothing past the run is written: a 4-byte pixel
// read as 6 bytes, say, would show up as a wrong pixel or a changed guard byte. The starting
// pixel runs through a whole byte of packed pixels.
TEST(ReversePixelRow, EveryPixelSizeWidthAndStartAgainstAPixelReference) {
    std::mt19937 random(4);
    for (int bits : {1, 4, 8, 16, 24, 32, 48}) {
        for (size_t first = 0; first < 9; ++first) {
            for (size_t width = 1; width <= 37; ++width) {
                const size_t runSize = RunSize(width, bits);
                Bytes input(RunSize(first + width, bits) + 8);
                for (auto& b : input)
                    b = static_cast<uint8_t>(random());
                Bytes output(runSize + 8, 0xCD);
                ASSERT_TRUE(ReversePixelRow(input.data(), first, output.data(), width, bits));
                for (size_t j = 0; j < width; ++j) {
                    ASSERT_EQ(PixelAt(output, j, bits), PixelAt(input, first + width - 1 - j, bits))
                        << bits << " bits, first " << first << ", width " << width << ", pixel "
                        << j;
                }
                for (size_t i = runSize; i < output.size(); ++i) {
                    ASSERT_EQ(output[i], 0xCD) << bits << " bits, first " << first << ", width "
                                               << width << ", byte " << i;
                }
            }
        }
    }
}

TEST(ReversePixelRow, RefusesUnknownPixelSizes) {
    const Bytes input(16, 7);  // room for two pixels of every size
    Bytes output(16, 0xCD);
    for (int bits : {0, 2, 12, 15, 40, 64}) {
        EXPECT_FALSE(ReversePixelRow(input.data(), 0, output.data(), 2, bits)) << bits;
    }
    EXPECT_EQ(output, Bytes(16, 0xCD));
}

}  // namespace

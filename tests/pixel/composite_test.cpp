/*
 * Checks Composite, which combines the stored bytes of an operand image into a target by AND, OR
 * or XOR, and the three row kernels that do this on plain byte arrays. Expected rows come from a
 * byte-by-byte model, Apply and Combined, fed with whole stored rows read before the call, because
 * the target is changed in place. Where an untouched image is needed, MakeImage is called again
 * with the same arguments, which yields the same picture. Recorded progress values show how many
 * rows ran and whether the call reached its finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel/logic_kernels.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;
using testsupport::SamePixels;

// The whole stored row y, padding included.
std::vector<uint8_t> StoredRow(const PRuda& image, int y) {
    // The buffer must hold GetLineBytes bytes, as GetHorLine fills a full stored row and not just
    // the bytes that carry pixels.
    std::vector<uint8_t> row(image.GetLineBytes());
    image.GetHorLine(y, row.data());
    return row;
}

// The reference for one byte: mode 0 is AND, 1 is OR, 2 is XOR, and any other mode keeps the
// target's byte. The casts are needed because the operators work on int.
uint8_t Apply(int mode, uint8_t target, uint8_t operand) {
    switch (mode) {
        case 0:
            return static_cast<uint8_t>(target & operand);
        case 1:
            return static_cast<uint8_t>(target | operand);
        case 2:
            return static_cast<uint8_t>(target ^ operand);
        default:
            return target;
    }
}

// The target's stored row after combining the first count bytes with the operand's row.
std::vector<uint8_t> Combined(int mode, std::vector<uint8_t> target,
                              const std::vector<uint8_t>& operand, size_t count) {
    // The count must not exceed either row's length. Bytes from count on stay the target's, which
    // is how the tests express a shorter operand.
    for (size_t i = 0; i < count; ++i)
        target[i] = Apply(mode, target[i], operand[i]);
    return target;
}

TEST(Composite, CombinesTheStoredBytesOfEveryType) {
    for (int type : testsupport::kAllTypes) {
        for (int mode = 0; mode < 3; ++mode) {
            // odd width: packed rows end inside a byte and most rows carry padding
            auto target = MakeImage(type, 13, 4, 10 + type);
            auto operand = MakeImage(type, 13, 4, 50 + type);
            // The rows have to be worked out before the call, since Composite overwrites the
            // target they are read from.
            std::vector<std::vector<uint8_t>> expected;
            for (int y = 0; y < 4; ++y) {
                expected.push_back(Combined(mode, StoredRow(*target, y), StoredRow(*operand, y),
                                            target->GetLineBytes()));
            }
            auto operandBefore = MakeImage(type, 13, 4, 50 + type);
            ASSERT_EQ(Composite(target.get(), operand.get(), mode, nullptr, 0, 100), 1);
            for (int y = 0; y < 4; ++y) {
                EXPECT_EQ(StoredRow(*target, y), expected[y])
                    << "type " << type << ", mode " << mode << ", row " << y;
            }
            EXPECT_TRUE(SamePixels(*operandBefore, *operand)) << "operand changed";
        }
    }
}

TEST(Composite, RefusesWithoutTouchingEitherImage) {
    auto gray = MakeImage(ruda::kGray8, 8, 4, 1);
    auto colour = MakeImage(ruda::kBgr24, 8, 4, 2);
    PRuda empty;
    struct Case {
        const char* what;
        PRuda* target;
        PRuda* operand;
    };
    const Case cases[] = {
        {"bit counts 8 and 24", gray.get(), colour.get()},
        {"bit counts 24 and 8", colour.get(), gray.get()},
        {"null target", nullptr, gray.get()},
        {"null operand", gray.get(), nullptr},
        {"empty target", &empty, gray.get()},
        {"empty operand", gray.get(), &empty},
    };
    for (const Case& c : cases) {
        // Built anew with the arguments of gray and colour, which are shared by all the cases; a
        // change made by one refused call would therefore show in that case and in those after it.
        auto grayBefore = MakeImage(ruda::kGray8, 8, 4, 1);
        auto colourBefore = MakeImage(ruda::kBgr24, 8, 4, 2);
        ProgressRecorder recorder;
        // XOR is the most telling mode here: it changes the target wherever the operand has a set
        // bit, while AND and OR leave many bytes as they were and could hide a write.
        EXPECT_EQ(Composite(c.target, c.operand, 2, &ProgressRecorder::Callback, 0, 100), 0)
            << c.what;
        EXPECT_TRUE(recorder.values.empty()) << c.what;
        EXPECT_TRUE(SamePixels(*grayBefore, *gray)) << c.what;
        EXPECT_TRUE(SamePixels(*colourBefore, *colour)) << c.what;
    }
}

TEST(Composite, CombinesOnlyTheShorterRowLength) {
    // 8-bit rows of 12 and 8 bytes, each equal to the width.
    for (int mode = 0; mode < 3; ++mode) {
        for (bool wideTarget : {true, false}) {
            auto target = MakeImage(ruda::kGray8, wideTarget ? 12 : 8, 3, 7);
            auto operand = MakeImage(ruda::kGray8, wideTarget ? 8 : 12, 3, 8);
            // Widths 12 and 8 are multiples of 4, so the rows have no padding and the shared
            // length is exactly 8 bytes. A wide target must keep its bytes 8..11; with a narrow
            // target the operand's last four go unused.
            ASSERT_EQ(target->GetLineBytes(), wideTarget ? 12 : 8);
            std::vector<std::vector<uint8_t>> expected;
            for (int y = 0; y < 3; ++y) {
                expected.push_back(
                    Combined(mode, StoredRow(*target, y), StoredRow(*operand, y), 8));
            }
            ASSERT_EQ(Composite(target.get(), operand.get(), mode, nullptr, 0, 100), 1);
            for (int y = 0; y < 3; ++y) {
                EXPECT_EQ(StoredRow(*target, y), expected[y])
                    << "mode " << mode << (wideTarget ? ", wide target" : ", narrow target")
                    << ", row " << y;
            }
        }
    }
}

TEST(Composite, CombinesOnlyTheLowerHeightAndReportsOverIt) {
    auto target = MakeImage(ruda::kGray8, 8, 100, 3);
    auto operand = MakeImage(ruda::kGray8, 8, 60, 4);
    auto before = MakeImage(ruda::kGray8, 8, 100, 3);
    // range 0..121 over 60 rows: a step of exactly 2, so every row reports
    ProgressRecorder recorder;
    ASSERT_EQ(Composite(target.get(), operand.get(), 2, &ProgressRecorder::Callback, 0, 121), 1);
    // Only the 60 rows both images have are combined; rows 60..99 of the target have no
    // counterpart and keep their bytes.
    for (int y = 0; y < 100; ++y) {
        const auto expected = y < 60 ? Combined(2, StoredRow(*before, y), StoredRow(*operand, y), 8)
                                     : StoredRow(*before, y);
        EXPECT_EQ(StoredRow(*target, y), expected) << "row " << y;
    }
    // 0 at the begin, then 2 to 120 for the rows, then 121 at the finish: 62 values. Reporting
    // over the target's 100 rows instead would give other steps.
    std::vector<int32_t> values{0};
    for (int k = 1; k <= 60; ++k)
        values.push_back(2 * k);
    values.push_back(121);
    EXPECT_EQ(recorder.values, values);
}

TEST(Composite, CancelLeavesTheRowsDoneSoFar) {
    auto target = MakeImage(ruda::kGray8, 8, 10, 3);
    auto operand = MakeImage(ruda::kGray8, 8, 10, 4);
    auto before = MakeImage(ruda::kGray8, 8, 10, 3);
    ProgressRecorder recorder(3);  // every row reports over 0..21; the third cancels
    EXPECT_EQ(Composite(target.get(), operand.get(), 1, &ProgressRecorder::Callback, 0, 21), 0);
    for (int y = 0; y < 10; ++y) {
        // Rows run from y 0 upwards and each is written before its report, so the cancelling third
        // report leaves rows 0, 1 and 2 combined and row 3 onwards as before. The call returns 0
        // although the target has changed.
        const auto expected = y < 3 ? Combined(1, StoredRow(*before, y), StoredRow(*operand, y), 8)
                                    : StoredRow(*before, y);
        EXPECT_EQ(StoredRow(*target, y), expected) << "row " << y;
    }
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2, 4, 6}));  // no Finish
}

TEST(Composite, UnknownModeWritesEveryRowBackUnchanged) {
    for (int mode : {3, -1}) {
        auto target = MakeImage(ruda::kBgr24, 7, 5, 21);
        auto operand = MakeImage(ruda::kBgr24, 7, 5, 22);
        auto before = MakeImage(ruda::kBgr24, 7, 5, 21);
        ProgressRecorder recorder;
        EXPECT_EQ(Composite(target.get(), operand.get(), mode, &ProgressRecorder::Callback, 0, 100),
                  1);
        EXPECT_TRUE(SamePixels(*before, *target)) << "mode " << mode;
        // An unknown mode is no error: the call returns 1 and reports all five rows. The values
        // fit 99 * k / 5 cut to whole numbers, 19.8 giving 19 and 39.6 giving 39, with 100 kept
        // for the finish.
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 19, 39, 59, 79, 99, 100}));
    }
}

TEST(Composite, SameImageAsBoth) {
    for (int mode = 0; mode < 3; ++mode) {
        auto image = MakeImage(ruda::kBgr24, 7, 5, 30);
        auto before = MakeImage(ruda::kBgr24, 7, 5, 30);
        ASSERT_EQ(Composite(image.get(), image.get(), mode, nullptr, 0, 100), 1);
        // With the same byte on both sides, x ^ x is 0 while x & x and x | x are x. So XOR must
        // clear the whole stored row, padding included, and the other two modes must change
        // nothing.
        if (mode == 2) {
            for (int y = 0; y < 5; ++y) {
                EXPECT_EQ(StoredRow(*image, y), std::vector<uint8_t>(image->GetLineBytes(), 0))
                    << "XOR leaves row " << y << " set";
            }
        } else {
            EXPECT_TRUE(SamePixels(*before, *image)) << "mode " << mode;
        }
    }
}

TEST(Composite, KernelsCombineEveryByteOfTheCountAndNoMore) {
    using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t);
    // The order has to match the mode numbers in Apply, as the same index picks the kernel and the
    // expected operation.
    const Kernel kernels[] = {vivi::AndRowInto, vivi::OrRowInto, vivi::XorRowInto};
    for (int mode = 0; mode < 3; ++mode) {
        // 0 must write nothing, 4 is one whole 32-bit word, and 1, 7 and 9 end inside a word, so a
        // kernel working in words has to handle the leftover bytes.
        for (uint32_t count : {0u, 1u, 4u, 7u, 9u}) {
            // one byte in: the rows need not be word aligned
            std::vector<uint8_t> destination(16), source(16);
            // Odd steps modulo 256 give each array 16 different bytes, so reading or writing at a
            // wrong offset is likely to show.
            for (size_t i = 0; i < 16; ++i) {
                destination[i] = static_cast<uint8_t>(0x5A + 29 * i);
                source[i] = static_cast<uint8_t>(0xC3 + 71 * i);
            }
            // Starts as a copy of all 16 bytes and changes only 1..count. Comparing the full array
            // thus also catches a write to byte 0 or past the end; even count 9 leaves bytes
            // 10..15 as a guard.
            std::vector<uint8_t> expected = destination;
            for (uint32_t i = 0; i < count; ++i) {
                expected[1 + i] = Apply(mode, destination[1 + i], source[1 + i]);
            }
            kernels[mode](destination.data() + 1, source.data() + 1, count);
            EXPECT_EQ(destination, expected) << "mode " << mode << ", count " << count;
        }
    }
}

}  // namespace

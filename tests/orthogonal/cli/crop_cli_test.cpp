// `vivi crop` as a process: the rectangle of every store type copied exactly (pixels, palette,
// resolution), given as RECT or --rect, and rectangles that do not fit refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tools/tool_test_support.h"

namespace {

using tooltest::Contains;
using tooltest::RunTool;
using tooltest::ScratchFolder;

// Every type, through a format that holds it without loss (BMP, or PNG for 16-bit samples); an
// odd left edge and width cut packed rows inside a byte.
TEST(CropCommand, CopiesTheRectangleExactlyForEveryType) {
    ScratchFolder folder;
    for (int type : testsupport::kAllTypes) {
        SCOPED_TRACE(type);
        // Types 8 and 9 are the ones with 16-bit samples.
        const std::string extension = type == 8 || type == 9 ? ".png" : ".bmp";
        // The two resolutions differ, so a crop that swapped them or copied one into both would
        // fail.
        auto source = testsupport::MakeImage(type, 37, 23, 11u + type, 2835, 3780);
        const std::string in = folder / ("in" + extension), out = folder / ("out" + extension);
        vivi::tool::SaveImage(*source, in, std::nullopt, {});
        source = vivi::tool::LoadImage(in).image;  // as the tool reads it
        // The same rectangle goes in once as a plain argument and once after --rect, and both runs
        // must give the same result. It covers x 3 to 19 and y 5 to 13, well inside 37 x 23. In a
        // 1-bit image it starts at bit 3 of the first byte, and in a 4-bit one in the low half of
        // the second, so the copy cannot be of whole bytes.
        for (const std::vector<std::string>& rect :
             {std::vector<std::string>{"3,5,17,9"}, {"--rect", "3,5,17,9"}}) {
            std::vector<std::string> arguments{"crop"};
            arguments.insert(arguments.end(), rect.begin(), rect.end());
            arguments.insert(arguments.end(), {in, out});
            const auto result = RunTool(arguments, folder);
            ASSERT_EQ(result.status, 0) << result.errors;
            auto cropped = vivi::tool::LoadImage(out).image;
            // Type and size are asserted, not just expected, because the loops below read pixels
            // by them.
            ASSERT_EQ(cropped->GetImageType(), source->GetImageType());
            ASSERT_EQ(cropped->GetImageWidth(), 17);
            ASSERT_EQ(cropped->GetImageHeight(), 9);
            EXPECT_EQ(cropped->GetDpmX(), source->GetDpmX());
            EXPECT_EQ(cropped->GetDpmY(), source->GetDpmY());
            const int entries = source->GetPaletteSize();
            ASSERT_EQ(cropped->GetPaletteSize(), entries);
            // 256 entries are as many as an 8-bit index can reach. With a palette size of 0 the
            // loop below checks nothing.
            std::vector<RGBQUAD> kept(256), original(256);
            cropped->GetPaletteColours(kept.data(), entries);
            source->GetPaletteColours(original.data(), entries);
            for (int i = 0; i < entries; ++i) {
                // The reserved byte of each entry is left out of the comparison, as it is no part
                // of the colour.
                EXPECT_EQ(kept[i].rgbRed, original[i].rgbRed) << i;
                EXPECT_EQ(kept[i].rgbGreen, original[i].rgbGreen) << i;
                EXPECT_EQ(kept[i].rgbBlue, original[i].rgbBlue) << i;
            }
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 17; ++x) {
                    // Pixel 0,0 of the crop is pixel 3,5 of the source. The value from GetPixel
                    // and the colour from GetPixelBGR are both compared, so with a palette the
                    // right colour by way of a different index is not enough.
                    ASSERT_EQ(cropped->GetPixel(x, y, nullptr),
                              source->GetPixel(x + 3, y + 5, nullptr))
                        << x << "," << y;
                    ASSERT_EQ(cropped->GetPixelBGR(x, y), source->GetPixelBGR(x + 3, y + 5));
                }
            }
        }
    }
}

// Runs the command on one 40 x 30 image with rectangles that just fit, that reach outside it, and
// that cannot be read as a rectangle at all.
TEST(CropCommand, RectanglesThatDoNotFitAreRefused) {
    ScratchFolder folder;
    vivi::tool::SaveImage(*testsupport::MakeImage(1, 40, 30, 4), folder / "in.png", std::nullopt,
                          {});
    const std::string in = folder / "in.png", out = folder / "out.png";
    // Status 0 is success, 1 a rectangle that does not fit this image, 2 arguments that make no
    // sense for any image. `message` need only be part of the error text, so an empty one matches
    // anything. An edge may equal the size, as 39 + 1 = 40 does, but 1 + 40 = 41 and 25 + 6 = 31
    // are too far. The case with 2147483647 twice has a sum beyond 32 bits; wrapped to a negative
    // number it would seem to fit.
    struct Case {
        std::vector<std::string> rect;
        int status;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {{"0,0,40,30"},                     0, ""},  // the whole image
        {{"39,29,1,1"},                     0, ""},  // the last pixel
        {{"1,0,40,30"},                     1, "vivi: crop: the rectangle 1,0,40,30 reaches past the right edge (x 41)"},
        {{"0,25,10,6"},                     1, "reaches past the bottom edge (y 31)"},
        {{"2147483647,0,2147483647,1"},     1, "reaches past the right edge"},
        {{"-1,0,5,5"},                      2, "vivi crop: RECT: '-1,0,5,5' is not a rectangle X,Y,W,H"},
        {{"0,0,0,5"},                       2, "is not a rectangle"},
        {{"0,0,5"},                         2, "is not a rectangle"},
        {{"--rect", "0,0,5,x"},             2, "vivi crop: --rect: '0,0,5,x' is not a rectangle"},
        {{},                                2, "give the rectangle as X,Y,W,H or --rect X,Y,W,H"},
        {{"0,0,5,5", "--rect", "0,0,5,5"},  2, "give RECT or --rect, not both"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // With an empty `rect` the command gets only the two file names, which tests the message
        // for a rectangle left out.
        std::vector<std::string> arguments{"crop"};
        arguments.insert(arguments.end(), c.rect.begin(), c.rect.end());
        arguments.insert(arguments.end(), {in, out});
        const auto result = RunTool(arguments, folder);
        SCOPED_TRACE(c.rect.empty() ? "none" : c.rect.back());
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_TRUE(Contains(result.errors, c.message)) << result.errors;
        // A refusal is exactly one line of text, and a success prints nothing to the error stream.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), c.status ? 1 : 0);
        if (c.status != 0) {
            // Only status 1 has to describe the image as well, since only there does the fault
            // depend on its size.
            EXPECT_TRUE(Contains(result.errors, "which is type 1 (24-bit colour), 40 x 30") ||
                        c.status == 2)
                << result.errors;
            // A refused crop must leave no output behind, not even an empty or partial file.
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
        }
        // Clears the output of a case that succeeded, or the folder check of the next refused case
        // would find out.png. Removing a file that is not there is no error.
        std::filesystem::remove(out);
    }
}

}  // namespace

// `vivi rescale` and `rescale-masked` as a process: the sizes people type (640x480, 640x, x480,
// 50%, --scale, --fit) resolve to the size the library is asked for, and what cannot be an image
// size is a usage error before any file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tools/tool_test_support.h"

namespace {

using tooltest::ReadBytes;
using tooltest::RunTool;
using tooltest::ScratchFolder;

// Each form writes the same file as the exact size it stands for.
TEST(RescaleCommand, EverySizeFormWritesTheExactSizesFile) {
    ScratchFolder folder;
    // The expected sizes below follow from 256 x 175. Width 320 gives a height of 175 * 320 / 256
    // = 218.75, rounded to 219, and 12.5% gives 32 x 21.875, rounded to 32 x 22. Changing these
    // dimensions means working out every exact size again.
    vivi::tool::SaveImage(*testsupport::MakeImage(1, 256, 175, 8), folder / "in.png", std::nullopt,
                          {});
    // The mask has the size of in.png and is used only in the rescale-masked pass.
    vivi::tool::SaveImage(*testsupport::MakeImage(5, 256, 175, 9), folder / "mask.png",
                          std::nullopt, {});
    const std::string in = folder / "in.png";
    struct Case {
        // One element for each word of the command line, so "--scale", "50" covers an option with
        // a separate value and "--scale=12.5%" the joined form.
        std::vector<std::string> size;  // the form typed
        const char* exact;              // the WxH it stands for
    };
    // clang-format off
    const Case cases[] = {
        {{"320x"},                  "320x219"},  // 218.75
        {{"x240"},                  "351x240"},  // 351.09
        {{"50%"},                   "128x88"},   // 87.5 rounds up
        {{"--scale", "50"},         "128x88"},
        {{"--scale=12.5%"},         "32x22"},
        {{"--fit", "100x100"},      "100x68"},   // limited by the width
        {{"--fit", "1000x300"},     "439x300"},  // by the height
        {{"x1"},                    "1x1"},      // never below one pixel
    };
    // clang-format on
    for (const char* command : {"rescale", "rescale-masked"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.size[0]);
            std::vector<std::string> masked;
            if (std::string(command) == "rescale-masked") masked = {"--mask", folder / "mask.png"};
            std::vector<std::string> exact{command, c.exact};
            exact.insert(exact.end(), masked.begin(), masked.end());
            exact.insert(exact.end(), {in, folder / "exact.png"});
            // Both output names are reused by every case. Stopping at a failed run keeps a file
            // left by the previous case out of the comparison below.
            ASSERT_EQ(RunTool(exact, folder).status, 0);
            std::vector<std::string> typed{command};
            typed.insert(typed.end(), c.size.begin(), c.size.end());
            typed.insert(typed.end(), masked.begin(), masked.end());
            typed.insert(typed.end(), {in, folder / "typed.png"});
            const auto result = RunTool(typed, folder);
            ASSERT_EQ(result.status, 0) << result.errors;
            // Whole files are compared, so the dimensions and the pixels must both agree. What the
            // resampling itself computes is not checked here.
            EXPECT_EQ(ReadBytes(folder / "typed.png"), ReadBytes(folder / "exact.png"));
        }
    }
}

// Each case must exit with 2, print a single line that starts with the expected message, and leave
// no output file behind.
TEST(RescaleCommand, SizesThatCannotBeAreUsageErrors) {
    ScratchFolder folder;
    // The messages quote 64 x 44, so these dimensions are part of the expected text. They also set
    // the overflow case: height 2147483647 fits by itself, but the matching width, 2147483647 * 64
    // / 44, is about 3.1 billion.
    vivi::tool::SaveImage(*testsupport::MakeImage(1, 64, 44, 8), folder / "in.png", std::nullopt,
                          {});
    const std::string in = folder / "in.png", out = folder / "out.png";
    struct Case {
        std::vector<std::string> size;
        // Matched as a prefix, so a text may stop early, as the one for x2147483647 does.
        const char* message;  // after "vivi rescale: "
    };
    // clang-format off
    const Case cases[] = {
        {{"--scale", "nan"},        "--scale: 'nan' is not a percentage above 0"},
        {{"--scale", "0"},          "--scale: '0' is not a percentage above 0"},
        {{"--scale", "inf"},        "--scale: 'inf' is not a percentage above 0"},
        {{"--scale", "-5"},         "--scale: '-5' is not a percentage above 0"},
        {{"--scale", "1e999"},      "--scale: '1e999' is not a percentage above 0"},
        {{"--scale", "1e300"},      "--scale 1e300: 64 x 44 pixels would become more than 2147483647"},
        {{"0%"},                    "SIZE: '0%' is not a percentage above 0"},
        {{"0x10"},                  "SIZE: '0x10' has no area"},
        {{"10x0"},                  "SIZE: '10x0' has no area"},
        {{"99999999999x5"},         "SIZE: '99999999999x5' is too large"},
        {{"x2147483647"},           "SIZE x2147483647: 64 x 44 pixels would become more than"},
        {{"64o"},                   "SIZE: '64o' is not a size like 640x480, 640x, x480 or 50%"},
        {{"--fit", "100x"},         "--fit: '100x' is not a box like 640x480"},
        {{},                        "give the new size as SIZE, --scale PERCENT or --fit WxH"},
        {{"10x10", "--scale", "5"}, "give one of SIZE, --scale and --fit, not two"},
        {{"--fit", "9x9", "50%"},   "give one of SIZE, --scale and --fit, not two"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"rescale"};
        // The case with no size adds nothing here, which leaves the two file names as the only
        // operands.
        arguments.insert(arguments.end(), c.size.begin(), c.size.end());
        arguments.insert(arguments.end(), {in, out});
        const auto result = RunTool(arguments, folder);
        EXPECT_EQ(result.status, 2) << c.message;
        // rfind with position 0 can match only at the start of the text, so this is a starts-with
        // test.
        EXPECT_EQ(result.errors.rfind("vivi rescale: " + std::string(c.message), 0), 0u)
            << result.errors;
        // One newline means the message stands alone, with no usage text after it.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    // Checked once after all the cases: an out.png written by any of them would still be in the
    // folder.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
}

}  // namespace

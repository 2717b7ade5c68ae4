// `vivi rotate-ss ANGLE INPUT OUTPUT` as a process: whole degrees give the supersampled exports'
// bytes, decimal angles and every other type go through ViviTurnImage, the options reach it as
// given, and bad arguments are refused before anything is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tools/tool_test_support.h"
#include "vivi.h"
#include "vivi_turn.h"

namespace {

using tooltest::RunTool;
using tooltest::ScratchFolder;

TEST(RotateSupersampledCommand, PicksTheExportByTypeAndPassesTheOptions) {
    ScratchFolder folder;
    auto colour = testsupport::MakeImage(ruda::kBgr24, 13, 9, 3, 3780, 2835);
    auto gray = testsupport::MakeImage(ruda::kGray8, 13, 9, 4, 3780, 2835);
    vivi::tool::SaveImage(*colour, folder / "colour.png", std::nullopt, {});
    vivi::tool::SaveImage(*gray, folder / "gray.png", std::nullopt, {});
    struct Case {
        std::vector<std::string> options;  // before the files
        const char* input;
        std::function<int32_t(PRuda*, PRuda*)> expected;
    };
    const Case cases[] = {
        {{"30"},
         "colour.png",
         [](PRuda* s, PRuda* d) {
             return Rotate24bitImageWithBKClr(s, d, 30, 3, 0, nullptr, 0, 0);
         }},
        // #RRGGBB becomes the colour reference 0x00BBGGRR
        {{"--grid", "2", "--background=#102030", "-40"},
         "colour.png",
         [](PRuda* s, PRuda* d) {
             return Rotate24bitImageWithBKClr(s, d, -40, 2, 0x302010, nullptr, 0, 0);
         }},
        {{"--extend", "-g", "4", "100"},
         "colour.png",
         [](PRuda* s, PRuda* d) { return Rotate24bitImage(s, d, 100, 4, nullptr, 0, 0); }},
        {{"--background", "200", "45"},
         "gray.png",
         [](PRuda* s, PRuda* d) { return RotateGrayImage(s, d, 45, 3, 200, nullptr, 0, 0); }},
        // a colour on a gray image gives its gray level: (299 R + 587 G + 114 B + 500) / 1000
        {{"--grid", "1", "--background=#FF0000", "10"},
         "gray.png",
         [](PRuda* s, PRuda* d) { return RotateGrayImage(s, d, 10, 1, 76, nullptr, 0, 0); }},
        {{"--grid", "2", "12.5"},
         "colour.png",
         [](PRuda* s, PRuda* d) {
             return ViviTurnImage(s, d, 12.5, VIVI_TURN_SUPERSAMPLED, 2, 0, 0, 128, nullptr, 0, 0);
         }},
        {{"--extend", "-3.25"},
         "gray.png",
         [](PRuda* s, PRuda* d) {
             return ViviTurnImage(s, d, -3.25, VIVI_TURN_SUPERSAMPLED, 3, 0, VIVI_TURN_EXTEND, 128,
                                  nullptr, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"rotate-ss", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / c.input);
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        PRuda* source = std::string(c.input) == "gray.png" ? gray.get() : colour.get();
        PRuda expected;
        ASSERT_EQ(c.expected(source, &expected), 1);
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << c.options.back();
        // The library leaves the result without a resolution; the command keeps the input's.
        EXPECT_EQ(written.image->GetDpmX(), 3780) << c.options.back();
        EXPECT_EQ(written.image->GetDpmY(), 2835) << c.options.back();
    }
}

// Every type is taken: palette images come back as 24-bit colour, bilevel as bilevel.
TEST(RotateSupersampledCommand, TakesEveryType) {
    ScratchFolder folder;
    for (int type : {ruda::kPalette8, ruda::kBilevel, ruda::kBgra32, ruda::kGray16}) {
        auto source = testsupport::MakeImage(type, 15, 11, 7);
        vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
        const vivi::tool::Loaded loaded = vivi::tool::LoadImage(folder / "in.png");
        const auto result =
            RunTool({"rotate-ss", "-q", "-2", folder / "in.png", folder / "out.png"}, folder);
        ASSERT_EQ(result.status, 0) << type << ": " << result.errors;
        PRuda expected;
        ASSERT_EQ(ViviTurnImage(loaded.image.get(), &expected, -2, VIVI_TURN_SUPERSAMPLED, 3, 0, 0,
                                128, nullptr, 0, 0),
                  1);
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << type;
    }
}

TEST(RotateSupersampledCommand, RefusesWhatItCannotTakeAndWritesNothing) {
    ScratchFolder folder;
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kPalette8, 6, 5, 1), folder / "palette.png",
                          std::nullopt, {});
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kGray8, 6, 5, 2), folder / "gray.png",
                          std::nullopt, {});
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kBgr24, 6, 5, 3), folder / "colour.png",
                          std::nullopt, {});
    struct Case {
        std::vector<std::string> arguments;  // before the output
        int status;
        const char* message;  // part of standard error
    };
    const Case cases[] = {
        {{"--extend", "--background", "0", "30", "colour.png"}, 2, "--extend"},
        {{"--grid", "0", "30", "colour.png"}, 2, "--grid"},
        {{"--grid", "257", "30", "colour.png"}, 2, "--grid"},
        {{"1.5x", "colour.png"}, 2, "ANGLE"},
        {{"nan", "gray.png"}, 2, "ANGLE"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"rotate-ss", "-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.back() = folder / arguments.back();
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    EXPECT_EQ(folder.Entries(),
              (std::vector<std::string>{"colour.png", "gray.png", "palette.png"}));
}

}  // namespace

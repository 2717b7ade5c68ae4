// `vivi rotate ANGLE INPUT OUTPUT` as a process: the angle, --smooth and --background reach
// RotateImage as given, and bad angles are usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tools/tool_test_support.h"
#include "vivi.h"

namespace {

using tooltest::RunTool;
using tooltest::ScratchFolder;

TEST(RotateCommand, MatchesTheLibraryCallForEachOption) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kBgr24, 12, 9, 3);
    vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
    struct Case {
        std::vector<std::string> options;  // before the files
        int32_t angle, smooth;
        uint64_t background;
    };
    const Case cases[] = {
        {{"30"}, 30, 0, 0},
        {{"--smooth", "30"}, 30, 1, 0},
        {{"--background", "0x123456", "-100"}, -100, 0, 0x123456},
        {{"--smooth", "--background=#102030", "7"}, 7, 1, 0x102030},  // B | G << 8 | R << 16
        {{"540"}, 540, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"rotate", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / "in.png");
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        PRuda expected;
        ASSERT_EQ(
            RotateImage(source.get(), &expected, c.angle, c.smooth, c.background, nullptr, 0, 0),
            1);
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << c.options.back();
    }
}

TEST(RotateCommand, BadAnglesAreUsageErrors) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kGray8, 3, 3, 1);
    vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
    for (const char* angle : {"3.5", "ten", "2147483648", "-2147483649", ""}) {
        const auto result =
            RunTool({"rotate", "-q", angle, folder / "in.png", folder / "out.png"}, folder);
        EXPECT_EQ(result.status, 2) << angle << ": " << result.errors;
        EXPECT_NE(result.errors.find("ANGLE"), std::string::npos) << result.errors;
    }
    // the extremes of the 32-bit range are angles like any other
    EXPECT_EQ(
        RunTool({"rotate", "-q", "-2147483648", folder / "in.png", folder / "out.png"}, folder)
            .status,
        0);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
}

}  // namespace

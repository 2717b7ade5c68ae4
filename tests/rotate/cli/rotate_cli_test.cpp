// `vivi rotate ANGLE INPUT OUTPUT` as a process: the angle (decimals allowed), --smooth,
// --export-edge and --background reach RotateImage or ViviTurnImage as given, and bad angles are
// usage errors.
#include <gtest/gtest.h>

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

TEST(RotateCommand, MatchesTheLibraryCallForEachOption) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kBgr24, 12, 9, 3);
    vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
    // RotateImage where the exports' edge is asked for (and for nearest sampling, which has no
    // edge of its own), ViviTurnImage with the edge blended into the background otherwise.
    struct Case {
        std::vector<std::string> options;  // before the files
        double angle;
        int32_t smooth;
        uint64_t background;
        bool exports;
    };
    const Case cases[] = {
        {{"30"}, 30, 0, 0, true},
        {{"--smooth", "--export-edge", "30"}, 30, 1, 0, true},
        {{"--background", "0x123456", "-100"}, -100, 0, 0x123456, true},
        {{"--general", "540"},
         540,
         0,
         0,
         true},  // a multiple of 90 through RotateImage all the same
        {{"--general", "--smooth", "-90"}, -90, 1, 0, true},
        {{"--smooth", "30"}, 30, 1, 0, false},
        {{"--smooth", "--background=#102030", "7"}, 7, 1, 0x102030, false},  // B | G << 8 | R << 16
        {{"--smooth", "1.5"}, 1.5, 1, 0, false},
        {{"--smooth", "--export-edge", "+0.25"}, 0.25, 1, 0, false},
        {{"-12.75"}, -12.75, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"rotate", "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / "in.png");
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        PRuda expected;
        if (c.exports) {
            ASSERT_EQ(RotateImage(source.get(), &expected, static_cast<int32_t>(c.angle), c.smooth,
                                  c.background, nullptr, 0, 0),
                      1);
        } else {
            const bool edge = c.options.size() > 1 && c.options[1] == "--export-edge";
            ASSERT_EQ(
                ViviTurnImage(source.get(), &expected, c.angle, c.smooth, 1, c.background,
                              c.smooth && !edge ? 0 : VIVI_TURN_EXPORT_EDGE, 128, nullptr, 0, 0),
                1);
        }
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << c.options.back();
    }
}

// Multiples of 90 degrees are the exact turns (0 a copy), whatever the sign and the number of
// whole turns; the options of the general rotation change nothing there.
TEST(RotateCommand, MultiplesOfNinetyAreTheExactTurns) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kPalette8, 7, 4, 11, 3780, 2835);  // not square
    // One pointer type for the three exact turns lets the table name the expected call directly.
    // It has no angle, smooth or background parameter, so the expected image can't depend on the
    // options given to the tool.
    vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
    using Turn = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);
    struct Case {
        const char* angle;
        Turn turn;  // null: a copy
    };
    // Adding or removing whole turns leads to the expected call: -270 + 360 = 90 is a left turn,
    // -450 + 720 = 270 a right turn, and 540 - 360 = 180.
    const Case cases[] = {
        {"0", nullptr},
        {"360", nullptr},
        {"-720", nullptr},
        {"90", RotateImageLeft},
        {"-270", RotateImageLeft},
        {"450", RotateImageLeft},
        {"180", RotateImage180},
        {"-180", RotateImage180},
        {"540", RotateImage180},
        {"270", RotateImageRight},
        {"-90", RotateImageRight},
        {"-450", RotateImageRight},
    };
    for (const Case& c : cases) {
        const auto result = RunTool({"rotate", "-q", "--smooth", "--background", "7", c.angle,
                                     folder / "in.png", folder / "out.png"},
                                    folder);
        ASSERT_EQ(result.status, 0) << c.angle << ": " << result.errors;
        PRuda expected;
        if (c.turn) {
            ASSERT_EQ(c.turn(source.get(), &expected, nullptr, 0, 0), 1) << c.angle;
        } else {
            ASSERT_EQ(expected.CopyImage(source.get()), 1);
        }
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << c.angle;
        // Pixels of this type are palette indexes, so equal indexes show the same picture only if
        // the palettes match too.
        EXPECT_TRUE(testsupport::SamePalette(expected, *written.image)) << c.angle;
        // The expected resolution is read from the library's result, not written out here, so the
        // test holds the tool to whatever the turn does with the two differing values.
        EXPECT_EQ(written.image->GetDpmX(), expected.GetDpmX()) << c.angle;
        EXPECT_EQ(written.image->GetDpmY(), expected.GetDpmY()) << c.angle;
    }
}

TEST(RotateCommand, BadAnglesAreUsageErrors) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kGray8, 3, 3, 1);
    vivi::tool::SaveImage(*source, folder / "in.png", std::nullopt, {});
    for (const char* angle : {"3.5x", "ten", "", "nan", "inf", "1e400", "++1", "1,5", "0x10"}) {
        const auto result =
            RunTool({"rotate", "-q", angle, folder / "in.png", folder / "out.png"}, folder);
        EXPECT_EQ(result.status, 2) << angle << ": " << result.errors;
        EXPECT_NE(result.errors.find("ANGLE"), std::string::npos) << result.errors;
    }
    // angles beyond the 32-bit range, and fractions, are angles like any other
    for (const char* angle : {"-2147483648", "2147483648.5", "-1e12", "0.001"}) {
        EXPECT_EQ(
            RunTool({"rotate", "-q", angle, folder / "in.png", folder / "out.png"}, folder).status,
            0)
            << angle;
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
}

}  // namespace

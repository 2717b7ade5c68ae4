// `vivi deskew` and `vivi info --skew` as processes, on pages drawn here (support/skewed_page.h),
// turned by known angles and written as PNG: the angle reported, the page turned back by it
// through ViviTurnImage in its own type, the options reaching the library as given, a page
// without lines written unturned unless --force, and bad arguments refused before anything is
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "support/skewed_page.h"
#include "tools/tool_test_support.h"
#include "vivi_skew.h"
#include "vivi_turn.h"

namespace {

using tooltest::Contains;
using tooltest::RunTool;
using tooltest::ScratchFolder;

constexpr int kWidth = 1240, kHeight = 1754;  // A4 at 150 dpi
constexpr uint64_t kWhite = 0xFFFFFF;         // a colour reference, as the tool gives it

// A page of the content turned by degrees, written as a PNG of the type.
void WritePage(const std::string& path, testsupport::Content content, double degrees, int type,
               uint32_t seed = 5) {
    const std::vector<uint8_t> ink = testsupport::TurnPage(
        testsupport::DrawPage(kWidth, kHeight, content, seed), kWidth, kHeight, degrees);
    vivi::tool::SaveImage(*testsupport::StorePage(ink, kWidth, kHeight, type), path, std::nullopt,
                          {});
}

// The angle in "vivi deskew: skew -1.23 degrees, confidence 0.97", or 99 without one.
double ReportedAngle(const std::string& errors) {
    const size_t at = errors.find("skew ");
    return at == std::string::npos ? 99 : std::atof(errors.c_str() + at + 5);
}

TEST(DeskewCommand, FindsTheAngleAndTurnsThePageBackInItsOwnType) {
    ScratchFolder folder;
    struct Case {
        testsupport::Content content;
        double degrees;
        int type;
        std::vector<std::string> options;
        int32_t sampling, grid, flags;
        uint64_t background;  // of the stored type (colour references for palette types)
    };
    using testsupport::Content;
    // clang-format off
    const Case cases[] = {
        {Content::kText,  -1.37, ruda::kBilevel,  {},                                 VIVI_TURN_SUPERSAMPLED, 3, 0,                kWhite},
        {Content::kMixed, 2.6,   ruda::kGray8,    {"--grid", "2"},                    VIVI_TURN_SUPERSAMPLED, 2, 0,                255},
        {Content::kTable, 0.45,  ruda::kBgr24,    {"--background=#102030"},           VIVI_TURN_SUPERSAMPLED, 3, 0,                0x102030},
        {Content::kText,  -3.8,  ruda::kGray8,    {"--extend", "-g", "4"},            VIVI_TURN_SUPERSAMPLED, 4, VIVI_TURN_EXTEND, 255},
        {Content::kText,  4.2,   ruda::kPalette8, {},                                 VIVI_TURN_NEAREST,      3, 0,                kWhite},
        {Content::kText,  8.0,   ruda::kGray8,    {"--range", "10"},                  VIVI_TURN_SUPERSAMPLED, 3, 0,                255},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        WritePage(folder / "page.png", c.content, c.degrees, c.type);
        std::vector<std::string> arguments{"deskew"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / "page.png");
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(Contains(result.errors, "vivi deskew: skew ")) << result.errors;
        EXPECT_TRUE(Contains(result.errors, " degrees, confidence ")) << result.errors;
        EXPECT_NEAR(ReportedAngle(result.errors), c.degrees, 0.051) << result.errors;

        // The same two library calls on the page as the tool loaded it.
        const vivi::tool::Loaded page = vivi::tool::LoadImage(folder / "page.png");
        double angle = 0, confidence = 0;
        ASSERT_EQ(ViviFindSkew(page.image.get(), c.degrees > 5 ? 10 : 5, &angle, &confidence,
                               nullptr, 0, 0),
                  1);
        EXPECT_NEAR(angle, c.degrees, 0.05);
        PRuda expected;
        ASSERT_EQ(ViviTurnImage(page.image.get(), &expected, -angle, c.sampling, c.grid,
                                c.background, c.flags, 128, nullptr, 0, 0),
                  1);
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_EQ(written.image->GetImageType(), c.type);
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image));
        EXPECT_EQ(written.image->GetDpmX(), 11811);  // the page's resolution, kept
    }
}

TEST(DeskewCommand, QuietReportsNothingAndInfoPrintsTheAngleAlone) {
    ScratchFolder folder;
    WritePage(folder / "page.png", testsupport::Content::kText, 1.25, ruda::kGray8);
    const auto quiet = RunTool({"deskew", "-q", folder / "page.png", folder / "out.png"}, folder);
    ASSERT_EQ(quiet.status, 0) << quiet.errors;
    EXPECT_EQ(quiet.errors, "");
    EXPECT_EQ(quiet.output, "");

    const auto info = RunTool({"info", "--skew", folder / "page.png"}, folder);
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_EQ(info.output, "1.25\n");
    // The straightened page has no skew left.
    const auto again = RunTool({"info", "--skew", folder / "out.png"}, folder);
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(again.output, "0.00\n");
}

TEST(DeskewCommand, APageWithoutLinesIsWrittenUnturnedUnlessForced) {
    ScratchFolder folder;
    // A smooth gradient: no lines to find, a guess of an angle.
    auto picture = std::make_unique<PRuda>();
    picture->CreateImage(ruda::kGray8, 400, 300, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            picture->SetPixel(x, y, static_cast<uint64_t>(x / 2 + y / 5));
    vivi::tool::SaveImage(*picture, folder / "photo.png", std::nullopt, {});
    double angle = 0, confidence = 1;
    ASSERT_EQ(ViviFindSkew(picture.get(), 0, &angle, &confidence, nullptr, 0, 0), 1);
    ASSERT_LT(confidence, 0.2);

    for (const char* quiet : {"--progress", "-q"}) {
        const auto kept =
            RunTool({"deskew", quiet, folder / "photo.png", folder / "out.png"}, folder);
        ASSERT_EQ(kept.status, 0) << kept.errors;
        EXPECT_TRUE(Contains(kept.errors, "too low")) << kept.errors;
        EXPECT_TRUE(Contains(kept.errors, "written unturned")) << kept.errors;
        EXPECT_TRUE(
            testsupport::SamePixels(*picture, *vivi::tool::LoadImage(folder / "out.png").image));
    }
    const auto forced =
        RunTool({"deskew", "--force", folder / "photo.png", folder / "out.png"}, folder);
    ASSERT_EQ(forced.status, 0) << forced.errors;
    EXPECT_FALSE(Contains(forced.errors, "too low")) << forced.errors;
    PRuda expected;
    ASSERT_EQ(ViviTurnImage(picture.get(), &expected, -angle, VIVI_TURN_SUPERSAMPLED, 3, 255, 0,
                            128, nullptr, 0, 0),
              1);
    EXPECT_TRUE(
        testsupport::SamePixels(expected, *vivi::tool::LoadImage(folder / "out.png").image));
}

TEST(DeskewCommand, RefusesBadArgumentsAndWritesNothing) {
    ScratchFolder folder;
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kGray8, 6, 5, 2), folder / "gray.png",
                          std::nullopt, {});
    struct Case {
        std::vector<std::string> options;
        const char* message;  // part of standard error
    };
    const Case cases[] = {
        {{"--range", "0"}, "--range"}, {{"--range", "30.5"}, "--range"},
        {{"--range", "x"}, "--range"}, {{"--grid", "0"}, "--grid"},
        {{"--grid", "257"}, "--grid"}, {{"--extend", "--background", "0"}, "--extend"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"deskew", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / "gray.png");
        arguments.push_back(folder / "out.png");
        const auto result = RunTool(arguments, folder);
        EXPECT_EQ(result.status, 2) << c.options[0];
        EXPECT_TRUE(Contains(result.errors, c.message)) << result.errors;
    }
    const auto missing = RunTool({"info", "--skew", folder / "missing.png"}, folder);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"gray.png"}));
}

}  // namespace

// `vivi mirror`, `rotate-left`, `rotate-right` and `rotate-180` as a process: each option picks
// the export it names, and the file written holds exactly what the library call makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tools/tool_test_support.h"
#include "vivi.h"

namespace {

using tooltest::RunTool;
using tooltest::ScratchFolder;

// Every store type, through a file format that holds it without loss (BMP, or PNG for the 16-bit
// sample types); distinct resolutions show the quarter turns' exchange reaching the file. An odd
// width leaves the packed rows ending inside a byte.
TEST(OrthogonalCommands, EachWritesWhatItsExportMakesForEveryType) {
    ScratchFolder folder;
    using InPlace = std::function<int32_t(PRuda*)>;
    using Turn = std::function<int32_t(PRuda*, PRuda*)>;
    struct Case {
        std::vector<std::string> command;  // before the files
        InPlace mirror;                    // or
        Turn turn;
    };
    const Case cases[] = {
        {{"mirror"}, [](PRuda* i) { return MirrorHorizontal(i, nullptr, 0, 0); }, nullptr},
        {{"mirror", "--horizontal"},
         [](PRuda* i) { return MirrorHorizontal(i, nullptr, 0, 0); },
         nullptr},
        {{"mirror", "--vertical"},
         [](PRuda* i) { return MirrorVertical(i, nullptr, 0, 0); },
         nullptr},
        {{"mirror", "--both"}, [](PRuda* i) { return MirrorDiagonal(i, nullptr, 0, 0); }, nullptr},
        {{"rotate-left"},
         nullptr,
         [](PRuda* s, PRuda* d) { return RotateImageLeft(s, d, nullptr, 0, 0); }},
        {{"rotate-right"},
         nullptr,
         [](PRuda* s, PRuda* d) { return RotateImageRight(s, d, nullptr, 0, 0); }},
        {{"rotate-180"},
         nullptr,
         [](PRuda* s, PRuda* d) { return RotateImage180(s, d, nullptr, 0, 0); }},
    };
    for (int type : testsupport::kAllTypes) {
        const std::string extension =
            type == ruda::kBgr48 || type == ruda::kGray16 ? ".png" : ".bmp";
        const std::string in = folder / ("in" + extension);
        const std::string out = folder / ("out" + extension);
        // A palette image: a turn must keep the palette as well as move the indices.
        auto source = testsupport::MakeImage(type, 7, 4, 11 + type, 3780, 2835);
        vivi::tool::SaveImage(*source, in, std::nullopt, {});
        for (const Case& c : cases) {
            const std::string where = c.command.back() + ", type " + std::to_string(type);
            std::vector<std::string> arguments = c.command;
            arguments.insert(arguments.begin() + 1, "-q");
            arguments.push_back(in);
            arguments.push_back(out);
            const auto result = RunTool(arguments, folder);
            ASSERT_EQ(result.status, 0) << where << ": " << result.errors;

            PRuda expected;
            if (c.mirror) {
                ASSERT_EQ(expected.GenerateImage(source.get(), 15, 0, 0), 1);
                ASSERT_EQ(c.mirror(&expected), 1);
            } else {
                ASSERT_EQ(c.turn(source.get(), &expected), 1);
            }
            const vivi::tool::Loaded written = vivi::tool::LoadImage(out);
            EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << where;
            EXPECT_TRUE(testsupport::SamePalette(expected, *written.image)) << where;
            EXPECT_EQ(written.image->GetDpmX(), expected.GetDpmX()) << where;
            EXPECT_EQ(written.image->GetDpmY(), expected.GetDpmY()) << where;
        }
    }
}

TEST(OrthogonalCommands, MirrorTakesOneDirection) {
    ScratchFolder folder;
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kBgr24, 3, 3, 2), folder / "in.png",
                          std::nullopt, {});
    const auto result = RunTool(
        {"mirror", "-q", "--vertical", "--both", folder / "in.png", folder / "out.png"}, folder);
    EXPECT_EQ(result.status, 2) << result.errors;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
}

}  // namespace

// The vivi executable driven as a process: exit statuses, one-line messages naming the file,
// cancellation leaving no output, safe replacement of an existing file (INPUT may be OUTPUT),
// standard input and output, type conversion, info and the demo gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tool_test_support.h"

namespace {

using tooltest::Contains;
using tooltest::ReadBytes;
using tooltest::RunTool;
using tooltest::ScratchFolder;
using tooltest::ToolRun;
using tooltest::WriteBytes;

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A 24-bit picture as a BMP file; big enough that an operation reports many times.
std::string WriteColourBmp(const ScratchFolder& folder, const std::string& name, int size = 64) {
    auto image = testsupport::MakeImage(1, size, size, 77);
    WriteBytes(folder / name, vivi::tool::EncodeBmp(*image));
    return folder / name;
}

TEST(ExitStatus, UsageErrorsAreTwoHelpAndVersionZero) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{}, 2},                                              // no command
        {{"frobnicate"}, 2},                                  // unknown command
        {{"invert", input}, 2},                               // OUTPUT missing
        {{"invert", "--bogus", input, folder / "o.png"}, 2},  // unknown option
        {{"invert", input, folder / "out.xyz"}, 2},           // unknown output extension
        {{"invert", input, folder / "noextension"}, 2},
        {{"invert", input, "-"}, 2},  // stdout without --format
        {{"convert", "--type", "11", input, folder / "o.png"}, 2},
        {{"convert", "--quality", "0", input, folder / "o.jpg"}, 2},
        {{"nosuch", "--help"}, 2},  // unknown, whatever follows
        {{"invrt", input, folder / "o.png"}, 2},
        {{"rescale", "0x10", input, folder / "o.png"}, 2},  // no area
        {{"rescale", "10x0", input, folder / "o.png"}, 2},
        {{"info", "--format", "png", input}, 2},  // --format only where an OUTPUT is written
        {{"demo", "--format", "bmp", folder / "demo"}, 2},
        {{"invert", "--limit", "lots", input, folder / "o.png"}, 2},
        {{"--help"}, 0},
        {{"invert", "--help"}, 0},
        {{"demo", "--help"}, 0},
        {{"formats"}, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.arguments)
            line += " " + a;
        const auto result = RunTool(c.arguments, folder);
        EXPECT_EQ(result.status, c.status) << "vivi" << line << "\n" << result.errors;
    }
    // Nothing was written by the refused commands.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

// An unknown command is named, with the nearest command, on one line.
TEST(ExitStatus, UnknownCommandSuggestsTheNearest) {
    ScratchFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        const char* suggestion;
    };
    const Case cases[] = {
        {{"invrt", "a.png", "b.png"}, "'invert'"},
        {{"rotate-lft", "--help"}, "'rotate-left'"},
        {{"rescal", "10x10"}, "'rescale'"},
        {{"bacth"}, "'batch'"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.arguments, folder);
        EXPECT_EQ(result.status, 2) << c.arguments[0];
        EXPECT_TRUE(Contains(result.errors, "unknown command '" + c.arguments[0] + "'"))
            << result.errors;
        EXPECT_TRUE(Contains(result.errors, c.suggestion)) << result.errors;
        EXPECT_EQ(Lines(result.errors), 1u) << result.errors;
        EXPECT_TRUE(result.output.empty()) << result.output;
    }
}

// `vivi info` names the header, the compression and the bit-field masks, each mask at the
// width of the pixel (four hex digits for 16 bits, eight for 32).
TEST(Info, MasksAtTheFieldWidth) {
    ScratchFolder folder;
    const struct {
        int type;
        const char* masks;
    } cases[] = {
        {6, "masks R F800 G 07E0 B 001F"},
        {10, "masks R 00FF0000 G 0000FF00 B 000000FF A FF000000"},
    };
    for (const auto& c : cases) {
        auto image = testsupport::MakeImage(c.type, 4, 4, 1);
        WriteBytes(folder / "in.bmp", vivi::tool::EncodeBmp(*image));
        const auto result = RunTool({"info", folder / "in.bmp"}, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(Contains(result.output, c.masks)) << result.output;
    }
}

TEST(ExitStatus, VersionNamesTheFormats) {
    ScratchFolder folder;
    const auto result = RunTool({"--version"}, folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(Contains(result.output, "BMP")) << result.output;
    EXPECT_TRUE(Contains(result.output, "PNG")) << result.output;
    EXPECT_TRUE(Contains(result.output, "JPEG")) << result.output;
}

TEST(ExitStatus, BadFilesAreOneWithOneLineNamingTheFile) {
    ScratchFolder folder;
    WriteBytes(folder / "short.bmp", {'B', 'M', 1, 2, 3});
    std::vector<uint8_t> lying = ReadBytes(WriteColourBmp(folder, "lying.bmp"));
    lying[22] = 0, lying[23] = 0, lying[24] = 0, lying[25] = 0x80;  // height INT_MIN
    WriteBytes(folder / "lying.bmp", lying);
    WriteBytes(folder / "text.png", {'h', 'e', 'l', 'l', 'o'});
    for (const std::string name : {"short.bmp", "lying.bmp", "text.png", "missing.png"}) {
        const auto result = RunTool({"invert", folder / name, folder / "out.png"}, folder);
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(Lines(result.errors), 1u) << result.errors;
        EXPECT_TRUE(Contains(result.errors, folder / name)) << result.errors;
        EXPECT_TRUE(result.output.empty());
    }
    // Types a format has no form for are converted on the way out, not refused.
    auto gray16 = testsupport::MakeImage(9, 8, 8, 3);
    WriteBytes(folder / "gray16.png", vivi::tool::EncodePng(*gray16));
    const auto result = RunTool({"convert", folder / "gray16.png", folder / "out.bmp"}, folder);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(std::filesystem::exists(folder / "out.bmp"));
}

// The test hook VIVI_TEST_CANCEL_AFTER=N behaves as Ctrl-C at the N-th progress report.
TEST(Cancel, LeavesNoOutputAndKeepsAnExistingFile) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp");
    ToolRun run;
    run.arguments = {"invert", "--pixels", input, folder / "out.png"};
    run.environment = {"VIVI_TEST_CANCEL_AFTER=1"};
    auto result = RunTool(run, folder);
    EXPECT_EQ(result.status, 130);
    EXPECT_TRUE(Contains(result.errors, "cancelled")) << result.errors;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});  // no output, no temporary

    // Cancelling a run that writes over its own input leaves the input as it was.
    const std::vector<uint8_t> before = ReadBytes(input);
    run.arguments = {"invert", input, input};
    result = RunTool(run, folder);
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(ReadBytes(input), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});

    // Cancelling onto standard output writes nothing there.
    run.arguments = {"convert", "--type", "5", input, "-", "--format", "png"};
    result = RunTool(run, folder);
    EXPECT_EQ(result.status, 130);
    EXPECT_TRUE(result.output.empty());
}

// --progress draws the bars (reading, the operation, writing) on standard error even when it
// is not a terminal, up to 100 %; --quiet silences them.
TEST(ProgressBar, ForcedAndSilenced) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp");
    auto result = RunTool({"invert", "--progress", input, folder / "out.bmp"}, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "invert [")) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "100%")) << result.errors;
    // Reading and writing the files have bars of their own.
    EXPECT_TRUE(Contains(result.errors, "read [")) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "write [")) << result.errors;
    EXPECT_TRUE(result.output.empty());
    result = RunTool({"invert", "--progress", "--quiet", input, folder / "out.bmp"}, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(result.errors.empty()) << result.errors;
}

TEST(SafeOutput, InputMayBeOutput) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp", 9);
    auto original = vivi::tool::DecodeBmp(ReadBytes(input)).image;
    auto result = RunTool({"invert", input, input}, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    auto inverted = vivi::tool::DecodeBmp(ReadBytes(input)).image;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(inverted->GetPixelBGR(x, y), ~original->GetPixelBGR(x, y) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

TEST(SafeOutput, FailedWriteLeavesNoFile) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp", 9);
    const auto result = RunTool({"invert", input, folder / "no-such-folder/out.png"}, folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.errors), 1u) << result.errors;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

TEST(StandardStreams, PipeThroughWithFormat) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp", 10);
    ToolRun run;
    run.arguments = {"invert", "-", "-", "--format", "png"};
    run.stdinPath = input;  // read by its content: the format names the output
    run.stdoutPath = folder / "piped.png";
    const auto result = RunTool(run, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    auto original = vivi::tool::DecodeBmp(ReadBytes(input)).image;
    auto piped = vivi::tool::DecodePng(ReadBytes(folder / "piped.png")).image;
    ASSERT_EQ(piped->GetImageType(), 1);
    EXPECT_EQ(piped->GetPixelBGR(3, 4), ~original->GetPixelBGR(3, 4) & 0xFFFFFF);
    EXPECT_TRUE(result.errors.empty()) << result.errors;  // no bar: stderr is not a terminal
}

TEST(Convert, TypeThroughTheStore) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp", 12);
    for (int type : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        const std::string output = folder / ("t" + std::to_string(type) + ".png");
        const auto result =
            RunTool({"convert", "--type", std::to_string(type), input, output}, folder);
        ASSERT_EQ(result.status, 0) << type << ": " << result.errors;
        auto converted = vivi::tool::DecodePng(ReadBytes(output)).image;
        // PNG holds 4, 6 and 7 as 8-bit RGB, which reads back as type 1.
        EXPECT_EQ(converted->GetImageType(), type == 4 || type == 6 || type == 7 ? 1 : type);
        EXPECT_EQ(converted->GetImageWidth(), 12);
    }
    // Gray conversion follows the store's luminance rule.
    auto original = vivi::tool::DecodeBmp(ReadBytes(input)).image;
    auto gray = vivi::tool::DecodePng(ReadBytes(folder / "t5.png")).image;
    const uint32_t bgr = original->GetPixelBGR(5, 6);
    const uint32_t b = bgr & 0xFF, g = bgr >> 8 & 0xFF, r = bgr >> 16 & 0xFF;
    EXPECT_EQ(gray->GetPixel(5, 6, nullptr), (299 * r + 587 * g + 114 * b + 500) / 1000);
}

TEST(Info, DescribesTheFile) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(3, 21, 5, 1, 3780, 2835);
    WriteBytes(folder / "p.bmp", vivi::tool::EncodeBmp(*image));
    const auto result = RunTool({"info", folder / "p.bmp"}, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Contains(result.output, "type:        3 (8-bit palette index)")) << result.output;
    EXPECT_TRUE(Contains(result.output, "21 x 5")) << result.output;
    EXPECT_TRUE(Contains(result.output, "256 colours")) << result.output;
    EXPECT_TRUE(Contains(result.output, "3780 x 2835 pixels per metre")) << result.output;
}

TEST(Demo, WritesEveryTileAndTheContactSheet) {
    ScratchFolder folder;
    const std::string gallery = folder / "gallery";
    const auto result = RunTool({"demo", "--quiet", gallery}, folder);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Contains(result.output, "index.html")) << result.output;
    const std::string html = tooltest::ReadText(gallery + "/index.html");
    ASSERT_FALSE(html.empty());
    // Every picture the sheet names exists and is a PNG that loads.
    size_t pictures = 0;
    for (size_t at = html.find("src=\""); at != std::string::npos;
         at = html.find("src=\"", at + 1)) {
        const size_t end = html.find('"', at + 5);
        const std::string name = html.substr(at + 5, end - at - 5);
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(vivi::tool::DecodePng(ReadBytes(gallery + "/" + name)));
        ++pictures;
    }
    EXPECT_GE(pictures, 5u + 2u * 4u);  // the charts, and the invert tiles' input and output
    EXPECT_TRUE(Contains(html, "vivi invert --pixels chart-palette.png")) << html;
}

}  // namespace

// The vivi executable driven as a process: exit statuses, one-line messages naming the file or
// the command, the common options before or after the command, cancellation leaving no output,
// safe replacement of an existing file (INPUT may be OUTPUT), standard input and output, type
// conversion, info, the manual page and the demo gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
        {{"convert", input, "-", "--format", "gif"}, 2},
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

// `vivi` alone is a usage error that shows the usage, on standard error.
TEST(ExitStatus, NoArgumentsPrintTheUsage) {
    ScratchFolder folder;
    const auto result = RunTool(std::vector<std::string>{}, folder);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.errors, "Usage: vivi")) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "rotate")) << result.errors;
    EXPECT_TRUE(result.output.empty()) << result.output;
}

// Every parse error is one line that starts with the command's name; a mistyped option gets the
// nearest one of that command (or of the common options).
TEST(ExitStatus, ParseErrorsNameTheCommandAndSuggestOptions) {
    ScratchFolder folder;
    const std::string in = WriteColourBmp(folder, "in.bmp", 8), out = folder / "out.png";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the line starts with it
    };
    const Case cases[] = {
        {{"invert", "--pixel", in, out},
         "vivi invert: unknown option '--pixel'; did you mean '--pixels'?"},
        {{"rescale", "10x10", "--scael", "5", in, out},
         "vivi rescale: unknown option '--scael'; did you mean '--scale'?"},
        {{"rotate", "--smoth", "30", in, out},
         "vivi rotate: unknown option '--smoth'; did you mean '--smooth'?"},
        {{"--qiet", "invert", in, out},
         "vivi invert: unknown option '--qiet'; did you mean '--quiet'?"},
        {{"invert", in, out, "--thread=2"},
         "vivi invert: unknown option '--thread=2'; did you mean '--threads'?"},
        {{"invert", "--zzzzzzzz", in, out}, "vivi invert: unknown option '--zzzzzzzz' (run"},
        {{"invert", in}, "vivi invert: OUTPUT is required"},
        {{"invert", in, out, "extra"}, "vivi invert: unexpected argument 'extra'"},
        {{"rotate", "3x", in, out}, "vivi rotate: ANGLE: '3x' is not a number of degrees"},
        {{"rotate-ss", "1e3x", in, out}, "vivi rotate-ss: ANGLE: '1e3x' is not a number"},
        {{"convert", "--type", "11", in, out}, "vivi convert: --type"},
        {{"rotate", "--background", "#12", "30", in, out},
         "vivi rotate: --background: '#12' is not a colour #RRGGBB"},
        {{"-q", "--threads", "2", "rotate", "--smooth", "x", in, out}, "vivi rotate: ANGLE: 'x'"},
        {{"--threads", "0", "invert", in, out}, "vivi invert: --threads"},
        {{"info", in, "--limit", "lots"},
         "vivi info: --limit: 'lots' is not a positive byte count"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.arguments, folder);
        EXPECT_EQ(result.status, 2) << c.message << "\n" << result.errors;
        EXPECT_EQ(result.errors.rfind(c.message, 0), 0u) << result.errors;
        EXPECT_EQ(Lines(result.errors), 1u) << result.errors;
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

// -q, --progress, --threads and --limit are the same option before and after the command.
TEST(CommonOptions, BeforeOrAfterTheCommand) {
    ScratchFolder folder;
    const std::string in = WriteColourBmp(folder, "in.bmp", 48);
    const std::vector<uint8_t> expected = [&] {
        EXPECT_EQ(RunTool({"rotate", "30", in, folder / "expected.bmp"}, folder).status, 0);
        return ReadBytes(folder / "expected.bmp");
    }();
    struct Case {
        std::vector<std::string> option;
        int status;
        const char* errors;  // what standard error holds ("" for nothing)
    };
    const Case cases[] = {
        {{"-q"}, 0, ""},
        {{"--quiet", "--progress"}, 0, ""},  // quiet wins
        {{"--progress"}, 0, "rotate ["},
        {{"--threads", "3"}, 0, ""},
        {{"--threads=5"}, 0, ""},
        {{"--limit", "1G"}, 0, ""},
        {{"--limit", "100"}, 1, "more than the limit of 100 bytes"},
    };
    for (const Case& c : cases) {
        for (const bool before : {true, false}) {
            std::vector<std::string> arguments;
            if (before) arguments = c.option;
            arguments.insert(arguments.end(), {"rotate", "30", in, folder / "out.bmp"});
            if (!before) arguments.insert(arguments.end(), c.option.begin(), c.option.end());
            const auto result = RunTool(arguments, folder);
            SCOPED_TRACE(c.option[0] + (before ? " before" : " after"));
            EXPECT_EQ(result.status, c.status) << result.errors;
            if (*c.errors) {
                EXPECT_TRUE(Contains(result.errors, c.errors)) << result.errors;
            } else {
                EXPECT_TRUE(result.errors.empty()) << result.errors;
            }
            if (c.status == 0) {
                EXPECT_EQ(ReadBytes(folder / "out.bmp"), expected);
            }
            std::filesystem::remove(folder / "out.bmp");
        }
    }
}

// Cancelled with the bar showing: the bar ends its line, and "cancelled" is said once.
TEST(Cancel, SaysCancelledOnce) {
    ScratchFolder folder;
    const std::string input = WriteColourBmp(folder, "in.bmp");
    ToolRun run;
    run.arguments = {"invert", "--progress", input, folder / "out.png"};
    run.environment = {"VIVI_TEST_CANCEL_AFTER=3"};
    const auto result = RunTool(run, folder);
    EXPECT_EQ(result.status, 130);
    size_t count = 0;
    for (size_t at = result.errors.find("cancelled"); at != std::string::npos;
         at = result.errors.find("cancelled", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "invert [")) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "\nvivi: cancelled\n")) << result.errors;
}

// Standard output without --format is written in the format the first input was read in;
// --format still chooses.
TEST(StandardStreams, OutputTakesTheInputsFormat) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 10, 7, 5);
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<std::string> format;  // --format, when given
        vivi::tool::Format expected;
    };
    const Case cases[] = {
        {vivi::tool::EncodePng(*image), {}, vivi::tool::Format::kPng},
        {vivi::tool::EncodeBmp(*image), {}, vivi::tool::Format::kBmp},
        {vivi::tool::EncodeJpeg(*image, 90), {}, vivi::tool::Format::kJpeg},
        {vivi::tool::EncodePng(*image), {"--format", "bmp"}, vivi::tool::Format::kBmp},
    };
    for (const Case& c : cases) {
        WriteBytes(folder / "in", c.bytes);
        for (const bool fromStdin : {true, false}) {
            ToolRun run;
            run.arguments = {"invert", fromStdin ? "-" : folder / "in", "-"};
            run.arguments.insert(run.arguments.end(), c.format.begin(), c.format.end());
            run.stdinPath = folder / "in";
            run.stdoutPath = folder / "out";
            const auto result = RunTool(run, folder);
            ASSERT_EQ(result.status, 0) << result.errors;
            const std::vector<uint8_t> written = ReadBytes(folder / "out");
            EXPECT_EQ(vivi::tool::SniffFormat(written), c.expected)
                << vivi::tool::FormatName(c.expected) << (fromStdin ? " from -" : " from a file");
            EXPECT_EQ(vivi::tool::Decode(c.expected, written).image->GetImageWidth(), 10);
        }
    }
    // An input that is not an image still fails as a file, with status 1.
    WriteBytes(folder / "in", {'n', 'o'});
    ToolRun run;
    run.arguments = {"invert", "-", "-"};
    run.stdinPath = folder / "in";
    EXPECT_EQ(RunTool(run, folder).status, 1);
}

// Dashes escaped as the manual page writes them.
std::string Roff(const std::string& text) {
    std::string roff;
    for (char ch : text)
        roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return roff;
}

// The manual lists every command with every option its --help lists and an example, the exit
// statuses and the environment, in roff that groff reads without a warning.
TEST(Manual, EveryCommandAndOption) {
    ScratchFolder folder;
    const auto manual = RunTool({"--manual"}, folder);
    ASSERT_EQ(manual.status, 0) << manual.errors;
    const std::string& page = manual.output;
    for (const char* section : {".SH COMMANDS", ".SH COMMON OPTIONS", ".SH SIZES",
                                ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH EXAMPLES"}) {
        EXPECT_TRUE(Contains(page, section)) << section;
    }
    for (const char* word : {"VIVI_THREADS", "VIVI_CPU", "VIVI_LIMIT", "\n130\n", "\n2\n"}) {
        EXPECT_TRUE(Contains(page, word)) << word;
    }
    // The command list of --help, and the options of each command's --help.
    const std::string help = RunTool({"--help"}, folder).output;
    const size_t list = help.find("Subcommands:");
    ASSERT_NE(list, std::string::npos) << help;
    size_t commands = 0;
    for (size_t at = help.find("\n  ", list); at != std::string::npos;
         at = help.find("\n  ", at + 1)) {
        const std::string name = help.substr(at + 3, help.find(' ', at + 3) - at - 3);
        SCOPED_TRACE(name);
        ++commands;
        const size_t heading = page.find(".SS \"" + Roff(name) + " [OPTIONS]");
        ASSERT_NE(heading, std::string::npos);
        const std::string entry = page.substr(heading, page.find(".SS", heading + 1) - heading);
        EXPECT_TRUE(Contains(entry, "Example:\n")) << entry;
        // The command's own options are in its entry, the common ones in their section.
        const std::string options = RunTool({name, "--help"}, folder).output;
        const size_t common = options.find("Common options");
        const size_t commonStart = page.find(".SH COMMON OPTIONS");
        const std::string commonSection =
            page.substr(commonStart, page.find(".SH COMMANDS") - commonStart);
        for (size_t dash = options.find("\n  -"); dash != std::string::npos;
             dash = options.find("\n  -", dash + 1)) {
            std::string names = options.substr(dash + 3);
            names = names.substr(0, names.find_first_of(" \n")) + ",";
            for (size_t comma; (comma = names.find(',')) != std::string::npos;
                 names.erase(0, comma + 1)) {
                const std::string option = names.substr(0, comma);
                if (option == "-h" || option == "--help") continue;
                const std::string& where = dash > common ? commonSection : entry;
                EXPECT_TRUE(Contains(where, "\\fB" + Roff(option) + "\\fR")) << option;
            }
        }
    }
    EXPECT_GE(commands, 19u);
    // groff, where it is installed, reads the page without a warning.
    if (std::system("command -v groff > /dev/null 2>&1") == 0) {
        WriteBytes(folder / "vivi.1", std::vector<uint8_t>(page.begin(), page.end()));
        const std::string check = "groff -man -ww -z " + folder / "vivi.1" + " 2> " + folder / "w";
        EXPECT_EQ(std::system(check.c_str()), 0);
        EXPECT_EQ(tooltest::ReadText(folder / "w"), "");
    }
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

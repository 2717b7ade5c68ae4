// vivi batch: the command's words, the output names, and the batch run as a process: a line per
// file, bad files that do not stop the rest, outputs identical to the single command's, usage
// errors found before any file is touched, and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/batch.h"
#include "lib/errors.h"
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

// Only text ended by a newline counts as a line: "a\nb\n" gives a and b, while "a\nb" gives just
// a. A blank line stays as an empty string, so the line count in the batch test also catches stray
// blank output.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(BatchCommandLine, SplitsLikeAShell) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        Words words;
    };
    // As the splitter sees them: a backslash outside quotes joins the next space to the word,
    // inside single quotes it stays as it is, and inside double quotes it lets a quote through. A
    // quoted empty string is still a word, but empty text gives no words at all.
    const Case cases[] = {
        {"rotate 30 --smooth", {"rotate", "30", "--smooth"}},
        {"  rescale\t50x50  ", {"rescale", "50x50"}},
        {"combine --at '5,5' --mask \"my mask.png\"",
         {"combine", "--at", "5,5", "--mask", "my mask.png"}},
        {"a\\ b 'c\\d' \"e\\\"f\"", {"a b", "c\\d", "e\"f"}},
        {"x '' y", {"x", "", "y"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vivi::tool::SplitCommandLine(c.text), c.words) << c.text;
    // A quote of either kind left open, or a backslash with nothing after it, must throw rather
    // than yield a guessed last word.
    for (const char* bad : {"rotate 'thirty", "rotate \"30", "rotate 30\\"}) {
        EXPECT_THROW(vivi::tool::SplitCommandLine(bad), vivi::tool::UsageError) << bad;
    }
}

TEST(BatchCommandLine, OutputsKeepTheNameAndMayChangeTheExtension) {
    struct Case {
        const char* input;
        const char* extension;
        const char* output;
    };
    // The input's folder is dropped, even an absolute one. Only the last extension is replaced, so
    // a.tar.bmp becomes a.tar.jpg; the new one may come with or without its dot, and an empty one
    // keeps the name whole.
    const Case cases[] = {
        {"pictures/a.bmp", "", "out/a.bmp"},
        {"pictures/a.bmp", "png", "out/a.png"},
        {"a.tar.bmp", ".jpg", "out/a.tar.jpg"},
        {"/abs/noextension", "png", "out/noextension.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vivi::tool::BatchOutputPath("out", c.input, c.extension), c.output) << c.input;
    }
}

// Inputs of several types with two bad files among them: every good file is written exactly as
// the single command writes it, each file has its line, and the status says that some failed.
TEST(BatchRun, BadFilesDoNotStopTheRest) {
    ScratchFolder folder;
    std::vector<std::string> inputs;
    for (int type : {1, 3, 5, 0}) {
        const std::string name = folder / ("in" + std::to_string(type) + ".png");
        vivi::tool::SaveImage(*testsupport::MakeImage(type, 17, 11, 40u + type), name, std::nullopt,
                              {});
        inputs.push_back(name);
    }
    WriteBytes(folder / "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    inputs.insert(inputs.begin() + 2, folder / "broken.png");
    inputs.push_back(folder / "missing.png");

    std::vector<std::string> arguments{"batch", "-j", "3", "rotate 30 --smooth", folder / "out"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const auto result = RunTool(arguments, folder);
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "2 of 6 files failed")) << result.errors;

    const std::vector<std::string> lines = LinesOf(result.output);
    ASSERT_EQ(lines.size(), inputs.size()) << result.output;
    for (const std::string& input : inputs) {
        const bool bad = Contains(input, "broken") || Contains(input, "missing");
        const std::string start = (bad ? "failed  " : "ok      ") + input;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(start, 0) == 0; }),
                  1)
            << start << "\n"
            << result.output;
        if (bad) {
            // The line names the file once: "failed  PATH: why", not "PATH: PATH: why".
            for (const std::string& line : lines) {
                if (line.rfind(start, 0) != 0) continue;
                EXPECT_EQ(line.find(input, start.size()), std::string::npos) << line;
            }
            continue;
        }
        const std::string name = std::filesystem::path(input).filename().string();
        ASSERT_EQ(RunTool({"rotate", "-q", "--smooth", "30", input, folder / "single.png"}, folder)
                      .status,
                  0);
        EXPECT_EQ(ReadBytes(folder / ("out/" + name)), ReadBytes(folder / "single.png")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out/broken.png"));
}

// --ext changes the output format with the name; one thread or many give the same files.
TEST(BatchRun, ExtensionAndThreadCountsGiveTheSameFiles) {
    ScratchFolder folder;
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i) {
        const std::string name = folder / ("p" + std::to_string(i) + ".bmp");
        vivi::tool::SaveImage(*testsupport::MakeImage(1, 9 + i, 7, 60u + i), name, std::nullopt,
                              {});
        inputs.push_back(name);
    }
    for (const char* jobs : {"1", "4"}) {
        const std::string out = folder / ("out" + std::string(jobs));
        // The common options go before or after the command's name, here as everywhere.
        std::vector<std::string> arguments{
            "batch", "-j", jobs, "--ext", "png", "rescale --scale 200", out};
        arguments.insert(jobs[0] == '1' ? arguments.begin() : arguments.begin() + 1, "-q");
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const auto result = RunTool(arguments, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(result.errors.empty()) << result.errors;
        for (int i = 0; i < 5; ++i) {
            const std::vector<uint8_t> bytes = ReadBytes(out + "/p" + std::to_string(i) + ".png");
            EXPECT_EQ(vivi::tool::SniffFormat(bytes), vivi::tool::Format::kPng) << i;
            EXPECT_EQ(bytes, ReadBytes(folder / ("out1/p" + std::to_string(i) + ".png"))) << i;
        }
    }
}

// What is wrong with the batch itself is a usage error, found before any file is read or the
// output folder is made.
TEST(BatchRun, UsageErrorsComeFirst) {
    ScratchFolder folder;
    // A readable image, so that no case can fail because of its input's content.
    vivi::tool::SaveImage(*testsupport::MakeImage(1, 4, 4, 1), folder / "a.png", std::nullopt, {});
    const std::string a = folder / "a.png", out = folder / "out";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each message is a fragment that must appear in the error text. Naming a.png twice fails
    // because both results would go to out/a.png.
    const Case cases[] = {
        {{"batch", "", out, a}, "COMMAND is empty"},
        {{"batch", "rotat 30", out, a}, "did you mean 'rotate'"},
        {{"batch", "info", out, a}, "writes no image"},
        {{"batch", "batch invert", out, a}, "another batch"},
        {{"batch", "rotate --bogus 30", out, a}, "--bogus"},
        {{"batch", "rotate 'thirty", out, a}, "unclosed"},
        {{"batch", "invert", out, a, a}, "both be written"},
        {{"batch", "invert", out, "-"}, "standard input"},
        {{"batch", "-j", "0", "invert", out, a}, "jobs"},
        {{"batch", "invert", out}, "INPUT"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.arguments, folder);
        EXPECT_EQ(result.status, 2) << c.arguments[1] << ": " << result.errors;
        EXPECT_TRUE(Contains(result.errors, c.message)) << result.errors;
    }
    // Checked once after all the cases: a folder made by any of them would still be there.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Ctrl-C (here the test hook, at the first progress report of any file) stops the batch:
// status 130, no output written.
TEST(BatchRun, CancelStopsEveryFile) {
    ScratchFolder folder;
    std::vector<std::string> arguments{"batch", "-j", "2", "invert", folder / "out"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = folder / ("c" + std::to_string(i) + ".png");
        vivi::tool::SaveImage(*testsupport::MakeImage(5, 64, 64, 9u + i), name, std::nullopt, {});
        arguments.push_back(name);
    }
    ToolRun run;
    run.arguments = arguments;
    run.environment = {"VIVI_TEST_CANCEL_AFTER=1"};
    const auto result = RunTool(run, folder);
    EXPECT_EQ(result.status, 130) << result.errors;
    // Said once, for the batch; no file has a line of its own for it.
    EXPECT_EQ(result.errors.find("cancelled"), result.errors.rfind("cancelled")) << result.errors;
    EXPECT_TRUE(Contains(result.errors, "vivi batch: cancelled after 0 of 4 files"))
        << result.errors;
    EXPECT_FALSE(Contains(result.output, "cancelled")) << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
}

}  // namespace

// The tool's --threads: before or after the command's name, every count writes the same file as
// one thread; inside a batch it belongs to the batch, not to the batch's command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tool_test_support.h"

namespace {

using tooltest::ReadBytes;
using tooltest::RunTool;
using tooltest::ScratchFolder;

TEST(Threads, EveryCountWritesTheOneThreadFile) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 301, 203, 41);
    tooltest::WriteBytes(folder / "in.bmp", vivi::tool::EncodeBmp(*image));
    const std::string input = folder / "in.bmp";
    const auto run = [&](std::vector<std::string> arguments, const std::string& output) {
        arguments.push_back(input);
        arguments.push_back(folder / output);
        const auto result = RunTool(arguments, folder);
        EXPECT_EQ(result.status, 0) << result.errors;
        return ReadBytes(folder / output);
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"rotate", "30", "--smooth"},
          {"rescale", "700x470"},
          {"invert"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> one = {"--threads", "1"};
        one.insert(one.end(), command.begin(), command.end());
        const auto expected = run(one, "one.bmp");
        std::vector<std::string> many = {"--threads", "7"};
        many.insert(many.end(), command.begin(), command.end());
        EXPECT_EQ(run(many, "seven.bmp"), expected);
        EXPECT_EQ(run(command, "default.bmp"), expected);  // every core
        std::vector<std::string> after = command;
        after.insert(after.end(), {"--threads", "3"});
        EXPECT_EQ(run(after, "after.bmp"), expected);
    }
}

TEST(Threads, CountsOutOfRangeAndInsideABatchAreUsageErrors) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(5, 20, 10, 3);
    tooltest::WriteBytes(folder / "in.bmp", vivi::tool::EncodeBmp(*image));
    const std::string input = folder / "in.bmp";
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {"--threads", "0", "invert", input, folder / "a.bmp"},
        {"--threads", "x", "invert", input, folder / "a.bmp"},
        {"batch", "invert --threads 2", folder / "out", input},
    };
    // clang-format on
    for (const auto& arguments : cases) {
        const auto result = RunTool(arguments, folder);
        EXPECT_EQ(result.status, 2) << arguments[1] << ": " << result.errors;
    }
    // Given to the batch, it is the batch's and every file is written.
    const auto result =
        RunTool({"batch", "--threads", "2", "invert", folder / "out", input}, folder);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(ReadBytes(folder / "out/in.bmp").empty(), false);
}

}  // namespace

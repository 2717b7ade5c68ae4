// `vivi invert`, `and`, `or`, `xor` and `combine` as a process: options reach the exports as
// given, and what the tool writes is exactly what the library call makes.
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

// The command words, quiet, with the file names (*.png) inside the folder and out.png last.
std::vector<std::string> CommandLine(const ScratchFolder& folder,
                                     const std::vector<std::string>& words) {
    std::vector<std::string> line{words.front(), "-q"};
    for (size_t i = 1; i < words.size(); ++i) {
        line.push_back(words[i].find(".png") != std::string::npos ? folder / words[i] : words[i]);
    }
    line.push_back(folder / "out.png");
    return line;
}

// Each case runs the tool on the files a.png (gray 9 x 6), b.png (gray 5 x 4) and mask.png
// (gray 9 x 6), and compares out.png with the library applied to a copy of `target`.
TEST(PixelCommands, EachWritesWhatItsExportMakes) {
    ScratchFolder folder;
    auto a = testsupport::MakeImage(ruda::kGray8, 9, 6, 1);
    auto b = testsupport::MakeImage(ruda::kGray8, 5, 4, 2);
    auto mask = testsupport::MakeImage(ruda::kGray8, 9, 6, 3);
    vivi::tool::SaveImage(*a, folder / "a.png", std::nullopt, {});
    vivi::tool::SaveImage(*b, folder / "b.png", std::nullopt, {});
    vivi::tool::SaveImage(*mask, folder / "mask.png", std::nullopt, {});
    struct Case {
        std::vector<std::string> arguments;  // file names relative to the folder
        PRuda* target;                       // copied, then changed by `expected`
        std::function<int32_t(PRuda*)> expected;
    };
    const Case cases[] = {
        {{"invert", "a.png"}, a.get(), [](PRuda* t) { return Invert(t, 0, nullptr, 0, 0); }},
        {{"invert", "--pixels", "a.png"},
         a.get(),
         [](PRuda* t) { return Invert(t, 1, nullptr, 0, 0); }},
        {{"and", "a.png", "b.png"},
         a.get(),
         [&](PRuda* t) { return Composite(t, b.get(), 0, nullptr, 0, 0); }},
        {{"or", "b.png", "a.png"},
         b.get(),
         [&](PRuda* t) { return Composite(t, a.get(), 1, nullptr, 0, 0); }},
        {{"xor", "a.png", "b.png"},
         a.get(),
         [&](PRuda* t) { return Composite(t, b.get(), 2, nullptr, 0, 0); }},
        {{"combine", "b.png", "a.png"},
         a.get(),
         [&](PRuda* t) {
             return CombineImage(b.get(), nullptr, t, nullptr, nullptr, nullptr, 0, 0);
         }},
        {{"combine", "--at", "-1,3", "--rect", "1,1,4,3", "b.png", "a.png"},
         a.get(),
         [&](PRuda* t) {
             const POINT at{-1, 3};
             const RECT rect{1, 1, 4, 3};
             return CombineImage(b.get(), nullptr, t, &at, &rect, nullptr, 0, 0);
         }},
        {{"combine", "--mask", "mask.png", "--at", "4,2", "b.png", "a.png"},
         a.get(),
         [&](PRuda* t) {
             const POINT at{4, 2};
             return CombineImage(b.get(), mask.get(), t, &at, nullptr, nullptr, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(CommandLine(folder, c.arguments), folder);
        ASSERT_EQ(result.status, 0) << c.arguments.front() << ": " << result.errors;

        PRuda expected;
        ASSERT_EQ(expected.GenerateImage(c.target, 15, 0, 0), 1);
        ASSERT_EQ(c.expected(&expected), 1);
        const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
        EXPECT_TRUE(testsupport::SamePixels(expected, *written.image)) << c.arguments.front();
    }
}

// A placement that lands nothing (an empty rectangle, a point past the destination, a rectangle
// outside the source) says so in one line and writes the destination unchanged; one that
// lands something says nothing.
TEST(PixelCommands, CombineSaysWhenNothingWasPlaced) {
    ScratchFolder folder;
    auto source = testsupport::MakeImage(ruda::kGray8, 9, 6, 1);
    auto destination = testsupport::MakeImage(ruda::kGray8, 7, 5, 2);
    vivi::tool::SaveImage(*source, folder / "s.png", std::nullopt, {});
    vivi::tool::SaveImage(*destination, folder / "d.png", std::nullopt, {});
    struct Case {
        std::vector<std::string> options;
        bool nothing;
    };
    // clang-format off
    const Case cases[] = {
        {{"--rect", "3,3,3,5"},   true},   // no width
        {{"--rect", "4,2,1,5"},   true},   // right before left
        {{"--at", "7,0"},         true},   // at the destination's right edge
        {{"--at", "0,5"},         true},   // at its bottom edge
        {{"--at", "-9,0"},        true},   // all of the source left of the destination
        {{"--rect", "20,0,30,6"}, true},   // outside the source
        {{"--rect", "-5,-5,1,1"}, true},   // clipped to the source, it moves past the bottom
        {{"--at", "-8,0"},        false},  // one column lands
        {{"--rect", "-2,-2,1,1"}, false},  // one pixel of the source, moved to (2, 2)
    };
    // clang-format on
    for (const bool masked : {false, true}) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments{"combine", "-q"};
            if (masked) arguments.insert(arguments.end(), {"--mask", folder / "s.png"});
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.insert(arguments.end(),
                             {folder / "s.png", folder / "d.png", folder / "out.png"});
            const auto result = RunTool(arguments, folder);
            const std::string what = c.options[0] + " " + c.options[1];
            ASSERT_EQ(result.status, 0) << what << ": " << result.errors;
            const bool said = result.errors.find("nothing was placed") != std::string::npos;
            EXPECT_EQ(said, c.nothing)
                << what << (masked ? " with a mask: " : ": ") << result.errors;
            if (c.nothing) {
                const vivi::tool::Loaded written = vivi::tool::LoadImage(folder / "out.png");
                EXPECT_TRUE(testsupport::SamePixels(*destination, *written.image)) << what;
            }
        }
    }
}

TEST(PixelCommands, RefuseWhatTheyCannotCombine) {
    ScratchFolder folder;
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kGray8, 4, 4, 1), folder / "gray.png",
                          std::nullopt, {});
    vivi::tool::SaveImage(*testsupport::MakeImage(ruda::kBgr24, 4, 4, 2), folder / "colour.png",
                          std::nullopt, {});
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"and", "gray.png", "colour.png"}, 1},  // bit counts differ
        {{"combine", "colour.png", "gray.png"}, 1},
        {{"combine", "--at", "1;2", "gray.png", "gray.png"}, 2},
        {{"combine", "--rect", "0,0,2", "gray.png", "gray.png"}, 2},
        {{"combine", "--at", "0,4294967296", "gray.png", "gray.png"}, 2},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(CommandLine(folder, c.arguments), folder);
        EXPECT_EQ(result.status, c.status) << c.arguments.back() << ": " << result.errors;
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"colour.png", "gray.png"}));
}

}  // namespace

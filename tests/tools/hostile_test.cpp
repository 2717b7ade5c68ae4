// The tool on hostile and huge inputs, driven as a process and measured from outside: a few
// bytes that declare a huge image are refused (or decoded) without a huge peak, destinations are
// checked against the size limit before an operation runs, saving streams (the peak is source +
// destination + a few rows), and a failed or interrupted write leaves no file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "lib/formats.h"
#include "support/images.h"
#include "tool_test_support.h"

// A sanitizer build gives every process shadow memory and quarantined blocks: its peaks say
// nothing about the tool's own, so the bounds are checked only in plain builds.
#if defined(__SANITIZE_ADDRESS__)
#define VIVI_TEST_PEAKS_MEAN_NOTHING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define VIVI_TEST_PEAKS_MEAN_NOTHING 1
#endif
#endif

namespace {

#ifdef VIVI_TEST_PEAKS_MEAN_NOTHING
constexpr bool kPeaksMeasured = false;
#else
constexpr bool kPeaksMeasured = true;
#endif

using tooltest::Contains;
using tooltest::Put16;
using tooltest::Put32;
using tooltest::RunTool;
using tooltest::ScratchFolder;
using tooltest::ToolRun;
using tooltest::WriteBytes;

// An RLE4 BMP of width x height whose data only draws a short run on the bottom row and ends:
// a hundred-odd bytes for an image of up to a gigabyte.
std::vector<uint8_t> TinyRle4(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file(14 + 40 + 16 * 4, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 10, static_cast<uint32_t>(file.size()));
    Put32(file, 14, 40);
    Put32(file, 18, width);
    Put32(file, 22, height);
    Put16(file, 26, 1);
    Put16(file, 28, 4);
    Put32(file, 30, 2);  // RLE4
    Put32(file, 46, 16);
    for (uint8_t b : {8, 0x12, 0, 1})  // eight pixels 1 2 1 2 ..., end of bitmap
        file.push_back(b);
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

// A PNG that declares width x height RGBA and holds one small IDAT: the 74-byte kind of file
// that once had libpng size its row buffers before the tool looked at the size.
std::vector<uint8_t> HugeDeclaredPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = 6;
    tooltest::AppendPngChunk(png, "IHDR", header);
    tooltest::AppendPngChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    tooltest::AppendPngChunk(png, "IEND", {});
    return png;
}

constexpr long kMiB = 1024;  // ru_maxrss counts KiB

// Files that declare huge images in a few bytes: the answer and the peak memory of the process.
TEST(HostileFiles, HugeDeclaredImagesCostLittleMemory) {
    ScratchFolder folder;
    WriteBytes(folder / "wide.png", HugeDeclaredPng(2147483647u, 1));
    // 939524133 x 2 at 4 bits: 0.94 GB of rows, just under the 1 GiB limit, so it decodes.
    WriteBytes(folder / "long.bmp", TinyRle4(939524133u, 2));
    // 46000 x 46000 at 4 bits: 1.06 GB, accepted, but any turn of it is far past the limit.
    WriteBytes(folder / "square.bmp", TinyRle4(46000, 46000));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;  // part of standard error ("" for none)
        long peakMiB;         // bound on the process's peak
    };
    const Case cases[] = {
        {{"info", folder / "wide.png"}, 1, "more than the limit", 32},
        {{"info", folder / "long.bmp"}, 0, "", 64},
        {{"rotate", "30", folder / "square.bmp", folder / "out.bmp"}, 1, "--limit", 64},
        {{"rotate", "90", folder / "long.bmp", folder / "out.bmp"}, 1, "more than the limit", 64},
        {{"convert", "--type", "1", folder / "square.bmp", folder / "out.bmp"},
         1,
         "VIVI_LIMIT",
         64},
        {{"rescale", "50000x50000", folder / "square.bmp", folder / "out.bmp"},
         1,
         "more than the limit",
         64},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.arguments, folder);
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_TRUE(Contains(result.errors, c.message)) << result.errors;
        if (kPeaksMeasured) {
            EXPECT_LE(result.peakKiB, c.peakMiB * kMiB);
        }
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"long.bmp", "square.bmp", "wide.png"}));
}

// The limit is the user's to move, on the command line or in the environment, for decoders and
// destinations alike; a bad value is a usage error.
TEST(HostileFiles, LimitCanBeRaisedOrLowered) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 300, 200, 5);  // 180000 bytes of rows
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    const std::string in = folder / "in.bmp", out = folder / "out.bmp";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
    };
    const Case cases[] = {
        {{"invert", "--limit", "100k", in, out}, {}, 1},                 // the decoder refuses
        {{"invert", "--limit", "200k", in, out}, {}, 0},                 //
        {{"invert", in, out}, {"VIVI_LIMIT=100k"}, 1},                   //
        {{"invert", "--limit", "1M", in, out}, {"VIVI_LIMIT=100k"}, 0},  // the option wins
        {{"rotate", "30", "--limit", "200k", in, out}, {}, 1},  // the destination is larger
        {{"rotate", "30", "--limit", "400k", in, out}, {}, 0},
        {{"rescale", "600x400", "--limit", "500k", in, out}, {}, 1},
        {{"invert", "--limit", "0", in, out}, {}, 2},
        {{"invert", "--limit", "12q", in, out}, {}, 2},
        {{"invert", in, out}, {"VIVI_LIMIT=lots"}, 2},
    };
    for (const Case& c : cases) {
        ToolRun run;
        run.arguments = c.arguments;
        run.environment = c.environment;
        const auto result = RunTool(run, folder);
        std::string line;
        for (const auto& a : c.arguments)
            line += " " + a;
        EXPECT_EQ(result.status, c.status) << line << "\n" << result.errors;
        if (c.status == 1) {
            EXPECT_TRUE(Contains(result.errors, "--limit")) << result.errors;
        }
    }
}

// Saving streams: a turn's peak is the source and the destination and a little more, not a
// second copy of the encoded file on top.
TEST(HostileFiles, SavingStreamsRowByRow) {
    ScratchFolder folder;
    constexpr int kWidth = 4000, kHeight = 3000;
    auto image = testsupport::MakeImage(1, kWidth, kHeight, 21);
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    image.reset();
    // rotate 30: about 4966 x 4600 pixels of 3 bytes.
    const long source = kWidth * 3L * kHeight / 1024, destination = 4966L * 3 * 4600 / 1024;
    for (const char* output : {"out.bmp", "out.png", "out.jpg"}) {
        const auto result =
            RunTool({"rotate", "-q", "30", folder / "in.bmp", folder / output}, folder);
        ASSERT_EQ(result.status, 0) << result.errors;
        if (kPeaksMeasured) {
            EXPECT_LE(result.peakKiB, source + destination + 24 * kMiB) << output;
        }
    }
}

// A write that fails (here: past the file-size limit, which used to kill the tool with SIGXFSZ)
// is a message and exit 1, and no temporary file stays behind; an existing output is untouched.
TEST(SafeWrites, FileSizeLimitIsAnErrorAndLeavesNothing) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 200, 200, 3);
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    WriteBytes(folder / "old.bmp", {1, 2, 3});
    for (const char* output : {"new.bmp", "old.bmp", "new.png"}) {
        ToolRun run;
        run.arguments = {"invert", "-q", folder / "in.bmp", folder / output};
        run.fileSizeLimit = 4096;
        const auto result = RunTool(run, folder);
        EXPECT_EQ(result.status, 1) << output << ": " << result.errors;
        EXPECT_TRUE(Contains(result.errors, "cannot write")) << result.errors;
        EXPECT_TRUE(Contains(result.errors, output)) << result.errors;
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.bmp", "old.bmp"}));
    EXPECT_EQ(tooltest::ReadBytes(folder / "old.bmp"), (std::vector<uint8_t>{1, 2, 3}));
}

// SIGTERM and SIGHUP while the output is being written end the process by that signal and
// remove the temporary file; Ctrl-C then is a cancel (status 130), which removes it too.
TEST(SafeWrites, SignalsWhileWritingRemoveTheTemporaryFile) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(5, 64, 64, 3);
    vivi::tool::SaveImage(*image, folder / "in.png", std::nullopt, {});
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGINT, 130}};
    for (const auto& c : cases) {
        ToolRun run;
        run.arguments = {"invert", "-q", folder / "in.png", folder / "out.png"};
        run.environment = {"VIVI_TEST_RAISE_WHILE_WRITING=" + std::to_string(c.signal)};
        const auto result = RunTool(run, folder);
        EXPECT_EQ(result.status, c.status) << c.signal << ": " << result.errors;
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"}) << c.signal;
    }
}

}  // namespace

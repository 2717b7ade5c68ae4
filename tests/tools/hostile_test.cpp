// The tool on hostile and huge inputs, driven as a process and measured from outside: a few
// bytes that declare a huge image (or a huge chunk) are refused (or decoded) without a huge
// peak, files are read as decoding goes (a huge file of zeros is refused at once, an endless
// stream is no burden to `info`), decoders' own buffers count against the limit, destinations
// are checked against the size limit before an operation runs, saving streams (the peak is
// source + destination + a few rows), and a failed or interrupted write leaves no file behind,
// nor do earlier runs' leftovers survive the next write.
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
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
// second copy of the encoded file on top. Four threads: the PNG writer holds a few strips and a
// zlib stream a thread beside the image.
TEST(HostileFiles, SavingStreamsRowByRow) {
    ScratchFolder folder;
    constexpr int kWidth = 4000, kHeight = 3000;
    auto image = testsupport::MakeImage(1, kWidth, kHeight, 21);
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    image.reset();
    // rotate 30: about 4966 x 4600 pixels of 3 bytes.
    const long source = kWidth * 3L * kHeight / 1024, destination = 4966L * 3 * 4600 / 1024;
    for (const char* output : {"out.bmp", "out.png", "out.jpg"}) {
        const auto result = RunTool(
            {"rotate", "-q", "--threads", "4", "30", folder / "in.bmp", folder / output}, folder);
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

// A PNG of a 1 x 1 gray picture followed by a chunk of `type` whose length field says
// 0x7FFFFFFF and a few bytes of it: libpng must not allocate what the field says.
std::vector<uint8_t> ChunkBomb(const char* type) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    tooltest::AppendPngChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    for (uint8_t b : {0x7F, 0xFF, 0xFF, 0xFF})
        png.push_back(b);
    png.insert(png.end(), type, type + 4);
    for (int i = 0; i < 12; ++i)
        png.push_back(static_cast<uint8_t>('a' + i));
    return png;
}

TEST(HostileFiles, ChunksLongerThanTheFileAreNotAllocated) {
    ScratchFolder folder;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP"}) {
        WriteBytes(folder / "bomb.png", ChunkBomb(type));
        for (const char* command : {"info", "invert"}) {
            std::vector<std::string> arguments = {command, folder / "bomb.png"};
            if (std::string(command) == "invert") arguments.push_back(folder / "out.png");
            const auto result = RunTool(arguments, folder);
            SCOPED_TRACE(std::string(type) + " " + command);
            EXPECT_EQ(result.status, 1) << result.errors;
            if (kPeaksMeasured) {
                EXPECT_LE(result.peakKiB, 32 * kMiB);
            }
        }
    }
}

// A 3 GB file of zeros (sparse: it costs no disk) is refused from its first bytes.
TEST(HostileFiles, HugeFileOfZerosIsRefusedAtOnce) {
    ScratchFolder folder;
    for (const char* name : {"zeros.png", "zeros.bmp", "zeros"}) {
        const std::string path = folder / name;
        { std::ofstream(path).put('\0'); }
        ASSERT_EQ(truncate(path.c_str(), 3000000000LL), 0);
        const auto result = RunTool({"invert", path, folder / "out.png"}, folder);
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_TRUE(Contains(result.errors, "not a")) << result.errors;
        if (kPeaksMeasured) {
            EXPECT_LE(result.peakKiB, 32 * kMiB) << name;
        }
        std::remove(path.c_str());
    }
}

// Standard input that never ends: `info -` reads the headers and stops; a JPEG that never comes
// to its first scan is refused after a bounded number of bytes. The writer stops on its own
// after 256 MiB, so a fault cannot hang the test.
TEST(HostileFiles, EndlessStandardInputIsBounded) {
    std::signal(SIGPIPE, SIG_IGN);
    ScratchFolder folder;
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    tooltest::AppendPngChunk(png, "IHDR", {0, 0, 0x10, 0, 0, 0, 0x10, 0, 8, 0, 0, 0, 0});
    for (uint8_t b :
         std::initializer_list<uint8_t>{0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 0x78, 0x9C})
        png.push_back(b);
    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i'};
    struct Case {
        const std::vector<uint8_t>* head;
        int status;
        const char* message;
    };
    const Case cases[] = {{&png, 0, "4096 x 4096"}, {&jpeg, 1, "no image data"}};
    for (const Case& c : cases) {
        const std::string fifo = folder / "stream";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            FILE* out = std::fopen(fifo.c_str(), "wb");
            if (!out) return;
            std::fwrite(c.head->data(), 1, c.head->size(), out);
            std::vector<char> zeros(1 << 16, 0);
            for (int i = 0; i < 4096; ++i) {
                if (std::fwrite(zeros.data(), 1, zeros.size(), out) != zeros.size()) break;
            }
            std::fclose(out);
        });
        ToolRun run;
        run.arguments = {"info", "-"};
        run.stdinPath = fifo;
        const auto result = RunTool(run, folder);
        writer.join();
        std::remove(fifo.c_str());
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_TRUE(Contains(result.output + result.errors, c.message))
            << result.output << result.errors;
        if (kPeaksMeasured) {
            EXPECT_LE(result.peakKiB, 32 * kMiB);
        }
    }
}

// An interlaced 1- or 2-bit PNG holds its rows packed as the file has them while the passes
// fill them in: the peak is about the image and those rows, not a byte a pixel.
void WriteInterlacedPng(const std::string& path, int side, int depth) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(side) * depth / 8);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 37);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < side; ++y)
            png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(HostileFiles, InterlacedLowDepthPngPeaksNearTheImage) {
    ScratchFolder folder;
    struct Case {
        int depth;
        long imageMiB, heldMiB;  // the image in the store; the packed rows held
    };
    const Case cases[] = {{1, 8, 8}, {2, 64, 16}};
    for (const Case& c : cases) {
        WriteInterlacedPng(folder / "in.png", 8192, c.depth);
        const auto result =
            RunTool({"invert", "-q", folder / "in.png", folder / "out.bmp"}, folder);
        EXPECT_EQ(result.status, 0) << result.errors;
        // At a byte a pixel the rows alone were 64 MiB.
        if (kPeaksMeasured) {
            EXPECT_LE(result.peakKiB, (c.imageMiB + c.heldMiB + 24) * kMiB) << c.depth;
        }
    }
}

// A JPEG written with a scan script: progressive with `scans` scans (DC in successive
// approximation, then each AC coefficient alone, refined bit by bit), or baseline.
std::vector<uint8_t> ScriptedJpeg(int width, int height, bool progressive, int* scans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    std::vector<jpeg_scan_info> script;
    if (progressive) {
        const auto add = [&](int ss, int se, int ah, int al) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = 1;
            scan.component_index[0] = 0;
            scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
            script.push_back(scan);
        };
        add(0, 0, 0, 9);
        for (int al = 8; al >= 0; --al)
            add(0, 0, al + 1, al);
        for (int k = 1; k < 64; ++k) {
            add(k, k, 0, 9);
            for (int al = 8; al >= 0; --al)
                add(k, k, al + 1, al);
        }
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    *scans = progressive ? static_cast<int>(script.size()) : 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + info.next_scanline * 3) & 0xFF);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A progressive JPEG keeps all its coefficients until the last scan (128 bytes a block, twice
// the gray image here): they count against --limit beside the image. And a file of hundreds
// of scans is refused with a message.
TEST(HostileFiles, ProgressiveJpegBuffersAndScansAreLimited) {
    ScratchFolder folder;
    int scans = 0;
    WriteBytes(folder / "base.jpg", ScriptedJpeg(2048, 2048, false, &scans));
    const std::vector<uint8_t> many = ScriptedJpeg(2048, 2048, true, &scans);
    ASSERT_GT(scans, 600);
    WriteBytes(folder / "many.jpg", many);
    // The same picture in the usual ten scans, by libjpeg's own script.
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = info.image_height = 2048;
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_simple_progression(&info);
        jpeg_start_compress(&info, TRUE);
        std::vector<uint8_t> row(2048, 128);
        while (info.next_scanline < info.image_height) {
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        WriteBytes(folder / "progressive.jpg", std::vector<uint8_t>(buffer, buffer + size));
        std::free(buffer);
    }
    struct Case {
        const char* file;
        const char* limit;
        int status;
        const char* message;
    };
    // The image is 4 MiB; its coefficients 8 MiB more.
    const Case cases[] = {
        {"base.jpg", "6M", 0, ""},
        {"progressive.jpg", "6M", 1, "progressive coefficients"},
        {"progressive.jpg", "16M", 0, ""},
        {"many.jpg", "64M", 1, "scans"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(
            {"invert", "-q", "--limit", c.limit, folder / c.file, folder / "out.png"}, folder);
        SCOPED_TRACE(std::string(c.file) + " --limit " + c.limit);
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_TRUE(Contains(result.errors, c.message)) << result.errors;
    }
}

// A BMP is read a row at a time: converting one peaks at the image and a little more, not the
// file held beside it; and `info` decodes no pixels at all.
TEST(HostileFiles, BmpIsNotHeldWholeBesideItsImage) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 4000, 3000, 7);  // 36 MB of rows
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    image.reset();
    const auto result = RunTool({"invert", "-q", folder / "in.bmp", folder / "out.bmp"}, folder);
    EXPECT_EQ(result.status, 0) << result.errors;
    if (kPeaksMeasured) {
        EXPECT_LE(result.peakKiB, (35 + 24) * kMiB);
    }
    // `info` reads the headers it prints, not the pixels.
    const auto info = RunTool({"info", folder / "in.bmp"}, folder);
    EXPECT_EQ(info.status, 0) << info.errors;
    EXPECT_TRUE(Contains(info.output, "4000 x 3000 pixels")) << info.output;
    if (kPeaksMeasured) {
        EXPECT_LE(info.peakKiB, 32 * kMiB);  // the pixels alone are 34 MiB
    }
}

// Temporaries a killed run left behind (".NAME.vivi-XXXXXX", unlocked) are removed by the next
// write of the same output; those of other outputs, and other files, stay.
TEST(SafeWrites, StaleTemporariesOfTheOutputAreRemoved) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 16, 16, 3);
    vivi::tool::SaveImage(*image, folder / "in.bmp", std::nullopt, {});
    for (const char* name : {".out.png.vivi-Ab12Cd", ".out.png.vivi-zzzzzz",
                             ".other.png.vivi-Ab12Cd", ".out.png.vivi-toolong"}) {
        WriteBytes(folder / name, {1, 2, 3});
    }
    const auto result = RunTool({"invert", "-q", folder / "in.bmp", folder / "out.png"}, folder);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(folder.Entries(),
              (std::vector<std::string>{".other.png.vivi-Ab12Cd", ".out.png.vivi-toolong", "in.bmp",
                                        "out.png"}));
}

// SIGTERM during a batch of a hundred files at -j 100 removes every temporary being written.
TEST(SafeWrites, SignalDuringAWideBatchLeavesNoTemporary) {
    ScratchFolder folder;
    auto image = testsupport::MakeImage(1, 300, 300, 3);
    std::vector<std::string> arguments = {"batch", "-q", "-j", "100", "invert", folder / "out"};
    for (int i = 0; i < 100; ++i) {
        const std::string name = folder / ("in" + std::to_string(i) + ".png");
        vivi::tool::SaveImage(*image, name, std::nullopt, {});
        arguments.push_back(name);
    }
    ToolRun run;
    run.arguments = arguments;
    run.environment = {"VIVI_TEST_RAISE_WHILE_WRITING=" + std::to_string(SIGTERM)};
    const auto result = RunTool(run, folder);
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.errors;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        EXPECT_EQ(entry.path().filename().string().find(".vivi-"), std::string::npos)
            << entry.path();
    }
}

}  // namespace

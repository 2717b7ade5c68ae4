// TIFF through libtiff: files that Pillow and libtiff's tiffcp write (bilevel uncompressed,
// PackBits, CCITT G3 and G4; palette; gray 8 and 16; RGB 8 with LZW, Deflate and JPEG, RGBA;
// strips and tiles; several pages) read as Pillow reads them; files this library writes read by
// Pillow as they were meant (G4 for bilevel and LZW for the rest by default, or the compression
// asked for); pages picked by --page or FILE[N], and listed by `vivi info`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/io_test_support.h"
#include "support/images.h"

namespace {

using iotest::ScratchFolder;

// Asks the library's own format list at run time, so one source serves builds with and without
// libtiff; each test in this file calls it first and skips instead of failing.
bool HaveTiff() {
    for (const ruda::io::FormatInfo& info : ruda::io::Formats()) {
        if (info.format == ruda::io::Format::kTiff) return true;
    }
    return false;
}

// The shell's `command -v` exits with 0 only when the program is found, and both its output
// streams are thrown away. Without tiffcp just the tiled and YCbCr files drop out; the Pillow
// files are still tested.
bool HaveTiffcp() {
    return std::system("command -v tiffcp >/dev/null 2>&1") == 0;
}

// Dumps what Pillow reads from each named file: NAME.rgba (RGBA bytes) and, for 16-bit gray,
// NAME.raw16 (little-endian samples), and NAME.txt (Pillow's compression name).
const char* const kDump =
    "import sys\n"
    "from PIL import Image\n"
    "for name in sys.argv[1:]:\n"
    "    im = Image.open(name + '.tif')\n"
    "    im.seek(0)\n"
    "    open(name + '.txt', 'w').write(str(im.info.get('compression')))\n"
    "    if im.mode == 'I;16':\n"
    "        open(name + '.raw16', 'wb').write(im.tobytes())\n"
    "        im = im.point(lambda v: v / 256).convert('L')\n"
    "    open(name + '.rgba', 'wb').write(im.convert('RGBA').tobytes())\n";

// Compares an image with the RGBA bytes Pillow read, within `tolerance` levels a channel.
void ExpectAsPillowReads(const PRuda& image, const std::vector<uint8_t>& rgba, int tolerance) {
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    // Has to come before the loops, which index `rgba` by the image's own size. The ASSERT leaves
    // only this helper: the calling test records the failure and carries on. The cast comes first
    // so that the product is worked out in size_t.
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    // Other types must match an alpha of 255, which is what Pillow's convert('RGBA') gives an
    // opaque image.
    const bool alpha = image.GetImageType() == ruda::kBgra32;
    // The worst difference is gathered over the whole image and checked once, so a bad image gives
    // one message and not one for each pixel.
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t bgr = image.GetPixelBGR(x, y);
            const uint8_t* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
            // GetPixelBGR has blue in the low byte and red in bits 16 to 23, while Pillow's bytes
            // run R, G, B, A. The channels are taken apart in Pillow's order: 0x112233 gives 0x11,
            // 0x22, 0x33.
            const int ours[4] = {
                static_cast<int>(bgr >> 16 & 0xFF), static_cast<int>(bgr >> 8 & 0xFF),
                static_cast<int>(bgr & 0xFF),
                alpha ? static_cast<int>(image.GetPixel(x, y, nullptr) >> 24) : 255};
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(ours[c] - p[c]);
                // The strict comparison keeps the first pixel, in row order, that shows the worst
                // difference.
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        }
    }
    EXPECT_LE(worst, tolerance) << "at " << worstX << "," << worstY;
}

// Python writes the files, a second Python run dumps what Pillow makes of them, and then the
// library loads the same files and is compared with the dumps. Pillow is thus the reference, not
// the formulas below.
TEST(Tiff, ReadsWhatPillowAndTiffcpWrite) {
    if (!HaveTiff()) GTEST_SKIP() << "built without libtiff";
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    // A width of 37 is 4 bytes and 5 bits of a bilevel row, so rows end inside a byte. The 16-bit
    // samples reach 36 * 1000 + 22 * 37 = 36814, above 32767, so a reader that took them as signed
    // would be caught.
    ASSERT_TRUE(iotest::RunPython(
        folder,
        "from PIL import Image\n"
        "w, h = 37, 23\n"
        "rgb = Image.new('RGB', (w, h))\n"
        "rgb.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256)\n"
        "             for y in range(h) for x in range(w)])\n"
        "bw = rgb.convert('L').point(lambda v: 255 if v > 100 else 0).convert('1')\n"
        "for c in ['raw', 'packbits', 'group3', 'group4']:\n"
        "    bw.save('bw-%s.tif' % c, compression=None if c == 'raw' else c)\n"
        "rgb.convert('P').save('pal8.tif', compression='tiff_lzw')\n"
        "rgb.convert('L').save('gray8.tif', compression='tiff_adobe_deflate', dpi=(150, 150))\n"
        "g16 = Image.new('I;16', (w, h))\n"
        "g16.putdata([x * 1000 + y * 37 for y in range(h) for x in range(w)])\n"
        "g16.save('gray16.tif')\n"
        "rgb.save('rgb-lzw.tif', compression='tiff_lzw')\n"
        "rgb.save('rgb-jpeg.tif', compression='jpeg', quality=95)\n"
        "rgba = rgb.copy()\n"
        "rgba.putalpha(Image.new('L', (w, h), 77))\n"
        "rgba.save('rgba.tif', compression='tiff_adobe_deflate')\n"));
    std::vector<std::string> names = {"bw-raw", "bw-packbits", "bw-group3", "bw-group4", "pal8",
                                      "gray8",  "gray16",      "rgb-lzw",   "rgb-jpeg",  "rgba"};
    // The names are added only when the files are made, since the dump opens every name it is
    // given.
    if (HaveTiffcp()) {
        const std::string dir = "cd '" + folder.path() + "' && ";
        // Tiles of 16 x 16 do not divide 37 x 23: it takes 3 across and 2 down, and those at the
        // right and bottom edges are only partly filled with picture.
        ASSERT_EQ(std::system((dir + "tiffcp -t -w 16 -l 16 rgb-lzw.tif tiled.tif").c_str()), 0);
        ASSERT_EQ(std::system((dir + "tiffcp -t -w 16 -l 16 bw-raw.tif bw-tiled.tif").c_str()), 0);
        // tiffcp stores JPEG data as YCbCr unless told to keep RGB, so the reader has to convert
        // the colours. With 16 rows a strip, the 23 rows make one full strip and a last one of 7.
        ASSERT_EQ(std::system((dir + "tiffcp -c jpeg:90 -r 16 rgb-lzw.tif ycbcr.tif").c_str()), 0);
        names.insert(names.end(), {"tiled", "bw-tiled", "ycbcr"});
    }
    std::string list;
    // Each name gets a space before it and no quotes, so a name added to the list must not contain
    // spaces.
    for (const std::string& name : names)
        list += " " + name;
    ASSERT_TRUE(iotest::RunPython(folder, kDump, list));
    // The store type that loading must report, and how many levels a channel may differ from
    // Pillow. Only the two JPEG files are given any room; the others must match exactly.
    struct Expect {
        const char* name;
        int type;
        int tolerance;
    };
    const Expect expected[] = {
        {"bw-raw", 0, 0},   {"bw-packbits", 0, 0}, {"bw-group3", 0, 0}, {"bw-group4", 0, 0},
        {"pal8", 3, 0},     {"gray8", 5, 0},       {"gray16", 9, 0},    {"rgb-lzw", 1, 0},
        {"rgb-jpeg", 1, 3}, {"rgba", 10, 0},       {"tiled", 1, 0},     {"bw-tiled", 0, 0},
        {"ycbcr", 1, 3},
    };
    for (const Expect& e : expected) {
        // Passes over the rows whose files tiffcp did not make; loading them would fail.
        if (std::find(names.begin(), names.end(), e.name) == names.end()) continue;
        SCOPED_TRACE(e.name);
        const ruda::io::Loaded loaded = iotest::MustLoad(folder / (std::string(e.name) + ".tif"));
        ASSERT_TRUE(loaded.image);
        EXPECT_EQ(loaded.format, ruda::io::Format::kTiff);
        EXPECT_EQ(loaded.type, e.type);
        ExpectAsPillowReads(*loaded.image,
                            iotest::ReadBytes(folder / (std::string(e.name) + ".rgba")),
                            e.tolerance);
        // The RGBA dump keeps 8 bits a sample, so an error in the low byte would pass the
        // comparison above.
        if (e.type == 9) {  // the 16-bit samples themselves
            const std::vector<uint8_t> raw = iotest::ReadBytes(folder / "gray16.raw16");
            std::vector<uint8_t> row(2 * 37);
            for (int y = 0; y < 23; ++y) {
                // Both ends of the range count: 0 to 36 is 37 samples, which fill the 74 bytes of
                // `row`.
                loaded.image->GetHorLine(0, 36, y, row.data());
                for (int x = 0; x < 37; ++x) {
                    const size_t at = 2 * (static_cast<size_t>(y) * 37 + x);
                    // The library's row has the high byte first, Pillow's dump the low byte. The
                    // sample at x = 1, y = 0 is 1000, or 0x03E8: 03 E8 in `row` and E8 03 in
                    // `raw`.
                    ASSERT_EQ(row[2 * x] << 8 | row[2 * x + 1], raw[at] | raw[at + 1] << 8)
                        << x << "," << y;
                }
            }
        }
    }
    // 150 / 0.0254 is 5905.5 dots a metre, rounded up.
    EXPECT_EQ(iotest::MustLoad(folder / "gray8.tif").dpmX, 5906);  // 150 dpi
}

// What this library writes, Pillow reads: the pixels, and the compression chosen.
TEST(Tiff, WritesWhatPillowReads) {
    if (!HaveTiff()) GTEST_SKIP() << "built without libtiff";
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    // `pillowSays` is the name Pillow gives the compression, which the dump writes to NAME.txt.
    struct Case {
        const char* name;
        int type;
        bool blackWhite;  // type 0 with a black-and-white palette (else the test's colours)
        ruda::io::Compression compression;
        const char* pillowSays;
    };
    using C = ruda::io::Compression;
    // The default depends on the palette as well as on the type: "bw" and "pal1" are both type 0,
    // but only the black-and-white one is expected as G4; the one in two other colours is expected
    // as LZW.
    const Case cases[] = {
        {"bw", 0, true, C::kDefault, "group4"},
        {"bw-g3", 0, true, C::kG3, "group3"},
        {"bw-none", 0, true, C::kNone, "raw"},
        {"pal1", 0, false, C::kDefault, "tiff_lzw"},
        {"pal4", 2, false, C::kDefault, "tiff_lzw"},
        {"pal8", 3, false, C::kPackBits, "packbits"},
        {"gray8", 5, false, C::kDeflate, "tiff_adobe_deflate"},
        {"gray16", 9, false, C::kDefault, "tiff_lzw"},
        {"rgb", 1, false, C::kDefault, "tiff_lzw"},
        {"rgb565", 6, false, C::kDefault, "tiff_lzw"},
        {"rgba", 10, false, C::kDefault, "tiff_lzw"},
    };
    std::string list;
    // The images are kept because they are compared only after one Python run has dumped all the
    // files. They stay in the order of `cases`, so one index serves both.
    std::vector<std::unique_ptr<PRuda>> images;
    for (const Case& c : cases) {
        images.push_back(testsupport::MakeImage(c.type, 29, 17, 11));
        if (c.type == 0) {  // black and white, or two colours
            // RGBQUAD lists blue, green, red and a reserved byte, so `two` is a red and a blue,
            // not two grays.
            const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
            const RGBQUAD two[2] = {{0, 0, 200, 0}, {200, 0, 0, 0}};
            images.back()->SetPaletteColours(c.blackWhite ? bw : two, 2);
        }
        ruda::io::SaveOptions options;
        options.compression = c.compression;
        // The options name no format; the .tif ending is the only hint given here.
        const ruda::io::Status status =
            ruda::io::Save(*images.back(), folder / (std::string(c.name) + ".tif"), options);
        ASSERT_TRUE(status.ok()) << status.message;
        list += std::string(" ") + c.name;
    }
    ASSERT_TRUE(iotest::RunPython(folder, kDump, list));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tooltest::ReadText(folder / (std::string(c.name) + ".txt")), c.pillowSays);
        // Pillow reads 16-bit gray as its samples, which the dump takes down to 8 bits by
        // truncation: compare the same way.
        const std::vector<uint8_t> rgba =
            iotest::ReadBytes(folder / (std::string(c.name) + ".rgba"));
        ExpectAsPillowReads(*images[i], rgba, c.type == 9 ? 1 : 0);
        // And this library reads its own file back to the same stored pixels.
        const ruda::io::Loaded back = iotest::MustLoad(folder / (std::string(c.name) + ".tif"));
        // Type 6 is left out: its pixels are checked through Pillow above, but it is not asked to
        // come back as the same type.
        if (c.type != 6) {
            EXPECT_EQ(back.type, c.type);
            std::string where;
            EXPECT_TRUE(iotest::SameColours(*back.image, *images[i], &where)) << where;
        }
    }
}

#ifdef VIVI_TOOL_PATH
TEST(Tiff, PagesArePickedAndListed) {
    if (!HaveTiff()) GTEST_SKIP() << "built without libtiff";
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    // The pages are 10, 15 and 20 pixels wide, so a width alone tells which page was taken.
    ASSERT_TRUE(iotest::RunPython(folder,
                                  "from PIL import Image\n"
                                  "pages = [Image.new('L', (10 + 5 * i, 8), 40 * i)\n"
                                  "         for i in range(3)]\n"
                                  "pages[0].save('multi.tif', save_all=True,\n"
                                  "              append_images=pages[1:])\n"));
    const std::string multi = folder / "multi.tif";
    const auto info = tooltest::RunTool({"info", multi}, folder);
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_TRUE(tooltest::Contains(info.output, "pages:       3")) << info.output;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        int width;
    };
    // Pages count from 0 in both forms, and the first is taken when none is named: --page 2 gives
    // the width 20 and [1] gives 15. Page 3 is one past the last, so the command must fail and say
    // how many pages there are.
    const Case cases[] = {
        {{"convert", multi, folder / "p0.png"}, 0, 10},
        {{"convert", "--page", "2", multi, folder / "p2.png"}, 0, 20},
        {{"convert", multi + "[1]", folder / "p1.png"}, 0, 15},
        {{"convert", "--page", "3", multi, folder / "p3.png"}, 1, 0},
    };
    for (const Case& c : cases) {
        const auto result = tooltest::RunTool(c.arguments, folder);
        ASSERT_EQ(result.status, c.status) << result.errors;
        if (c.status == 0) {
            // The output path is the last argument of every case.
            EXPECT_EQ(iotest::MustLoad(c.arguments.back()).width, c.width);
        } else {
            EXPECT_TRUE(tooltest::Contains(result.errors, "3 pages")) << result.errors;
        }
    }

    // batch --pages: a job a page, NAME-N from 1; a file of one page keeps its name
    const std::string single = folder / "single.png";
    // Converting without a page takes the first one, so this file is 10 pixels wide.
    ASSERT_EQ(tooltest::RunTool({"convert", multi, single}, folder).status, 0);
    const auto batch = tooltest::RunTool(
        {"batch", "--pages", "--ext", "png", "invert", folder / "out", multi, single}, folder);
    ASSERT_EQ(batch.status, 0) << batch.errors;
    // Output names count from 1 but the jobs are listed with pages from 0: multi-1.png comes from
    // multi.tif[0] and has width 5 + 5 * 1 = 10, and multi-3.png comes from [2] with width 20.
    // Inverting leaves the size alone, so the width still tells the page.
    for (int page = 1; page <= 3; ++page) {
        const std::string name = folder / ("out/multi-" + std::to_string(page) + ".png");
        EXPECT_EQ(iotest::MustLoad(name).width, 5 + 5 * page) << name;
        EXPECT_TRUE(tooltest::Contains(batch.output, multi + "[" + std::to_string(page - 1) + "]"))
            << batch.output;
    }
    EXPECT_EQ(iotest::MustLoad(folder / "out/single.png").width, 10);
    // A file of several pages must not also leave an output under its plain name.
    EXPECT_FALSE(std::filesystem::exists(folder / "out/multi.png"));
}
#endif

}  // namespace

// EXIF orientation: each of the eight values is applied on load (through the library's turns
// and mirrors) to give the picture Pillow's exif_transpose gives, and the tag then reads 1;
// without auto-orientation the stored pixels and the tag stay. Through the tool, the output is
// upright with orientation 1, or as stored with the tag kept under --no-auto-orient.
#include <gtest/gtest.h>

#include <string>

#include "io/io_test_support.h"

namespace {

using iotest::ScratchFolder;

// o1.png .. o8.png: one 5 x 3 picture of distinct colours stored under orientation N (an eXIf
// chunk), and eN.png: the upright picture as Pillow makes it, without EXIF.
bool WriteFixtures(const ScratchFolder& folder) {
    return iotest::RunPython(folder,
                             "from PIL import Image, ImageOps\n"
                             "im = Image.new('RGB', (5, 3))\n"
                             "im.putdata([(40 * x, 80 * y, 10 * x + 20 * y + 5)\n"
                             "            for y in range(3) for x in range(5)])\n"
                             "for o in range(1, 9):\n"
                             "    exif = Image.Exif()\n"
                             "    exif[0x0112] = o\n"
                             "    im.save('o%d.png' % o, exif=exif)\n"
                             "    upright = ImageOps.exif_transpose(Image.open('o%d.png' % o))\n"
                             "    upright.info.pop('exif', None)\n"
                             "    upright.save('e%d.png' % o)\n");
}

TEST(Orientation, AllEightValuesAsPillowTurnsThem) {
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    ASSERT_TRUE(WriteFixtures(folder));
    const ruda::io::Loaded stored = iotest::MustLoad(folder / "o1.png");
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const std::string file = folder / ("o" + std::to_string(o) + ".png");
        const ruda::io::Loaded upright = iotest::MustLoad(file);
        const ruda::io::Loaded expected =
            iotest::MustLoad(folder / ("e" + std::to_string(o) + ".png"));
        ASSERT_TRUE(upright.image && expected.image);
        std::string where;
        EXPECT_TRUE(iotest::SameColours(*upright.image, *expected.image, &where)) << where;
        EXPECT_EQ(upright.orientation, o);
        EXPECT_EQ(ruda::io::ExifOrientation(upright.metadata.exif), 1);
        EXPECT_EQ(upright.width, expected.image->GetImageWidth());

        ruda::io::LoadOptions asStored;
        asStored.autoOrient = false;
        const ruda::io::Loaded raw = iotest::MustLoad(file, asStored);
        EXPECT_TRUE(iotest::SameColours(*raw.image, *stored.image, &where)) << where;
        EXPECT_EQ(ruda::io::ExifOrientation(raw.metadata.exif), o);

        // The header-only facts are those of the upright picture.
        ruda::io::LoadOptions headers;
        headers.headerOnly = true;
        EXPECT_EQ(iotest::MustLoad(file, headers).width, expected.image->GetImageWidth());
    }
}

#ifdef VIVI_TOOL_PATH
TEST(Orientation, ToolWritesUprightWithOrientationOneUnlessAsked) {
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    ASSERT_TRUE(WriteFixtures(folder));
    const auto upright =
        tooltest::RunTool({"convert", folder / "o6.png", folder / "u.png"}, folder);
    ASSERT_EQ(upright.status, 0) << upright.errors;
    const ruda::io::Loaded u = iotest::MustLoad(folder / "u.png");
    std::string where;
    EXPECT_TRUE(iotest::SameColours(*u.image, *iotest::MustLoad(folder / "e6.png").image, &where))
        << where;
    EXPECT_EQ(u.orientation, 1);
    const auto kept = tooltest::RunTool(
        {"convert", "--no-auto-orient", folder / "o6.png", folder / "k.png"}, folder);
    ASSERT_EQ(kept.status, 0) << kept.errors;
    ruda::io::LoadOptions asStored;
    asStored.autoOrient = false;
    const ruda::io::Loaded k = iotest::MustLoad(folder / "k.png", asStored);
    EXPECT_EQ(k.orientation, 6);
    EXPECT_TRUE(iotest::SameColours(*k.image, *iotest::MustLoad(folder / "o1.png").image, &where))
        << where;
}
#endif

}  // namespace

// What a file carries besides its pixels: the ICC profile, EXIF and XMP go from input to output
// byte for byte, through the library in every format that holds them and through every command
// of the tool; --strip drops them; Pillow reads back what was written; `vivi info` lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io_test_support.h"
#include "support/images.h"

namespace {

using iotest::ScratchFolder;
using ruda::io::Format;
using ruda::io::Metadata;

// The sRGB profile as Pillow's littleCMS makes it (a real profile, which libpng checks), or a
// handmade one when Pillow is missing.
std::vector<uint8_t> Profile(const ScratchFolder& folder) {
    // HavePillow() is asked first, so the script runs only where the import works. RunPython
    // changes into the scratch folder before starting it, which is why the bare name srgb.icc is
    // found again under folder.
    if (iotest::HavePillow() &&
        iotest::RunPython(
            folder,
            "from PIL import ImageCms\n"
            "p = ImageCms.createProfile('sRGB')\n"
            "open('srgb.icc', 'wb').write(ImageCms.ImageCmsProfile(p).tobytes())\n")) {
        return iotest::ReadBytes(folder / "srgb.icc");
    }
    // Without Pillow, or when the script fails, the result is empty. The tests that use Carried()
    // look at m.icc.empty() and skip.
    return {};
}

// One block of each kind. Orientation 1 matters: loading turns the picture and resets the tag for
// other values, so only an upright block can be compared byte for byte after a round trip.
Metadata Carried(const ScratchFolder& folder) {
    Metadata m;
    m.icc = Profile(folder);
    m.exif = iotest::ExifBlock(1, "carried through");
    m.xmp = iotest::XmpPacket();
    return m;
}

// Encodes into memory. A failed save is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the caller then goes on with whatever bytes there are.
std::vector<uint8_t> Save(const PRuda& image, Format format, const Metadata& metadata,
                          bool strip = false) {
    ruda::io::SaveOptions options;
    options.format = format;
    options.metadata = metadata;
    options.strip = strip;
    std::vector<uint8_t> bytes;
    const ruda::io::Status status = ruda::io::SaveMemory(image, bytes, options);
    EXPECT_TRUE(status.ok()) << status.message;
    return bytes;
}

TEST(Metadata, RoundTripsByteForByteInEveryFormatThatHoldsIt) {
    ScratchFolder folder;
    const Metadata m = Carried(folder);
    // An empty profile would make the ICC comparisons below hold without anything having been
    // carried.
    if (m.icc.empty()) GTEST_SKIP() << "needs Pillow (python3-pil) for an ICC profile";
    struct Case {
        Format format;
        bool exif, xmp;  // BMP holds a profile only, TIFF a profile and XMP
    };
    std::vector<Case> cases = {
        {Format::kJpeg, true, true}, {Format::kPng, true, true}, {Format::kBmp, false, false}};
    // TIFF and WebP are tested only when Formats() lists them; with neither, the three cases above
    // remain.
    for (const ruda::io::FormatInfo& info : ruda::io::Formats()) {
        if (info.format == Format::kTiff) cases.push_back({Format::kTiff, false, true});
        if (info.format == Format::kWebp) cases.push_back({Format::kWebp, true, true});
    }
    auto image = testsupport::MakeImage(1, 9, 7, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(ruda::io::FormatName(c.format));
        const std::vector<uint8_t> bytes = Save(*image, c.format, m);
        const ruda::io::Loaded back = ruda::io::LoadMemory(bytes.data(), bytes.size());
        ASSERT_TRUE(back.status.ok()) << back.status.message;
        EXPECT_EQ(back.metadata.icc, m.icc);
        // A block the format cannot hold must be dropped quietly: Save() has already required an
        // ok status, and here the loaded block must be empty.
        EXPECT_EQ(back.metadata.exif, c.exif ? m.exif : std::vector<uint8_t>{});
        EXPECT_EQ(back.metadata.xmp, c.xmp ? m.xmp : std::vector<uint8_t>{});
        // The same metadata is handed over again, so an empty result can only come from the strip
        // option and not from missing input.
        const std::vector<uint8_t> stripped = Save(*image, c.format, m, true);
        const ruda::io::Loaded bare = ruda::io::LoadMemory(stripped.data(), stripped.size());
        ASSERT_TRUE(bare.status.ok()) << bare.status.message;
        EXPECT_TRUE(bare.metadata.empty());
        // Metadata is read from the headers alone too.
        ruda::io::LoadOptions headers;
        headers.headerOnly = true;
        const ruda::io::Loaded facts = ruda::io::LoadMemory(bytes.data(), bytes.size(), headers);
        ASSERT_TRUE(facts.status.ok()) << facts.status.message;
        // A header-only load leaves the image pointer null but still fills in the width and the
        // metadata.
        EXPECT_FALSE(facts.image);
        EXPECT_EQ(facts.metadata.icc, m.icc);
        EXPECT_EQ(facts.width, 9);
    }
}

// A profile larger than one JPEG marker segment (65519 bytes) is split over several APP2
// segments and joined again.
TEST(Metadata, LargeProfileSpansSeveralJpegSegments) {
    // Needs no Pillow: the bytes are a made-up pattern, not a real profile. 150000 bytes at no
    // more than 65519 a segment take at least three segments.
    Metadata m;
    m.icc.resize(150000);
    // i * 7 alone repeats every 256 bytes; adding i >> 11 shifts the pattern by one every 2048
    // bytes (byte 0 is 0, byte 2048 is 1), so segments lost or joined in the wrong order change
    // the result.
    for (size_t i = 0; i < m.icc.size(); ++i)
        m.icc[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    auto image = testsupport::MakeImage(5, 8, 8, 2);
    const std::vector<uint8_t> bytes = Save(*image, Format::kJpeg, m);
    const ruda::io::Loaded back = ruda::io::LoadMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(back.status.ok()) << back.status.message;
    EXPECT_EQ(back.metadata.icc, m.icc);
}

// Pillow finds the same bytes in the files written.
TEST(Metadata, PillowReadsWhatWasWritten) {
    ScratchFolder folder;
    const Metadata m = Carried(folder);
    if (m.icc.empty()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    auto image = testsupport::MakeImage(1, 6, 5, 9);
    for (const char* name : {"out.jpg", "out.png"}) {
        SCOPED_TRACE(name);
        ruda::io::SaveOptions options;
        options.metadata = m;
        ASSERT_TRUE(ruda::io::Save(*image, folder / name, options).ok());
        // Both passes write the same icc.bin and exif.bin, so a failed script must end the test
        // here, or the second pass could compare files left by the first.
        ASSERT_TRUE(iotest::RunPython(folder,
                                      "import sys\n"
                                      "from PIL import Image\n"
                                      "im = Image.open(sys.argv[1])\n"
                                      "open('icc.bin', 'wb').write(im.info['icc_profile'])\n"
                                      "open('exif.bin', 'wb').write(im.getexif().tobytes())\n",
                                      name));
        EXPECT_EQ(iotest::ReadBytes(folder / "icc.bin"), m.icc);
        // Pillow writes the EXIF it parsed again: the same orientation and description.
        EXPECT_EQ(ruda::io::ExifOrientation(iotest::ReadBytes(folder / "exif.bin")), 1);
    }
}

#ifdef VIVI_TOOL_PATH
// Every command that writes an image carries the first input's metadata; --strip drops it.
TEST(Metadata, EveryCommandCarriesItAndStripDropsIt) {
    ScratchFolder folder;
    const Metadata m = Carried(folder);
    if (m.icc.empty()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    auto image = testsupport::MakeImage(1, 24, 16, 3);
    auto gray = testsupport::MakeImage(5, 24, 16, 4);
    ruda::io::SaveOptions options;
    options.metadata = m;
    ASSERT_TRUE(ruda::io::Save(*image, folder / "in.jpg", options).ok());
    // Saved without metadata, like the mask, so whatever the outputs carry must have come from
    // in.jpg.
    ASSERT_TRUE(ruda::io::Save(*image, folder / "other.png", {}).ok());
    ASSERT_TRUE(ruda::io::Save(*gray, folder / "mask.png", {}).ok());
    const std::string in = folder / "in.jpg", other = folder / "other.png";
    // Each entry stops just before the output path, which the loop appends.
    const std::vector<std::vector<std::string>> commands = {
        {"convert", in},         {"invert", in},
        {"mirror", in},          {"rotate-left", in},
        {"rotate-right", in},    {"rotate-180", in},
        {"rotate", "30", in},    {"rotate-ss", "30", in},
        {"rescale", "12x8", in}, {"rescale-masked", "--mask", folder / "mask.png", "12x8", in},
        {"and", in, other},      {"or", in, other},
        {"xor", in, other},      {"combine", in, other},
    };
    for (const auto& command : commands) {
        // The input is a JPEG, so the blocks are carried both into another format and into the
        // same one: 14 commands, two outputs, with and without --strip, make 56 runs.
        for (const char* output : {"out.png", "out.jpg"}) {
            for (bool strip : {false, true}) {
                SCOPED_TRACE(command[0] + " " + output + (strip ? " --strip" : ""));
                std::vector<std::string> arguments = command;
                arguments.push_back(folder / output);
                // Options go right after the command name, the later insert in front: {"rotate",
                // "30", in} becomes rotate --strip -q 30 in.jpg out.png, with full paths.
                arguments.insert(arguments.begin() + 1, "-q");
                if (strip) arguments.insert(arguments.begin() + 1, "--strip");
                const auto result = tooltest::RunTool(arguments, folder);
                // Commands reuse the output names, so a failed run must stop here before an
                // earlier command's file is read as its result.
                ASSERT_EQ(result.status, 0) << result.errors;
                const ruda::io::Loaded back = iotest::MustLoad(folder / output);
                EXPECT_EQ(back.metadata.icc, strip ? std::vector<uint8_t>{} : m.icc);
                EXPECT_EQ(back.metadata.exif, strip ? std::vector<uint8_t>{} : m.exif);
                EXPECT_EQ(back.metadata.xmp, strip ? std::vector<uint8_t>{} : m.xmp);
            }
        }
    }
    const auto info = tooltest::RunTool({"info", in}, folder);
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_TRUE(
        tooltest::Contains(info.output, "icc:         " + std::to_string(m.icc.size()) + " bytes"))
        << info.output;
    // ExifBlock gives 38 bytes of header and directory, then the 15 characters of the description
    // and a zero: 54 bytes, orientation 1. The spaces after the label are part of the match.
    EXPECT_TRUE(tooltest::Contains(
        info.output, "exif:        " + std::to_string(m.exif.size()) + " bytes, orientation 1"))
        << info.output;
    EXPECT_TRUE(tooltest::Contains(info.output, "xmp:         " + std::to_string(m.xmp.size())))
        << info.output;
}
#endif

}  // namespace

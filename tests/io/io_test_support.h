// Helpers of the librudaio tests: Pillow scripts run by Debian's interpreter to write fixtures
// and read files back, images compared pixel by pixel, and metadata blocks to carry.
#ifndef VIVI_TESTS_IO_IO_TEST_SUPPORT_H
#define VIVI_TESTS_IO_IO_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ruda/io.h"
#include "tools/tool_test_support.h"

namespace iotest {

using tooltest::ReadBytes;
using tooltest::ScratchFolder;
using tooltest::WriteBytes;

constexpr const char* kPython = "/usr/bin/python3";

// Whether Pillow can be imported (the fixtures need it).
inline bool HavePillow() {
    static const int have =
        std::system((std::string(kPython) + " -c 'import PIL.Image' 2>/dev/null").c_str());
    return have == 0;
}

// Runs a Python script (given as text) in folder with the arguments; true when it exits 0.
inline bool RunPython(const ScratchFolder& folder, const std::string& script,
                      const std::string& arguments = "") {
    const std::string path = folder / "script.py";
    std::ofstream(path) << script;
    const std::string command =
        "cd '" + folder.path() + "' && " + kPython + " '" + path + "' " + arguments;
    return std::system(command.c_str()) == 0;
}

inline ruda::io::Loaded MustLoad(const std::string& path, ruda::io::LoadOptions options = {}) {
    ruda::io::Loaded loaded = ruda::io::Load(path, options);
    EXPECT_TRUE(loaded.status.ok()) << loaded.status.message;
    return loaded;
}

// Every pixel's colour the same (GetPixelBGR, alpha included).
inline bool SameColours(const PRuda& a, const PRuda& b, std::string* where = nullptr) {
    if (a.GetImageWidth() != b.GetImageWidth() || a.GetImageHeight() != b.GetImageHeight()) {
        if (where) *where = "sizes differ";
        return false;
    }
    for (int y = 0; y < a.GetImageHeight(); ++y) {
        for (int x = 0; x < a.GetImageWidth(); ++x) {
            if (a.GetPixelBGR(x, y) != b.GetPixelBGR(x, y)) {
                if (where) *where = "pixel " + std::to_string(x) + "," + std::to_string(y);
                return false;
            }
        }
    }
    return true;
}

// A little-endian EXIF block whose IFD0 holds the orientation and an image description.
inline std::vector<uint8_t> ExifBlock(int orientation, const std::string& description) {
    std::vector<uint8_t> e = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
    auto put16 = [&](unsigned v) { e.push_back(v & 0xFF), e.push_back(v >> 8 & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const uint32_t textAt = 8 + 2 + 2 * 12 + 4;
    put16(0x010E), put16(2), put32(static_cast<uint32_t>(description.size() + 1)), put32(textAt);
    put16(0x0112), put16(3), put32(1), put16(static_cast<unsigned>(orientation)), put16(0);
    put32(0);  // no next IFD
    e.insert(e.end(), description.begin(), description.end());
    e.push_back(0);
    return e;
}

inline std::vector<uint8_t> XmpPacket() {
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/test\"/></rdf:RDF>"
        "</x:xmpmeta><?xpacket end=\"w\"?>";
    return std::vector<uint8_t>(xmp.begin(), xmp.end());
}

}  // namespace iotest

#endif  // VIVI_TESTS_IO_IO_TEST_SUPPORT_H

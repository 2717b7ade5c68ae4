// Writes the seed corpora of the fuzz targets: OUT/<target>/<name> for every target.
//
//   make_fuzz_seeds OUT
//
// Operation targets get one record per export and image type (small odd sizes, both memory
// types that the operations address differently, a cancel, a mask, a rectangle), plus the
// argument shapes that fail (null, empty, aliased images). The file reader gets every type
// written by every writer that holds it, and a few hand-made BMP files with run-length
// encoding and a top-down layout, which the writers never produce.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lib/errors.h"
#include "lib/formats.h"

namespace fs = std::filesystem;
using fuzz::ImageShape;
using fuzz::OpCall;

namespace {

int written = 0;

void Write(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ++written;
}

std::vector<uint8_t> Pixels(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

ImageShape Shape(int type, int width, int height, int memType = 0) {
    ImageShape shape;
    shape.type = static_cast<uint8_t>(type);
    shape.width = static_cast<uint8_t>(width - 1);
    shape.height = static_cast<uint8_t>(height - 1);
    shape.memType = static_cast<uint8_t>(memType);
    return shape;
}

// Records for a family with `ops` exports; adjust(call, type) fills in what the export needs.
template <typename Adjust>
void OperationSeeds(const fs::path& folder, int ops, Adjust adjust) {
    int n = 0;
    for (int op = 0; op < ops; ++op) {
        for (int type = 0; type < 11; ++type) {
            OpCall call;
            call.op = static_cast<uint8_t>(op);
            call.first = Shape(type, 7 + type % 3, 5 + type % 4, type % 3);
            call.second = Shape(type, 6, 9);
            call.mask = Shape(5, 8, 6);
            call.cancelAt = type == 4 ? 2 : 0;
            call.start = type == 6 ? -50 : 0;
            call.end = type == 6 ? 7 : 100;
            adjust(call, type);
            Write(folder, "op" + std::to_string(op) + "-type" + std::to_string(type),
                  call.Encode(Pixels(512, static_cast<uint32_t>(++n))));
        }
        // Failing shapes: null and empty images, the destination the source, no callback.
        for (int failing = 0; failing < 4; ++failing) {
            OpCall call;
            call.op = static_cast<uint8_t>(op);
            call.first = Shape(1, 4, 3);
            call.second = Shape(1, 4, 3);
            call.mask = Shape(5, 4, 3);
            adjust(call, 1);
            if (failing == 0) call.first.state = 3;
            if (failing == 1) call.first.state = 2;
            if (failing == 2) call.flags |= fuzz::kAlias;
            if (failing == 3) call.flags |= fuzz::kNullCallback | fuzz::kMaskIsFirst;
            Write(folder, "op" + std::to_string(op) + "-fail" + std::to_string(failing),
                  call.Encode(Pixels(64, static_cast<uint32_t>(++n))));
        }
    }
}

void FileSeeds(const fs::path& folder) {
    using namespace vivi::tool;
    for (int type = 0; type < 11; ++type) {
        PRuda image;
        image.CreateImage(type, 5 + type, 3 + type % 3, 0, nullptr, 2835, 3780, 15, 0, 0);
        const auto bytes = Pixels(static_cast<size_t>(image.GetLineBytes()), 77u + type);
        for (int y = 0; y < image.GetImageHeight(); ++y)
            image.PutHorLine(y, bytes.data());
        for (Format format : {Format::kBmp, Format::kPng, Format::kJpeg}) {
            try {
                Write(folder, std::string(FormatName(format)) + "-type" + std::to_string(type),
                      Encode(format, image, SaveOptions{}));
            } catch (const Error&) {
                // a type the writer does not hold
            }
        }
    }
    // BMP files the writer never makes: a 4 x 2 RLE8 picture (a run, an absolute run, end of
    // line, delta, end of bitmap) and a top-down 24-bit one.
    const std::vector<uint8_t> rle8 = {
        'B', 'M', 0x5A, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0,           // file header
        40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0,  // 4 x 2, 8
                                                                      // bits,
                                                                      // RLE8
        0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
        0,  // palette: black, white
        2, 1, 0, 2, 0, 1, 0, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    Write(folder, "bmp-rle8", rle8);
    const std::vector<uint8_t> topDown = {
        'B', 'M', 0x3E, 0, 0, 0, 0, 0, 0,    0,    0x36, 0,    0,  0,  // file header
        40,  0,   0,    0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1,  0,  24, 0, 0, 0, 0, 0,  // 2 x -2
        8,   0,   0,    0, 0, 0, 0, 0, 0,    0,    0,    0,    0,  0,  0,  0, 0, 0, 0, 0,
        1,   2,   3,    4, 5, 6, 0, 0, 7,    8,    9,    10,   11, 12, 0,  0};
    Write(folder, "bmp-top-down", topDown);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUT\n");
        return 2;
    }
    const fs::path out(argv[1]);
    OperationSeeds(out / "pixel", 3, [](OpCall& call, int type) {
        call.second = call.first;  // Composite and CombineImage want equal bit counts
        call.second.width = 5;
        call.mode = type % 3;
        call.rect[0] = 1, call.rect[1] = 1, call.rect[2] = 5, call.rect[3] = 4;
        call.point[0] = -1, call.point[1] = 2;
        if (type % 2) call.flags |= fuzz::kNullRect;
    });
    OperationSeeds(out / "orthogonal", 6, [](OpCall&, int) {});
    OperationSeeds(out / "rotate", 1, [](OpCall& call, int type) {
        call.angle = type * 37 - 100;
        call.mode = type % 2;  // smooth
        call.background = 0x00123456u + type;
    });
    OperationSeeds(out / "supersample", 3, [](OpCall& call, int type) {
        call.first.type = type % 2 ? 1 : 5;
        call.angle = type * 41 - 200;
        call.grid = type % 5;
        call.background = 0x00654321u;
        call.mode = 128;
    });
    OperationSeeds(out / "rescale", 2, [](OpCall& call, int type) {
        if (type % 2) call.first.type = 1;
        call.second.type = static_cast<uint8_t>(type % 3 == 0 ? type : type % 3 == 1 ? 1 : 5);
        call.newWidth = static_cast<int16_t>(3 + type);
        call.newHeight = static_cast<int16_t>(11 - type);
    });
    FileSeeds(out / "read_files");
    std::printf("wrote %d seeds into %s\n", written, out.string().c_str());
    return 0;
}

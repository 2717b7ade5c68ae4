// A digest of everything the fifteen exports write and report: each export on every image type
// it takes (and some it refuses), at sizes that reach the vector loops, with the angles, grid
// factors, modes and destination sizes that select its paths. One line a case: the case, the
// result, and a hash of the destination (type, size, resolution, palette, every stored row) and
// of the reports. The committed digest.txt holds the lines of the library as released, so a
// change that moves one byte or one report of an export shows up as the case that moved.
//
//   export_digest [--threads N] [--cpu plain|sse2|avx2] [--cases] > lines
//
// Cancelled runs (a callback that cancels at the third report) are only digested on one thread,
// where which rows are done is fixed; their lines start with "cancel".
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

namespace {

using ImagePtr = std::unique_ptr<PRuda>;

// Folds bytes into a 64-bit value by xor then multiply, so the order of the bytes counts as well
// as their values. A zero size leaves the value as it was, and two fresh hashes start equal, which
// makes hashes from separate runs comparable.
struct Hash {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
    // Widens to 64 bits first, so an int adds the same eight bytes whatever its original width;
    // they are taken in the machine's own byte order.
    void Int(int64_t v) { Bytes(&v, sizeof v); }
};

// A flat list of triples (start, end, value), so the number of reports is size() / 3. It is global
// because the callback has no argument for a context; Case clears it before a run.
std::vector<int32_t> reports;
int cancelAt = 0;  // 0: never

// Returns non-zero at exactly one report. With cancelAt 3 the third call leaves nine integers, 9 /
// 3 == 3, and asks for the cancel; a fourth call would get 0 again, so any report made after the
// cancel is still recorded.
int32_t VIVI_CALL Record(int32_t start, int32_t end, int32_t value) {
    reports.push_back(start);
    reports.push_back(end);
    reports.push_back(value);
    return cancelAt > 0 && static_cast<int>(reports.size() / 3) == cancelAt;
}

// Seeded pixels and palette for every type.
ImagePtr Make(int type, int width, int height, uint32_t seed, int dpm = 3780) {
    // The generator is a mt19937 with a given seed, whose sequence the standard fixes, so the same
    // arguments give the same palette and pixels on each call. Palette entries are drawn before
    // the rows; changing that order changes the pixels too.
    ImagePtr image(new PRuda);
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    std::mt19937 random(seed);
    // A type that QueryFormat does not know gets an empty palette here, and CreateImage then
    // decides about it.
    std::vector<RGBQUAD> palette(format ? format->paletteMax : 0);
    // A braced list is evaluated from left to right, so the three draws go to blue, green and red
    // in that fixed order. As arguments of a function call their order would be up to the
    // compiler.
    for (auto& entry : palette)
        entry = RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()),
                        static_cast<BYTE>(random()), 0};
    // The vertical resolution is 7 more than the horizontal one (3787 against 3780), so an
    // operation that swaps or mixes up the two changes the hash.
    if (!image->CreateImage(type, width, height, static_cast<int>(palette.size()),
                            palette.empty() ? nullptr : palette.data(), dpm, dpm + 7,
                            ruda::kMemDefault, 0, 0)) {
        // Ends the whole program, since a case without its image has nothing to digest. Without
        // --cases nothing has been printed by then, because the groups are written at the end of
        // main.
        std::fprintf(stderr, "cannot create %d x %d of type %d\n", width, height, type);
        std::exit(1);
    }
    std::vector<uint8_t> row(static_cast<size_t>(image->GetLineBytes()));
    // Rows 1, 4, 7 and so on get the equal runs. In a row of 40 bytes, bytes 0 to 7 and 16 to 23
    // each repeat their first byte; at i = 32 the test 40 < 40 fails, so the tail stays random.
    for (int y = 0; y < height; ++y) {
        for (auto& byte : row)
            byte = static_cast<uint8_t>(random());
        // runs of equal bytes too, so the smoothing kernels see flat areas
        if (y % 3 == 1)
            for (size_t i = 0; i + 8 < row.size(); i += 16)
                std::memset(&row[i], row[i], 8);
        image->PutHorLine(y, row.data());
    }
    return image;
}

// Hashes the properties first, then the palette, then the rows from y = 0 upwards. Changing this
// order, or adding a property, moves the pixel hash of each image that is not empty.
void HashImage(Hash& hash, PRuda* image) {
    // An empty or absent image is hashed as the single number -1, so a run that leaves its
    // destination empty still has a definite value to compare.
    if (!image || image->IsEmpty()) {
        hash.Int(-1);
        return;
    }
    hash.Int(image->GetImageType());
    hash.Int(image->GetImageWidth());
    hash.Int(image->GetImageHeight());
    hash.Int(image->GetDpmX());
    hash.Int(image->GetDpmY());
    hash.Int(image->GetPaletteSize());
    std::vector<RGBQUAD> palette(256);
    // The buffer holds 256 entries, and just the number the call returns is hashed, not the zeros
    // behind them.
    const int entries = image->GetPaletteColours(palette.data(), 256);
    hash.Bytes(palette.data(), sizeof(RGBQUAD) * static_cast<size_t>(entries));
    // the pixels of each row, without the padding past the last one
    const int width = image->GetImageWidth();
    std::vector<uint8_t> row(static_cast<size_t>(image->GetHorLineSize(0, width - 1)));
    const int bits = image->GetBitCount();
    for (int y = 0; y < image->GetImageHeight(); ++y) {
        image->GetHorLine(0, width - 1, y, row.data());
        if (bits < 8 && !row.empty()) {
            // Clears the bits behind the last pixel of a packed row, as they are not picture
            // content. The first pixel sits in the high bits: 17 pixels of 1 bit use 17 % 8 = 1
            // bit, mask 0x80; 3 pixels of 4 bits use 12 % 8 = 4, mask 0xF0. A remainder of 0 means
            // the last byte is full and stays as it is.
            const int used = (width * bits) % 8;
            if (used) row.back() &= static_cast<uint8_t>(0xFF << (8 - used));
        }
        hash.Bytes(row.data(), row.size());
    }
}

// Decides whether Case adds the cancelled run; main clears it when --threads asks for more than
// one.
bool oneThread = true;
bool everyCase = false;  // --cases: a line a case instead of a line a group

// Cases are folded into groups by their first words (export, type, size): the committed digest
// stays small, and --cases at two commits finds the case within a group that moved.
std::vector<std::pair<std::string, Hash>> groups;
// Maps a group's key to its position in groups. The vector keeps the order in which groups first
// appeared, which is the order printed, and positions stay valid when it grows, where pointers
// into it would not.
std::map<std::string, size_t> groupIndex;

// Prints the line at once with --cases, otherwise adds it to its group's hash. "Invert type=1 3x2
// pixels=0 result=..." falls into the group "Invert type=1 3x2", and its cancelled twin into
// "cancel Invert type=1 3x2".
void Emit(const std::string& line) {
    if (everyCase) {
        std::printf("%s\n", line.c_str());
        return;
    }
    const bool cancel = line.compare(0, 7, "cancel ") == 0;
    // For a cancelled line the search starts behind the seven characters of the prefix, so that
    // word is not counted among the three. The loop stops at npos, as npos + 1 would wrap to 0 and
    // search from the front again.
    size_t end = cancel ? 7 : 0;
    for (int words = 0; words < 3 && end != std::string::npos; ++words)
        end = line.find(' ', end + 1);
    const std::string key = line.substr(0, end);
    auto found = groupIndex.find(key);
    if (found == groupIndex.end()) {
        // The size before the push_back is the position the new group is about to get, so the
        // index has to be entered first.
        found = groupIndex.emplace(key, groups.size()).first;
        groups.push_back({key, Hash()});
    }
    // Lines are chained into one hash, so a group depends on the order of its cases as well as on
    // their results. Adding, dropping or reordering a case within a group changes its digest.
    groups[found->second].second.Bytes(line.data(), line.size());
}

// Runs op twice (full, and cancelled at the third report on one thread), printing a line each.
void Case(const std::string& name, const std::function<ImagePtr()>& makeTarget,
          const std::function<int32_t(PRuda*, ProgressCallback, int32_t, int32_t)>& op,
          int32_t start = 0, int32_t end = 1000) {
    for (int cancel = 0; cancel <= (oneThread ? 1 : 0); ++cancel) {
        // A new target for each run, because op writes into it: the cancelled run must not start
        // from the result of the full one.
        ImagePtr target = makeTarget();
        // Reports and the cancel point are set before op starts, since Record reads both. cancelAt
        // keeps its value after the loop; calls made between cases pass no callback, so it does
        // not reach them.
        reports.clear();
        cancelAt = cancel ? 3 : 0;
        const int32_t result = op(target.get(), Record, start, end);
        Hash pixels;
        HashImage(pixels, target.get());
        Hash progress;
        progress.Bytes(reports.data(), reports.size() * sizeof(int32_t));
        char line[400];
        // The line is bounded by the buffer: Name gives at most 159 characters, and the prefix,
        // numbers and hashes fit easily in the rest of the 400.
        std::snprintf(line, sizeof line,
                      "%s%s result=%d pixels=%016" PRIx64 " reports=%zu:%016" PRIx64,
                      cancel ? "cancel " : "", name.c_str(), result, pixels.value,
                      reports.size() / 3, progress.value);
        Emit(line);
    }
}

const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
struct Size {
    int width, height;
};
// The widths are all odd, so rows of 1 or 4 bits a pixel end in a partly used byte, and they run
// from a single pixel to 301.
const Size kSizes[] = {{1, 1}, {3, 2}, {17, 5}, {67, 13}, {301, 7}};

// Emit groups by the first three words, so op must be one word and the type and size must follow
// it directly. What varies within a group goes into more; an empty more adds no trailing space.
std::string Name(const char* op, int type, Size size, const std::string& more = "") {
    char text[160];
    std::snprintf(text, sizeof text, "%s type=%d %dx%d%s%s", op, type, size.width, size.height,
                  more.empty() ? "" : " ", more.c_str());
    return text;
}

// The source is made anew for every run, from the same seed.
struct Pair {
    ImagePtr source;
};

void PixelCases() {
    for (int type : kTypes)
        for (Size size : kSizes) {
            // The lambdas capture loop variables by reference. That holds because Case calls them
            // before it returns and keeps neither.
            for (int pixels = 0; pixels <= 1; ++pixels)
                Case(
                    Name("Invert", type, size, "pixels=" + std::to_string(pixels)),
                    [&] { return Make(type, size.width, size.height, 11); },
                    [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                        return Invert(image, pixels, cb, s, e);
                    });
            for (int mode = 0; mode <= 2; ++mode) {
                // The operand is two pixels wider and, where the height allows, one row lower than
                // the image, so the two never have the same size: 17x5 meets 19x4, and 1x1 meets
                // 3x1.
                ImagePtr operand =
                    Make(type, size.width + 2, size.height > 1 ? size.height - 1 : 1, 12);
                Case(
                    Name("Composite", type, size, "mode=" + std::to_string(mode)),
                    [&] { return Make(type, size.width, size.height, 13); },
                    [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                        return Composite(image, operand.get(), mode, cb, s, e);
                    });
            }
            for (int masked = 0; masked <= 1; ++masked) {
                ImagePtr source = Make(type, size.width + 3, size.height + 2, 14);
                // The mask has the size of the source, not of the target. It is made in both
                // rounds, but passed only when masked is 1.
                ImagePtr mask = Make(ruda::kGray8, size.width + 3, size.height + 2, 15);
                const POINT position{1, 1};
                // For size 17x5 the source and mask are 20x7 and the target 18x6. The rectangle
                // spans 18 by 6 (right less left, bottom less top), as large as the target, while
                // the position is one pixel off the origin both ways.
                const RECT rect{1, 0, size.width + 2, size.height + 1};
                Case(
                    Name("CombineImage", type, size, "mask=" + std::to_string(masked)),
                    [&] { return Make(type, size.width + 1, size.height + 1, 16); },
                    [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                        return CombineImage(source.get(), masked ? mask.get() : nullptr, image,
                                            &position, &rect, cb, s, e);
                    });
            }
        }
}

void OrthogonalCases() {
    for (int type : kTypes)
        for (Size size : kSizes) {
            using Mirror = int32_t(VIVI_CALL*)(PRuda*, ProgressCallback, int32_t, int32_t);
            // The three mirrors share one signature and work in place, so a table of names and
            // functions covers them; the name also becomes the first word of the group key.
            const std::pair<const char*, Mirror> mirrors[] = {
                {"MirrorHorizontal", MirrorHorizontal},
                {"MirrorVertical", MirrorVertical},
                {"MirrorDiagonal", MirrorDiagonal}};
            for (const auto& mirror : mirrors)
                Case(
                    Name(mirror.first, type, size),
                    [&] { return Make(type, size.width, size.height, 21); },
                    [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                        return mirror.second(image, cb, s, e);
                    });
            using Turn = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);
            const std::pair<const char*, Turn> turns[] = {{"RotateImageLeft", RotateImageLeft},
                                                          {"RotateImageRight", RotateImageRight},
                                                          {"RotateImage180", RotateImage180}};
            for (const auto& turn : turns)
                for (int kept = 0; kept <= 1; ++kept) {
                    ImagePtr source = Make(type, size.width, size.height, 22);
                    Case(
                        Name(turn.first, type, size, "kept=" + std::to_string(kept)),
                        [&] {
                            // The kept destination has width and height swapped, as a quarter turn
                            // needs. For RotateImage180 it therefore has the wrong shape unless
                            // the size is square, so that case covers a destination that does not
                            // fit.
                            return kept ? Make(type, size.height, size.width, 23)
                                        : ImagePtr(new PRuda);
                        },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return turn.second(source.get(), destination, cb, s, e);
                        });
                }
        }
}

// Quarter turns with close neighbours (89, 90, 91 and 180, 181), negative angles, and angles past
// a full turn: -361 is the same direction as -1, and 720 the same as 0.
const int kAngles[] = {-725, -361, -90, -45, -30, -1,  0,   1,   7,   30,
                       89,   90,   91,  135, 180, 181, 270, 359, 360, 720};

void RotateCases() {
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 5}, {67, 13}, {40, 31}};
    for (int type : kTypes)
        for (Size size : sizes)
            for (int angle : kAngles)
                for (int smooth = 0; smooth <= 1; ++smooth) {
                    ImagePtr source = Make(type, size.width, size.height, 31);
                    // The six low bytes all differ and none is zero, so taking the wrong byte or
                    // the wrong order for the background shows in the pixels.
                    const uint64_t background = 0x0000A1B2C3D4E5F6ull;
                    Case(
                        Name(
                            "RotateImage", type, size,
                            "angle=" + std::to_string(angle) + " smooth=" + std::to_string(smooth)),
                        [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return RotateImage(source.get(), destination, angle, smooth, background,
                                               cb, s, e);
                        });
                }
    // a kept destination of the wanted type and size, and one of another size
    for (int type : {1, 5, 3})
        for (int angle : {30, -45}) {
            ImagePtr source = Make(type, 40, 31, 32);
            ImagePtr probe(new PRuda);
            // Run once without a callback, just to learn the size the turned image gets. It uses
            // smooth 0 while the cases below use 1, so the destination fits as long as smoothing
            // does not affect the size.
            RotateImage(source.get(), probe.get(), angle, 0, 0, nullptr, 0, 0);
            // Both rounds hand over an image that already exists: kept=1 one of the probed size,
            // kept=0 one of 5x5. In OrthogonalCases kept=0 means an empty destination instead.
            for (int fit = 0; fit <= 1; ++fit)
                Case(
                    Name("RotateImage", type, Size{40, 31},
                         "angle=" + std::to_string(angle) + " kept=" + std::to_string(fit)),
                    [&] {
                        return fit ? Make(type, probe->GetImageWidth(), probe->GetImageHeight(), 33)
                                   : Make(type, 5, 5, 33);
                    },
                    [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                        return RotateImage(source.get(), destination, angle, 1, 0x336699, cb, s, e);
                    });
        }
}

void SupersampleCases() {
    // These small sizes fold into the same kind of group as elsewhere: with 20 angles and 6 grid
    // factors, types 1 and 5 have 120 combinations for each size and function.
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 5}, {67, 13}, {40, 31}};
    for (int type : kTypes)
        for (Size size : sizes)
            for (int angle : kAngles)
                for (int grid : {0, 1, 2, 3, 4, 5}) {
                    // Types other than 1 and 5 keep a single combination, angle 30 with grid 2,
                    // which is enough to record how the three functions answer them without
                    // multiplying the run time.
                    if (type != 1 && type != 5 && (grid != 2 || angle != 30)) continue;
                    ImagePtr source = Make(type, size.width, size.height, 41);
                    const std::string more =
                        "angle=" + std::to_string(angle) + " grid=" + std::to_string(grid);
                    Case(
                        Name("Rotate24bitImageWithBKClr", type, size, more),
                        [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return Rotate24bitImageWithBKClr(source.get(), destination, angle, grid,
                                                             0x00C08040u, cb, s, e);
                        });
                    Case(
                        Name("Rotate24bitImage", type, size, more),
                        [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return Rotate24bitImage(source.get(), destination, angle, grid, cb, s,
                                                    e);
                        });
                    // The same source goes to all three functions, so type 1 also reaches the gray
                    // one and type 5 the two 24-bit ones, and their answers to the other type are
                    // digested as well.
                    Case(
                        Name("RotateGrayImage", type, size, more),
                        [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return RotateGrayImage(source.get(), destination, angle, grid, 77, cb,
                                                   s, e);
                        });
                }
    // kept destinations
    for (int type : {1, 5}) {
        ImagePtr source = Make(type, 67, 13, 42);
        // One lambda serves both the probe and the case, so the kept destination is sized by the
        // very call that is then digested.
        const auto turn = [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
            return type == 1 ? Rotate24bitImage(source.get(), destination, 30, 3, cb, s, e)
                             : RotateGrayImage(source.get(), destination, 30, 3, 9, cb, s, e);
        };
        ImagePtr probe(new PRuda);
        turn(probe.get(), nullptr, 0, 0);
        Case(
            Name(type == 1 ? "Rotate24bitImage" : "RotateGrayImage", type, Size{67, 13}, "kept"),
            [&] { return Make(type, probe->GetImageWidth(), probe->GetImageHeight(), 43); }, turn);
    }
}

void RescaleCases() {
    const Size from[] = {{1, 1}, {17, 5}, {67, 13}, {301, 7}};
    // Chosen against the sources to shrink, enlarge, keep the size (67x13 to 67x13) and do
    // opposite things on the two axes: 67x13 to 100x4 grows in width and shrinks in height.
    const Size to[] = {{1, 1}, {2, 3}, {8, 2}, {33, 6}, {67, 13}, {100, 4}, {150, 40}, {301, 21}};
    for (int type : kTypes)
        for (Size size : from)
            for (Size target : to) {
                // The second destination type differs from the source's: type 1 goes to 1 and 5,
                // type 5 to 5 and 1, type 3 to 3 and 1.
                const int destinationTypes[] = {type, type == 1 ? 5 : 1};
                for (int destinationType : destinationTypes) {
                    ImagePtr source = Make(type, size.width, size.height, 51);
                    char more[80];
                    std::snprintf(more, sizeof more, "to=%d %dx%d", destinationType, target.width,
                                  target.height);
                    Case(
                        Name("RescaleImage", type, size, more),
                        [&] { return Make(destinationType, target.width, target.height, 52); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            // RescaleImage has no size arguments, so the target size comes in with
                            // the destination, which must be created beforehand. Rescale24bit
                            // below takes width and height and starts from an empty one.
                            return RescaleImage(source.get(), destination, cb, s, e);
                        });
                }
            }
    for (int type : {1, 5, 10})
        for (Size size : from)
            for (Size target : to)
                for (int masked = 0; masked <= 1; ++masked) {
                    ImagePtr source = Make(type, size.width, size.height, 53);
                    // The loops below set blocks three pixels wide to 255, shifted by one block
                    // from row to row: x 3 to 5 and 9 to 11 in row 0, x 0 to 2 and 6 to 8 in row
                    // 1. The pixels between keep their random values.
                    ImagePtr mask = Make(ruda::kGray8, size.width, size.height, 54);
                    // a mask with whole 255 areas, as hosts draw them
                    for (int y = 0; y < size.height; ++y)
                        for (int x = 0; x < size.width; ++x)
                            if ((x / 3 + y) % 2) mask->SetPixel(x, y, 255);
                    char more[80];
                    std::snprintf(more, sizeof more, "to=%dx%d mask=%d", target.width,
                                  target.height, masked);
                    Case(
                        Name("Rescale24bit", type, size, more), [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return Rescale24bit(source.get(), masked ? mask.get() : nullptr,
                                                destination, target.width, target.height, cb, s, e);
                        });
                }
}

// Larger images, where the tiled and banded paths and every thread get whole groups of rows.
void LargeCases() {
    const Size size{643, 411};
    for (int type : {0, 1, 3, 5, 8, 10}) {
        // One source serves the turning and rescaling cases of its type. The mirror and invert
        // cases write in place, so they make their own images.
        ImagePtr source = Make(type, size.width, size.height, 61);
        for (int angle : {30, -7, 90, 180})
            for (int smooth = 0; smooth <= 1; ++smooth)
                Case(
                    Name("RotateImage", type, size,
                         "angle=" + std::to_string(angle) + " smooth=" + std::to_string(smooth)),
                    [&] { return ImagePtr(new PRuda); },
                    [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                        return RotateImage(source.get(), destination, angle, smooth, 0x808080, cb,
                                           s, e);
                    });
        // About a third (643 / 3 is 214), about half, an enlargement, and a change of height alone
        // with the width kept.
        for (Size target : {Size{214, 137}, Size{321, 205}, Size{1000, 700}, Size{643, 97}})
            Case(
                Name("RescaleImage", type, size,
                     "to=" + std::to_string(target.width) + "x" + std::to_string(target.height)),
                [&] { return Make(type, target.width, target.height, 62); },
                [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                    return RescaleImage(source.get(), destination, cb, s, e);
                });
        // The literal 643 and 411 repeat size, which names the case; the two must be changed
        // together.
        Case(
            Name("MirrorHorizontal", type, size), [&] { return Make(type, 643, 411, 63); },
            [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                return MirrorHorizontal(image, cb, s, e);
            });
        Case(
            Name("RotateImageLeft", type, size), [&] { return ImagePtr(new PRuda); },
            [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                return RotateImageLeft(source.get(), destination, cb, s, e);
            });
        Case(
            Name("Invert", type, size), [&] { return Make(type, 643, 411, 64); },
            [&](PRuda* image, ProgressCallback cb, int32_t s, int32_t e) {
                return Invert(image, 1, cb, s, e);
            });
    }
    for (int type : {1, 5}) {
        ImagePtr source = Make(type, size.width, size.height, 65);
        for (int grid : {1, 2, 3, 4})
            for (int angle : {30, -7}) {
                const std::string more =
                    "angle=" + std::to_string(angle) + " grid=" + std::to_string(grid);
                Case(
                    Name(type == 1 ? "Rotate24bitImageWithBKClr" : "RotateGrayImage", type, size,
                         more),
                    [&] { return ImagePtr(new PRuda); },
                    [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                        return type == 1
                                   ? Rotate24bitImageWithBKClr(source.get(), destination, angle,
                                                               grid, 0x102030, cb, s, e)
                                   : RotateGrayImage(source.get(), destination, angle, grid, 200,
                                                     cb, s, e);
                    });
                // Only type 1 has the variant without a background colour; the case before it
                // covers both types.
                if (type == 1)
                    Case(
                        Name("Rotate24bitImage", type, size, more),
                        [&] { return ImagePtr(new PRuda); },
                        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
                            return Rotate24bitImage(source.get(), destination, angle, grid, cb, s,
                                                    e);
                        });
            }
    }
    ImagePtr source = Make(1, size.width, size.height, 66);
    // This mask is as Make fills it, without the drawn blocks of 255 that RescaleCases adds.
    ImagePtr mask = Make(5, size.width, size.height, 67);
    Case(
        Name("Rescale24bit", 1, size, "to=300x200 mask=1"), [&] { return ImagePtr(new PRuda); },
        [&](PRuda* destination, ProgressCallback cb, int32_t s, int32_t e) {
            return Rescale24bit(source.get(), mask.get(), destination, 300, 200, cb, s, e);
        });
}

}  // namespace

int main(int argc, char** argv) {
    // The settings are given before the first call, while the library has read none of them.
    unsetenv("VIVI_THREADS");
    // Values inherited from the shell are dropped, so the digest depends on the command line and
    // not on who runs it.
    unsetenv("VIVI_CPU");
    // Steps by two because most options take a value. An option whose value is missing fails the i
    // + 1 < argc test and falls through to the usage message.
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            setenv("VIVI_THREADS", argv[i + 1], 1);
            oneThread = std::atoi(argv[i + 1]) <= 1;
        } else if (std::strcmp(argv[i], "--cases") == 0) {
            everyCase = true;
            // --cases has no value, so one step is taken back: from i = 1 the loop goes on at 0 +
            // 2 = 2, the next argument.
            --i;
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            setenv("VIVI_CPU", argv[i + 1], 1);
        } else {
            std::fprintf(stderr,
                         "usage: export_digest [--threads N] [--cpu plain|sse2|avx2] [--cases]\n");
            // Returns before any case has run, so wrong arguments leave nothing on standard
            // output.
            return 2;
        }
    }
    // The order of these calls fixes the order of the printed lines, so swapping two of them moves
    // lines even when no result changes.
    PixelCases();
    OrthogonalCases();
    RotateCases();
    SupersampleCases();
    RescaleCases();
    LargeCases();
    // With --cases the groups stay empty and nothing is added here, as the lines have been printed
    // already.
    for (const auto& group : groups)
        std::printf("%s %016" PRIx64 "\n", group.first.c_str(), group.second.value);
    return 0;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "supersample/supersample_geometry.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;
using testsupport::RunBytes;
using testsupport::SamePixels;
namespace geo = vivi::supersample;

// The three operations behind one switch, so that every behaviour they share is tested on all.
enum class Op { kColourOnBackground, kColourExtended, kGray };
constexpr Op kOps[] = {Op::kColourOnBackground, Op::kColourExtended, Op::kGray};

const char* NameOf(Op op) {
    switch (op) {
        case Op::kColourOnBackground:
            return "Rotate24bitImageWithBKClr";
        case Op::kColourExtended:
            return "Rotate24bitImage";
        case Op::kGray:
            return "RotateGrayImage";
    }
    return "?";
}

int TypeOf(Op op) {
    return op == Op::kGray ? 5 : 1;
}

int Rotate(Op op, PRuda* source, PRuda* destination, int angle, int n, uint32_t background = 0,
           ProgressCallback callback = nullptr, int start = 0, int end = 100) {
    switch (op) {
        case Op::kColourOnBackground:
            return Rotate24bitImageWithBKClr(source, destination, angle, n, background, callback,
                                             start, end);
        case Op::kColourExtended:
            return Rotate24bitImage(source, destination, angle, n, callback, start, end);
        case Op::kGray:
            return RotateGrayImage(source, destination, angle, n, static_cast<int32_t>(background),
                                   callback, start, end);
    }
    return -1;
}

uint32_t ValueAt(const PRuda& image, int x, int y) {
    return image.GetImageType() == 5 ? image.GetPixel(x, y, nullptr) : image.GetPixelBGR(x, y);
}

// Every pixel different (for gray as long as the image has at most 256 pixels), so that a lost
// or repeated pixel shows.
std::unique_ptr<PRuda> DistinctImage(int type, int w, int h) {
    auto image = MakeImage(type, w, h, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint64_t value = type == ruda::kGray8
                                       ? static_cast<uint64_t>((y * w + x) & 0xFF)
                                       : static_cast<uint64_t>(x | y << 8 | 0x80 << 16);
            image->SetPixel(x, y, value);
        }
    }
    return image;
}

std::unique_ptr<PRuda> BlankImage(int type, int w, int h) {
    auto image = std::make_unique<PRuda>();
    EXPECT_TRUE(image->CreateImage(type, w, h, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    return image;
}

// What both models below share: the turn, the source's centre, the destination box and image,
// and the value of one sample at a source position.
struct ModelFrame {
    ModelFrame(Op op, const PRuda& source, int angle, uint32_t background)
        : op(op),
          source(source),
          w(source.GetImageWidth()),
          h(source.GetImageHeight()),
          s(std::sin(angle * geo::kRadiansPerDegree)),
          c(std::cos(angle * geo::kRadiansPerDegree)),
          cx((w + 1) / 2),
          cy((h + 1) / 2),
          box(geo::DestinationBox(w, h, s, c)),
          // The background as a value of GetPixelBGR's layout (colour) or as a gray level.
          outside(op == Op::kGray ? (background & 0xFF)
                                  : ((background & 0xFF) << 16 | (background & 0xFF00) |
                                     (background >> 16 & 0xFF))),
          out(BlankImage(TypeOf(op), static_cast<int>(box.width()),
                         static_cast<int>(box.height()))) {}

    // The sample at centred source position (x, y): the pixel there, the nearest edge pixel
    // (edge extension) or the background.
    uint32_t Sample(double x, double y) const {
        int64_t ix = geo::SampleIndex(x) + cx;
        int64_t iy = geo::SampleIndex(y) + cy;
        if (op == Op::kColourExtended) {
            ix = std::min<int64_t>(std::max<int64_t>(ix, 0), w - 1);
            iy = std::min<int64_t>(std::max<int64_t>(iy, 0), h - 1);
        }
        const bool inside = ix >= 0 && ix < w && iy >= 0 && iy < h;
        return inside ? ValueAt(source, static_cast<int>(ix), static_cast<int>(iy)) : outside;
    }

    // Pixel (k, r) of the result from its three channel sums over n x n samples.
    void Put(int k, int r, const uint32_t* sum, int n) const {
        const uint32_t d = static_cast<uint32_t>(n * n);
        out->SetPixel(k, r, sum[0] / d | (sum[1] / d) << 8 | (sum[2] / d) << 16);
    }

    Op op;
    const PRuda& source;
    int w, h;
    double s, c;
    int cx, cy;
    geo::Box box;
    uint32_t outside;
    std::unique_ptr<PRuda> out;
};

void AddChannels(uint32_t* sum, uint32_t v) {
    for (int ch = 0; ch < 3; ++ch)
        sum[ch] += v >> (8 * ch) & 0xFF;
}

// The model the operations are checked against: every sample placed afresh at the centre of its
// grid cell, (minX + k + (i + 0.5) / n, minY + r + (j + 0.5) / n), instead of by running
// additions. The two agree unless a sample lies within rounding noise of a pixel boundary,
// which the cases below avoid.
std::unique_ptr<PRuda> Reference(Op op, const PRuda& source, int angle, int n,
                                 uint32_t background) {
    ModelFrame f(op, source, angle, background);
    for (int r = 0; r < f.box.height(); ++r) {
        for (int k = 0; k < f.box.width(); ++k) {
            uint32_t sum[3] = {0, 0, 0};
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const double x = f.box.minX + k + (i + 0.5) / n;
                    const double y = f.box.minY + r + (j + 0.5) / n;
                    AddChannels(sum, f.Sample(x * f.c - y * f.s, x * f.s + y * f.c));
                }
            }
            f.Put(k, r, sum, n);
        }
    }
    return std::move(f.out);
}

// A second model, sample by sample as the operations are defined: the sample position runs along
// each sub-row by repeated additions of (c / n, s / n), carried across destination pixels, and
// every sample is looked up and summed on its own. No chunks, no packed lanes: the operations
// must give the very same bytes, drift of the additions included.
std::unique_ptr<PRuda> RunningReference(Op op, const PRuda& source, int angle, int n,
                                        uint32_t background) {
    ModelFrame f(op, source, angle, background);
    const double dx = f.c / n;
    const double dy = f.s / n;
    std::vector<uint32_t> sums(static_cast<size_t>(f.box.width()) * 3);
    for (int r = 0; r < f.box.height(); ++r) {
        const double yy = static_cast<double>(f.box.minY + r);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int j = 0; j < n; ++j) {
            const double ys = (j + 0.5) / n + yy;
            const double x0 = 0.5 / n + static_cast<double>(f.box.minX);
            double sx = x0 * f.c - ys * f.s;
            double sy = ys * f.c + x0 * f.s;
            for (int k = 0; k < f.box.width(); ++k) {
                for (int i = 0; i < n; ++i) {
                    AddChannels(&sums[3 * static_cast<size_t>(k)], f.Sample(sx, sy));
                    sx += dx;
                    sy += dy;
                }
            }
        }
        for (int k = 0; k < f.box.width(); ++k)
            f.Put(k, r, &sums[3 * static_cast<size_t>(k)], n);
    }
    return std::move(f.out);
}

// ---- Zero turns --------------------------------------------------------------------------

TEST(SupersampledRotation, WholeTurnsCopyThroughTheStoreWithoutProgress) {
    for (Op op : kOps) {
        // memory type 1 and a resolution: the copy has the source's resolution and memory 15
        auto source = MakeImage(TypeOf(op), 7, 4, 11, 3780, 2835, 1);
        for (int angle : {0, 360, -360, 720}) {
            SCOPED_TRACE(std::string(NameOf(op)) + " " + std::to_string(angle));
            auto destination =
                MakeImage(ruda::kPalette8, 2, 2, 5);  // whatever it held is discarded
            ProgressRecorder recorder;
            // a grid factor of 0 plays no part in a zero turn
            EXPECT_EQ(Rotate(op, source.get(), destination.get(), angle, 0, 0x123456,
                             &ProgressRecorder::Callback, 0, 100),
                      1);
            EXPECT_TRUE(SamePixels(*source, *destination));
            EXPECT_EQ(destination->GetDpmX(), 3780);
            EXPECT_EQ(destination->GetDpmY(), 2835);
            EXPECT_EQ(destination->GetMemType(), ruda::kMemDefault);
            EXPECT_TRUE(recorder.values.empty());
        }
    }
}

// ---- Quarter and half turns --------------------------------------------------------------

// Destination pixel (k, r) of an exact turn by a multiple of 90 degrees comes from this source
// pixel; the destination of a quarter turn is h x w.
void TurnedFrom(int angle, int w, int h, int k, int r, int* x, int* y) {
    switch (((angle % 360) + 360) % 360) {
        case 90:  // row 0 is the source's last column, top to bottom
            *x = w - 1 - r;
            *y = k;
            return;
        case 270:  // row 0 is the first column, bottom to top
            *x = r;
            *y = h - 1 - k;
            return;
        default:  // 180: row 0 is the last row, right to left
            *x = w - 1 - k;
            *y = h - 1 - r;
            return;
    }
}

TEST(SupersampledRotation, QuarterAndHalfTurnsLoseAndRepeatNoPixel) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{5, 3}, {1, 1}, {2, 7}, {8, 6}, {13, 4}};
    for (Op op : kOps) {
        for (const Size& size : sizes) {
            auto source = DistinctImage(TypeOf(op), size.w, size.h);
            for (int angle : {90, -90, 270, 180, -180, 450, -270, 540}) {
                const bool quarter = angle % 180 != 0;
                auto expected =
                    BlankImage(TypeOf(op), quarter ? size.h : size.w, quarter ? size.w : size.h);
                for (int r = 0; r < expected->GetImageHeight(); ++r) {
                    for (int k = 0; k < expected->GetImageWidth(); ++k) {
                        int x, y;
                        TurnedFrom(angle, size.w, size.h, k, r, &x, &y);
                        expected->SetPixel(k, r, ValueAt(*source, x, y));
                    }
                }
                // n = 256 only on the smallest image: it takes 65,536 samples a pixel
                const bool small = size.w * size.h <= 15;
                for (int n : {1, 2, 3, 7, small ? 256 : 16}) {
                    SCOPED_TRACE(std::string(NameOf(op)) + " " + std::to_string(size.w) + "x" +
                                 std::to_string(size.h) + " angle " + std::to_string(angle) +
                                 " n " + std::to_string(n));
                    PRuda destination;
                    // a red / 0xFF background would show in any uncovered pixel
                    ASSERT_EQ(Rotate(op, source.get(), &destination, angle, n, 0xFFFFFF), 1);
                    EXPECT_TRUE(SamePixels(*expected, destination));
                }
            }
        }
    }
}

// ---- Destination box ---------------------------------------------------------------------

TEST(SupersampledRotation, DestinationBoxAndCreatedImage) {
    struct Case {
        int w, h, angle, width, height;
    };
    const Case cases[] = {
        {100, 100, 45, 142, 142},  // corners at +-70.71 round away from zero to +-71
        {640, 480, 30, 794, 736},
        {640, 480, -30, 794, 736},
        {5, 3, 30, 6, 5},
        // cos 60 degrees comes out a hair below 0.5 with the angle factor used, so the corner at
        // 3 x cos rounds to 1, not 2: the exact pi / 180 would give a 4 x 6 box
        {6, 1, 60, 3, 6},
    };
    for (Op op : kOps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + " " + std::to_string(c.w) + "x" +
                         std::to_string(c.h) + " angle " + std::to_string(c.angle));
            auto source = MakeImage(TypeOf(op), c.w, c.h, 3, 3780, 3780, 1);
            auto destination = MakeImage(ruda::kPalette8, 4, 4, 9);
            ASSERT_EQ(Rotate(op, source.get(), destination.get(), c.angle, 1), 1);
            EXPECT_EQ(destination->GetImageWidth(), c.width);
            EXPECT_EQ(destination->GetImageHeight(), c.height);
            EXPECT_EQ(destination->GetImageType(), TypeOf(op));
            EXPECT_EQ(destination->GetPaletteSize(), 0);
            EXPECT_EQ(destination->GetDpmX(), 0);  // the source's resolution is not carried
            EXPECT_EQ(destination->GetDpmY(), 0);
            EXPECT_EQ(destination->GetMemType(), ruda::kMemDefault);
        }
    }
}

// ---- Sampling at any angle ---------------------------------------------------------------

TEST(SupersampledRotation, MatchesTheGridCellModel) {
    struct Case {
        int w, h, angle, n;
    };
    const Case cases[] = {
        {5, 3, 30, 1},    {5, 3, 30, 2},  {9, 7, -17, 3},   {16, 11, 123, 4},
        {16, 11, 201, 2}, {12, 9, 1, 3},  {12, 9, -359, 1}, {20, 20, 45, 4},
        {1, 1, 30, 3},    {2, 1, -75, 5}, {31, 6, 89, 2},   {6, 31, -91, 3},
    };
    for (Op op : kOps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + " " + std::to_string(c.w) + "x" +
                         std::to_string(c.h) + " angle " + std::to_string(c.angle) + " n " +
                         std::to_string(c.n));
            auto source = MakeImage(TypeOf(op), c.w, c.h, static_cast<uint32_t>(c.w * 31 + c.n));
            const uint32_t background = 0x00C08040;
            PRuda destination;
            ASSERT_EQ(Rotate(op, source.get(), &destination, c.angle, c.n, background), 1);
            EXPECT_TRUE(SamePixels(*Reference(op, *source, c.angle, c.n, background), destination));
        }
    }
}

TEST(SupersampledRotation, LongSubRowsCarryTheSamplePositionThroughout) {
    // Destination rows far wider than the batches in which the samples of a sub-row are
    // located (about 2048 samples): the running position must go on unbroken from one batch to
    // the next, for n = 1, for n that does not divide the batch, and for n = 256, where a batch
    // is only a few pixels.
    struct Case {
        int w, h, angle, n;
    };
    const Case cases[] = {
        {2100, 2, 1, 1}, {700, 3, -2, 3}, {450, 4, 183, 5}, {20, 3, 20, 256}, {3, 17, -70, 256},
    };
    for (Op op : kOps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(op)) + " " + std::to_string(c.w) + "x" +
                         std::to_string(c.h) + " angle " + std::to_string(c.angle) + " n " +
                         std::to_string(c.n));
            auto source = MakeImage(TypeOf(op), c.w, c.h, static_cast<uint32_t>(c.w + c.n));
            const uint32_t background = 0x00306090;
            PRuda destination;
            ASSERT_EQ(Rotate(op, source.get(), &destination, c.angle, c.n, background), 1);
            EXPECT_TRUE(
                SamePixels(*RunningReference(op, *source, c.angle, c.n, background), destination));
        }
    }
}

TEST(SupersampledRotation, FullChannelsAtTheLargestGridsDoNotSpill) {
    // n = 255 and 256 on a source and a background whose blue and red are 255 and green 0:
    // every sum of a sub-row reaches n x 255 in its channel (65,280 at most) and must not carry
    // into its neighbour, and every destination pixel, covered, uncovered or mixed, comes out as
    // the same colour.
    for (Op op : kOps) {
        auto source = MakeImage(TypeOf(op), 9, 5, 0);
        source->Clear(op == Op::kGray ? 255 : 0xFF00FF);
        const uint32_t expected = op == Op::kGray ? 255 : 0xFF00FF;
        for (int n : {255, 256}) {
            SCOPED_TRACE(std::string(NameOf(op)) + " n " + std::to_string(n));
            PRuda destination;
            ASSERT_EQ(Rotate(op, source.get(), &destination, 30, n, 0xFF00FF), 1);
            for (int y = 0; y < destination.GetImageHeight(); ++y) {
                for (int x = 0; x < destination.GetImageWidth(); ++x) {
                    ASSERT_EQ(ValueAt(destination, x, y), expected) << x << ", " << y;
                }
            }
        }
    }
}

TEST(SupersampledRotation, SumsAreDividedWithTruncation) {
    // A uniform source over a black background, n = 2: a pixel whose four samples fall m times
    // inside gets m x value / 4, truncated. Blue 255 gives 63, 127, 191; green 200 gives 50,
    // 100, 150 (rounding would give 64 and 128 for blue).
    for (Op op : {Op::kColourOnBackground, Op::kGray}) {
        SCOPED_TRACE(NameOf(op));
        auto source = MakeImage(TypeOf(op), 5, 3, 0);
        source->Clear(op == Op::kGray ? 255 : 0x00C8FF);  // gray 255; blue 255, green 200
        PRuda destination;
        ASSERT_EQ(Rotate(op, source.get(), &destination, 30, 2, 0), 1);
        EXPECT_TRUE(SamePixels(*Reference(op, *source, 30, 2, 0), destination));
        std::set<uint32_t> seen;
        for (int y = 0; y < destination.GetImageHeight(); ++y) {
            for (int x = 0; x < destination.GetImageWidth(); ++x) {
                seen.insert(ValueAt(destination, x, y));
            }
        }
        const std::set<uint32_t> expected =
            op == Op::kGray ? std::set<uint32_t>{0, 63, 127, 191, 255}
                            : std::set<uint32_t>{0, 0x323F, 0x647F, 0x96BF, 0xC8FF};
        EXPECT_EQ(seen, expected);
    }
}

TEST(SupersampledRotation, GridFactorAbove256ActsAs256) {
    for (Op op : kOps) {
        SCOPED_TRACE(NameOf(op));
        auto source = MakeImage(TypeOf(op), 5, 3, 21);
        PRuda at256;
        ASSERT_EQ(Rotate(op, source.get(), &at256, 45, 256, 0x0000FF), 1);
        // At 45 degrees a true 300 x 300 grid gives other bytes than 256 x 256.
        EXPECT_FALSE(SamePixels(*Reference(op, *source, 45, 300, 0x0000FF), at256));
        for (int n : {257, 300, INT_MAX}) {
            PRuda destination;
            ASSERT_EQ(Rotate(op, source.get(), &destination, 45, n, 0x0000FF), 1) << n;
            EXPECT_TRUE(SamePixels(at256, destination)) << n;
        }
    }
}

// ---- What fills the uncovered area -------------------------------------------------------

TEST(SupersampledRotation, BackgroundFillsTheUncoveredCorners) {
    struct Case {
        Op op;
        uint32_t background;
        uint32_t expected;  // as read back: GetPixelBGR for colour, the gray level for gray
    };
    const Case cases[] = {
        {Op::kColourOnBackground, 0x0000FF, 0xFF0000},    // bytes 0, 0, 255: pure red
        {Op::kColourOnBackground, 0xAB0000FF, 0xFF0000},  // bits 24-31 ignored
        {Op::kColourOnBackground, 0x123456, 0x563412},
        {Op::kGray, 0x1FF, 255},  // bits 0-7 only
        {Op::kGray, 0x40, 0x40},
    };
    for (const Case& c : cases) {
        auto source = MakeImage(TypeOf(c.op), 40, 30, 4);
        for (int n : {1, 3}) {
            SCOPED_TRACE(std::string(NameOf(c.op)) + " background " + std::to_string(c.background) +
                         " n " + std::to_string(n));
            PRuda destination;
            ASSERT_EQ(Rotate(c.op, source.get(), &destination, 30, n, c.background), 1);
            const int right = destination.GetImageWidth() - 1;
            const int bottom = destination.GetImageHeight() - 1;
            EXPECT_EQ(ValueAt(destination, 0, 0), c.expected);
            EXPECT_EQ(ValueAt(destination, right, 0), c.expected);
            EXPECT_EQ(ValueAt(destination, 0, bottom), c.expected);
            EXPECT_EQ(ValueAt(destination, right, bottom), c.expected);
            if (c.op == Op::kColourOnBackground && c.background == 0x0000FF) {
                EXPECT_EQ(RunBytes(destination, 0)[0], 0);  // blue
                EXPECT_EQ(RunBytes(destination, 0)[1], 0);  // green
                EXPECT_EQ(RunBytes(destination, 0)[2], 255);
            }
        }
    }
}

TEST(SupersampledRotation, EdgeExtensionRepeatsEdgesAndCorners) {
    // A sample outside the source takes the source pixel at its column and row limited to the
    // source: beyond a corner (column and row both outside) that is the corner pixel. Where all
    // n x n samples of a destination pixel end on one source pixel, the destination pixel is
    // that pixel exactly. Samples beyond a corner lie on the fringe that the rounded box adds
    // around the turned corners; every corner must show up among those checked.
    const int w = 12, h = 8, cx = 6, cy = 4, n = 4;
    auto source = DistinctImage(1, w, h);
    int corners[4] = {0, 0, 0, 0};
    int uniform = 0;
    for (int angle : {30, 45, -60, 150, 10, -100, 200, 300}) {
        SCOPED_TRACE(angle);
        PRuda destination;
        ASSERT_EQ(Rotate24bitImage(source.get(), &destination, angle, n, nullptr, 0, 0), 1);
        EXPECT_TRUE(SamePixels(*Reference(Op::kColourExtended, *source, angle, n, 0), destination));
        const double theta = angle * geo::kRadiansPerDegree;
        const double s = std::sin(theta), c = std::cos(theta);
        const geo::Box box = geo::DestinationBox(w, h, s, c);
        for (int r = 0; r < destination.GetImageHeight(); ++r) {
            for (int k = 0; k < destination.GetImageWidth(); ++k) {
                std::set<std::pair<int64_t, int64_t>> hit;
                int beyond[4] = {0, 0, 0, 0};
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        const double x = box.minX + k + (i + 0.5) / n;
                        const double y = box.minY + r + (j + 0.5) / n;
                        const int64_t ix = geo::SampleIndex(x * c - y * s) + cx;
                        const int64_t iy = geo::SampleIndex(x * s + y * c) + cy;
                        if ((ix < 0 || ix >= w) && (iy < 0 || iy >= h)) {
                            ++beyond[(ix >= w ? 1 : 0) + (iy >= h ? 2 : 0)];
                        }
                        hit.insert({std::min<int64_t>(std::max<int64_t>(ix, 0), w - 1),
                                    std::min<int64_t>(std::max<int64_t>(iy, 0), h - 1)});
                    }
                }
                if (hit.size() != 1) continue;
                ++uniform;
                const auto p = *hit.begin();
                EXPECT_EQ(
                    destination.GetPixelBGR(k, r),
                    source->GetPixelBGR(static_cast<int>(p.first), static_cast<int>(p.second)))
                    << "destination pixel " << k << ", " << r;
                for (int q = 0; q < 4; ++q)
                    corners[q] += beyond[q] ? 1 : 0;
            }
        }
    }
    EXPECT_GT(uniform, 0);
    for (int count : corners)
        EXPECT_GT(count, 0);
}

// ---- Refusals ----------------------------------------------------------------------------

TEST(SupersampledRotation, RefusedArgumentsLeaveTheDestinationAsItWas) {
    for (Op op : kOps) {
        for (int type : testsupport::kAllTypes) {
            if (type == TypeOf(op)) continue;
            auto source = MakeImage(type, 4, 3, 8);
            for (int angle : {30, 0}) {
                SCOPED_TRACE(std::string(NameOf(op)) + " type " + std::to_string(type) + " angle " +
                             std::to_string(angle));
                auto destination = MakeImage(ruda::kPalette8, 3, 2, 6);
                ProgressRecorder recorder;
                EXPECT_EQ(Rotate(op, source.get(), destination.get(), angle, 2, 0,
                                 &ProgressRecorder::Callback, 0, 100),
                          0);
                EXPECT_TRUE(SamePixels(*MakeImage(ruda::kPalette8, 3, 2, 6), *destination));
                EXPECT_TRUE(recorder.values.empty());
            }
        }

        SCOPED_TRACE(NameOf(op));
        auto source = MakeImage(TypeOf(op), 4, 3, 8);
        auto destination = MakeImage(ruda::kPalette8, 3, 2, 6);
        const auto untouched = MakeImage(ruda::kPalette8, 3, 2, 6);
        EXPECT_EQ(Rotate(op, nullptr, destination.get(), 30, 2), 0);
        EXPECT_EQ(Rotate(op, source.get(), nullptr, 30, 2), 0);
        EXPECT_EQ(Rotate(op, nullptr, nullptr, 0, 2), 0);
        EXPECT_EQ(Rotate(op, source.get(), source.get(), 30, 2), 0);
        EXPECT_EQ(Rotate(op, source.get(), source.get(), 0, 2), 0);
        EXPECT_TRUE(SamePixels(*MakeImage(TypeOf(op), 4, 3, 8), *source));
        // no samples to average on a real turn
        EXPECT_EQ(Rotate(op, source.get(), destination.get(), 30, 0), 0);
        EXPECT_EQ(Rotate(op, source.get(), destination.get(), 90, -4), 0);
        EXPECT_EQ(Rotate(op, source.get(), destination.get(), 1, INT_MIN), 0);
        EXPECT_TRUE(SamePixels(*untouched, *destination));
    }
}

// ---- Progress ----------------------------------------------------------------------------

TEST(SupersampledRotation, OneProgressUnitPerDestinationRow) {
    for (Op op : kOps) {
        SCOPED_TRACE(NameOf(op));
        auto source = MakeImage(TypeOf(op), 5, 3, 2);
        PRuda destination;
        ProgressRecorder recorder;
        ASSERT_EQ(
            Rotate(op, source.get(), &destination, 30, 2, 0, &ProgressRecorder::Callback, 0, 100),
            1);
        // 6 x 5: the step is 99 / 5 rows
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 19, 39, 59, 79, 99, 100}));
    }
}

TEST(SupersampledRotation, CancellationKeepsTheRowsWrittenSoFar) {
    for (Op op : kOps) {
        SCOPED_TRACE(NameOf(op));
        auto source = MakeImage(TypeOf(op), 5, 3, 2);
        PRuda complete;
        ASSERT_EQ(Rotate(op, source.get(), &complete, 30, 3, 0x00FF00), 1);

        PRuda destination;
        ProgressRecorder recorder(1);  // stop at the first report after Begin
        EXPECT_EQ(Rotate(op, source.get(), &destination, 30, 3, 0x00FF00,
                         &ProgressRecorder::Callback, 0, 1000),
                  0);
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 199}));  // no end report
        ASSERT_EQ(destination.GetImageWidth(), 6);
        ASSERT_EQ(destination.GetImageHeight(), 5);
        const auto blank = BlankImage(TypeOf(op), 6, 5);
        EXPECT_EQ(RunBytes(destination, 0), RunBytes(complete, 0));
        for (int y = 1; y < 5; ++y)
            EXPECT_EQ(RunBytes(destination, y), RunBytes(*blank, y)) << y;
    }
}

}  // namespace

// ViviTurnImage: whole degrees with the exports' border against the exports themselves, fractional
// angles against a double-precision inverse mapping written here, the border blended toward the
// background, the types it turns through another, exact quarter turns, the progress contract,
// and every CPU path and thread count against the plain path on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fastpath/rotate_fastpath.h"
#include "supersample/supersample_geometry.h"
#include "support/cpu_paths.h"
#include "support/forced_threads.h"
#include "support/images.h"
#include "vivi.h"
#include "vivi_turn.h"

namespace {

using testsupport::MakeImage;
using testsupport::ProgressRecorder;

// BilinearReference's callers and ExpectTurnedSize convert degrees with this value. The
// supersampled test converts with its own shorter literal instead, because it demands equal box
// sizes rather than near ones, so the two are not interchangeable without checking that test.
constexpr double kPi = 3.14159265358979323846;

// What a caller can observe from one turn: the returned value, the progress values in the order
// they came, and the destination. Same compares two of these, so a test passes just when both
// calls look alike from outside.
struct Outcome {
    int32_t result;
    std::vector<int32_t> reports;
    // Held by pointer so that an Outcome can be returned and kept while the image itself stays at
    // one address.
    std::unique_ptr<PRuda> image;
};

// Runs call on a new, empty destination and collects what it did. The call is not handed the
// recorder: the lambdas name just ProgressRecorder::Callback, so the recorder has to be
// constructed before the call and still be alive while it runs. The default cancelAt of 0 is for
// calls meant to run to their end; a positive value makes the recorder cancel.
template <typename Call>
Outcome RunCall(Call call, int cancelAt = 0) {
    Outcome out;
    out.image = std::make_unique<PRuda>();
    ProgressRecorder recorder(cancelAt);
    out.result = call(out.image.get());
    out.reports = recorder.values;
    return out;
}

::testing::AssertionResult Same(const Outcome& expected, const Outcome& actual) {
    // The checks go from the cheapest and most telling to the dearest: a wrong result or a
    // differing report is named first, before pixels are compared, since differing pixels would
    // often just follow from it.
    if (expected.result != actual.result)
        return ::testing::AssertionFailure()
               << "result " << actual.result << ", expected " << expected.result;
    // The whole sequence is compared, values and order, so two turns with the same pixels but
    // different progress still count as different.
    if (expected.reports != actual.reports)
        return ::testing::AssertionFailure() << "reports differ";
    if (expected.image->IsEmpty() != actual.image->IsEmpty())
        return ::testing::AssertionFailure() << "one image is empty";
    // Both are empty here, since the check above has returned otherwise. Two calls that fail alike
    // are equal by result and reports alone, and the comparisons below need an image to read.
    if (expected.image->IsEmpty()) return ::testing::AssertionSuccess();
    if (expected.image->GetDpmX() != actual.image->GetDpmX())
        return ::testing::AssertionFailure() << "resolutions differ";
    const auto pixels = testsupport::SamePixels(*expected.image, *actual.image);
    if (!pixels) return pixels;
    return testsupport::SamePalette(*expected.image, *actual.image);
}

// Puts the argument order of ViviTurnImage in one place and fixes the progress range at 0 to 1000,
// the same range the tests hand to the exports; with another range the report sequences in Same
// could not match. The threshold matters where gray is turned back into a bilevel result.
int32_t Turn(PRuda* source, PRuda* destination, double angle, int sampling, int grid,
             uint64_t background, int flags, int threshold = 128) {
    return ViviTurnImage(source, destination, angle, sampling, grid, background, flags, threshold,
                         ProgressRecorder::Callback, 0, 1000);
}

// ---- whole degrees with the exports' border -------------------------------------------------

TEST(ViviTurnImage, WholeDegreesWithTheExportEdgeGiveTheExportsBytes) {
    // Stays in force for the whole test, so the export and the turn both run on one thread while
    // their report sequences are compared value by value.
    testsupport::ForcedThreads threads(1);
    // Covers angles beyond a full turn on both sides and the neighbours of the exact turns. For
    // example -725 is -2 * 360 - 5, the same direction as 355, and -361 is the same as 359, while
    // 89, 90 and 91 step across a quarter turn.
    const int angles[] = {-725, -361, -90, -30, -1,  0,   1,   7,   30,
                          89,   90,   91,  135, 180, 181, 270, 359, 360};
    // Fills 48 bits with six different bytes, enough for three 16-bit samples, so that swapped or
    // dropped bytes in a wide background would change the pixels.
    const uint64_t background = 0x0000123456789ABCull;
    for (int type = 0; type < testsupport::kTypeCount; ++type) {
        auto source = MakeImage(type, 37, 13, 11 + type);
        for (int angle : angles) {
            // The loop value goes to RotateImage as its smooth argument and to Turn as the
            // sampling, so the numbers 0 and 1 have to select the same method on both sides.
            for (int smooth : {0, 1}) {
                SCOPED_TRACE("type " + std::to_string(type) + ", angle " + std::to_string(angle) +
                             ", smooth " + std::to_string(smooth));
                const Outcome exported = RunCall([&](PRuda* d) {
                    return RotateImage(source.get(), d, angle, smooth, background,
                                       ProgressRecorder::Callback, 0, 1000);
                });
                const Outcome turned = RunCall([&](PRuda* d) {
                    return Turn(source.get(), d, angle, smooth, 1, background,
                                VIVI_TURN_EXPORT_EDGE);
                });
                ASSERT_TRUE(Same(exported, turned));
            }
        }
    }
    // The supersampled exports: their background arguments are a colour reference and a gray
    // level, ViviTurnImage's the stored value.
    const uint32_t colour = 0x00336699;  // 0x00BBGGRR
    // Worked from the colour above: BB is 0x33, GG is 0x66 and RR is 0x99, so B | G << 8 | R << 16
    // gives 0x33 + 0x6600 + 0x990000 = 0x996633. Both constants have to change together.
    const uint64_t stored = 0x996633;    // B | G << 8 | R << 16
    for (int type : {ruda::kBgr24, ruda::kGray8}) {
        auto source = MakeImage(type, 41, 17, 5 + type);
        for (int angle : angles) {
            // n is the side of the sample grid, so a destination pixel averages n * n samples,
            // from 1 up to 25.
            for (int n = 1; n <= 5; ++n) {
                SCOPED_TRACE("type " + std::to_string(type) + ", angle " + std::to_string(angle) +
                             ", grid " + std::to_string(n));
                if (type == ruda::kBgr24) {
                    ASSERT_TRUE(Same(RunCall([&](PRuda* d) {
                                         return Rotate24bitImageWithBKClr(
                                             source.get(), d, angle, n, colour,
                                             ProgressRecorder::Callback, 0, 1000);
                                     }),
                                     RunCall([&](PRuda* d) {
                                         return Turn(source.get(), d, angle, 2, n, stored,
                                                     VIVI_TURN_EXPORT_EDGE);
                                     })));
                    // The export without a background argument is matched by adding
                    // VIVI_TURN_EXTEND to the export edge. The 0 passed as background must leave
                    // no trace in the result for the two to agree.
                    ASSERT_TRUE(Same(RunCall([&](PRuda* d) {
                                         return Rotate24bitImage(source.get(), d, angle, n,
                                                                 ProgressRecorder::Callback, 0,
                                                                 1000);
                                     }),
                                     RunCall([&](PRuda* d) {
                                         return Turn(source.get(), d, angle, 2, n, 0,
                                                     VIVI_TURN_EXPORT_EDGE | VIVI_TURN_EXTEND);
                                     })));
                } else {
                    ASSERT_TRUE(Same(
                        RunCall([&](PRuda* d) {
                            // An 8-bit gray pixel stores its level directly, so 77 serves
                            // unchanged as the export's gray level and as the turn's stored
                            // background.
                            return RotateGrayImage(source.get(), d, angle, n, 77,
                                                   ProgressRecorder::Callback, 0, 1000);
                        }),
                        RunCall([&](PRuda* d) {
                            return Turn(source.get(), d, angle, 2, n, 77, VIVI_TURN_EXPORT_EDGE);
                        })));
                }
            }
        }
    }
}

// ---- fractional angles against an inverse mapping ---------------------------------------------

// Samples of a pixel of a mixable layout: count and bits (16-bit samples high byte first).
struct Layout {
    int samples;
    bool wide;
};

// The default is there for kBgr24. A palette or packed type would land in it as well and be read
// as three separate bytes, so the callers pass just the types whose samples can be averaged.
Layout LayoutOf(int type) {
    switch (type) {
        case ruda::kGray8:
            return {1, false};
        case ruda::kGray16:
            return {1, true};
        case ruda::kBgr48:
            return {3, true};
        case ruda::kBgrx32:
        case ruda::kBgra32:
            return {4, false};
        default:
            return {3, false};
    }
}

// Reads one pixel as plain numbers in stored order, so that the reference code can do the same
// arithmetic for 8-bit and 16-bit layouts. The layout must belong to the image's type, as it
// decides how many bytes are indexed.
std::vector<uint32_t> SamplesAt(const PRuda& image, int x, int y, Layout layout) {
    const std::vector<uint8_t> bytes = testsupport::PixelBytes(image, x, y);
    std::vector<uint32_t> samples(static_cast<size_t>(layout.samples));
    for (int i = 0; i < layout.samples; ++i) {
        // For a wide layout two bytes make one sample: 0x12 followed by 0x34 becomes 0x12 << 8 |
        // 0x34 = 0x1234, or 4660. Narrow samples are the bytes themselves.
        samples[static_cast<size_t>(i)] =
            layout.wide ? static_cast<uint32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    }
    return samples;
}

// The samples of a stored pixel value, through a one-pixel image.
std::vector<uint32_t> SamplesOf(int type, uint64_t value, Layout layout) {
    // Going through SetPixel and SamplesAt leaves the conversion from a packed value to sample
    // order to the library, so expected backgrounds are in the same form as the samples read from
    // a result.
    PRuda pixel;
    pixel.CreateImage(type, 1, 1, 0, nullptr, 0, 0, 15, 0, 0);
    pixel.SetPixel(0, 0, value);
    return SamplesAt(pixel, 0, 0, layout);
}

// The destination of a turn of w x h by a degrees holds the turned picture: about w |cos| +
// h |sin| by w |sin| + h |cos|, give or take the pixels the box rules add or drop.
void ExpectTurnedSize(const PRuda& turned, int w, int h, double degrees) {
    // For 20 x 10 at 30 degrees this gives about 20 * 0.866 + 10 * 0.5 = 22.3 wide and 20 * 0.5 +
    // 10 * 0.866 = 18.7 high. The absolute values make the formula hold in each quadrant and for
    // negative angles.
    const double t = degrees * kPi / 180;
    const double width = w * std::fabs(std::cos(t)) + h * std::fabs(std::sin(t));
    const double height = w * std::fabs(std::sin(t)) + h * std::fabs(std::cos(t));
    EXPECT_NEAR(turned.GetImageWidth(), width, 2.5);
    EXPECT_NEAR(turned.GetImageHeight(), height, 2.5);
}

// Bilinear and nearest: destination pixel (x, y) at (dx, dy) from the destination's centre
// comes from the source at the centre plus (dx, dy) turned back: (dx cos - dy sin, dx sin + dy
// cos), the centres at ((extent + 1) / 2) whole.
struct Inverse {
    double c, s;
    int cx, cy, ncx, ncy;
    // The centres use integer division, so extents of 9 and 10 both give 5. The turned image must
    // already exist, because its real size, not the estimated one, fixes the destination centre.
    Inverse(const PRuda& source, const PRuda& turned, double degrees)
        : c(std::cos(degrees * kPi / 180)),
          s(std::sin(degrees * kPi / 180)),
          cx((source.GetImageWidth() + 1) / 2),
          cy((source.GetImageHeight() + 1) / 2),
          ncx((turned.GetImageWidth() + 1) / 2),
          ncy((turned.GetImageHeight() + 1) / 2) {}
    // U and V are offsets from the source's centre, not positions; callers add cx and cy
    // themselves, since the nearest test has to truncate before adding. At 90 degrees c is 0 and s
    // is 1, so a pixel 3 columns right of the destination's centre gives U = 0 and V = 3: it comes
    // from 3 rows further down the source.
    double U(int x, int y) const { return (x - ncx) * c - (y - ncy) * s; }
    double V(int x, int y) const { return (x - ncx) * s + (y - ncy) * c; }
};

// Weighs the four source pixels around (sx, sy) by their nearness and takes the background for
// those that fall outside, which is what makes the border fade. The sums stay unrounded, leaving
// the caller to allow for rounding.
std::vector<double> BilinearReference(const PRuda& source, double sx, double sy, Layout layout,
                                      const std::vector<uint32_t>& background) {
    const int w = source.GetImageWidth(), h = source.GetImageHeight();
    // Floor, not a cast, because positions just outside the left or top edge are negative. For sx
    // = -0.25, x0 is -1 and fx is 0.75, so the background column weighs 0.25 and column 0 weighs
    // 0.75; a cast would give x0 = 0 and a negative fx.
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const double fx = sx - x0, fy = sy - y0;
    std::vector<double> out(static_cast<size_t>(layout.samples), 0.0);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const int x = x0 + i, y = y0 + j;
            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
            const std::vector<uint32_t> v = inside ? SamplesAt(source, x, y, layout) : background;
            const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            // Each sample is mixed on its own, alpha included: the colours are not multiplied by
            // alpha first, and the tested turn is held to the same rule.
            for (int k = 0; k < layout.samples; ++k)
                out[static_cast<size_t>(k)] += weight * v[static_cast<size_t>(k)];
        }
    }
    return out;
}

TEST(ViviTurnImage, FractionalBilinearTurnsFollowTheInverseMapping) {
    // A fixed seed makes the sizes and pictures the same on each run. They are drawn in sequence,
    // so adding a type, an angle or another draw changes every case after it.
    std::mt19937 random(3);
    for (int type :
         {ruda::kBgr24, ruda::kGray8, ruda::kGray16, ruda::kBgr48, ruda::kBgra32, ruda::kBgrx32}) {
        for (double degrees : {0.4, -2.75, 17.5, 33.3, 123.456, 200.01, -89.5}) {
            const int w = 9 + static_cast<int>(random() % 20),
                      h = 5 + static_cast<int>(random() % 15);
            auto source = MakeImage(type, w, h, random());
            // Type number 8 keeps the whole value; for the others the mask leaves the low 32 bits,
            // 0xC3D4E5F6.
            const uint64_t background = 0x0000A1B2C3D4E5F6ull & (type == 8 ? ~0ull : 0xFFFFFFFFull);
            PRuda turned;
            ASSERT_EQ(Turn(source.get(), &turned, degrees, VIVI_TURN_BILINEAR, 1, background, 0),
                      1);
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(degrees) +
                         " degrees");
            ASSERT_EQ(turned.GetImageType(), type);
            ExpectTurnedSize(turned, w, h, degrees);
            const Layout layout = LayoutOf(type);
            // With alpha the surround is expected to be transparent whatever the top byte of the
            // background says, so 0xC3D4E5F6 is expected as 0x00D4E5F6.
            const uint64_t outside = type == ruda::kBgra32 ? background & 0xFFFFFF : background;
            const std::vector<uint32_t> fill = SamplesOf(type, outside, layout);
            const Inverse inverse(*source, turned, degrees);
            for (int y = 0; y < turned.GetImageHeight(); ++y) {
                for (int x = 0; x < turned.GetImageWidth(); ++x) {
                    const double sx = inverse.cx + inverse.U(x, y);
                    const double sy = inverse.cy + inverse.V(x, y);
                    const std::vector<uint32_t> got = SamplesAt(turned, x, y, layout);
                    // Between -1 and the extent, at least one of the four neighbours lies in the
                    // picture. With w = 9, sx = 8.5 still mixes column 8 with the background,
                    // while from sx = 9 on nothing but background would contribute, so the fill is
                    // used directly.
                    const bool drawn = sx > -1 && sx < w && sy > -1 && sy < h;
                    const std::vector<double> want =
                        drawn ? BilinearReference(*source, sx, sy, layout, fill)
                              : std::vector<double>(fill.begin(), fill.end());
                    for (int k = 0; k < layout.samples; ++k) {
                        // The reference is an unrounded double and the result a whole number, so
                        // one step is allowed. The same single step applies to 16-bit samples,
                        // where it is a far stricter demand relative to the range.
                        ASSERT_NEAR(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)], 1.0)
                            << "pixel " << x << ", " << y << ", sample " << k;
                    }
                }
            }
        }
    }
}

// Nearest sampling copies pixels and mixes nothing, so all the types can be tested and have to
// keep their type, and the stored bytes are compared exactly instead of within a step.
TEST(ViviTurnImage, FractionalNearestTurnsFollowTheInverseMapping) {
    std::mt19937 random(4);
    for (int type = 0; type < testsupport::kTypeCount; ++type) {
        for (double degrees : {0.25, 12.5, -41.7, 150.2, 271.9}) {
            const int w = 6 + static_cast<int>(random() % 25),
                      h = 4 + static_cast<int>(random() % 17);
            auto source = MakeImage(type, w, h, random());
            PRuda turned;
            ASSERT_EQ(Turn(source.get(), &turned, degrees, VIVI_TURN_NEAREST, 1, 1, 0), 1);
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(degrees) +
                         " degrees");
            ASSERT_EQ(turned.GetImageType(), type);
            ExpectTurnedSize(turned, w, h, degrees);
            PRuda blank;  // the background pixel as a destination of the type stores it
            blank.CreateImage(type, 1, 1, 0, nullptr, 0, 0, 15, 0, 0);
            // The 1 here is the background passed to Turn above; the two must stay equal for the
            // expected surround to be right.
            blank.Clear(1);
            const Inverse inverse(*source, turned, degrees);
            for (int y = 0; y < turned.GetImageHeight(); ++y) {
                for (int x = 0; x < turned.GetImageWidth(); ++x) {
                    const double u = inverse.U(x, y), v = inverse.V(x, y);
                    // Positions within a hair of a pixel edge may fall either way.
                    if (std::fabs(u - std::round(u)) < 1e-6 || std::fabs(v - std::round(v)) < 1e-6)
                        continue;
                    // The offset is truncated toward zero before the centre is added. With cx = 5,
                    // both u = 0.6 and u = -0.6 give column 5; truncating the sum 4.4 instead
                    // would give column 4 and shift everything left of the centre by one pixel.
                    const int sx = inverse.cx + static_cast<int>(std::trunc(u));
                    const int sy = inverse.cy + static_cast<int>(std::trunc(v));
                    const bool drawn = sx >= 0 && sx < w && sy >= 0 && sy < h;
                    const std::vector<uint8_t> want = drawn
                                                          ? testsupport::PixelBytes(*source, sx, sy)
                                                          : testsupport::PixelBytes(blank, 0, 0);
                    if (type == ruda::kPalette4 || type == ruda::kPalette8 ||
                        type == ruda::kBilevel)
                        if (!drawn) continue;  // the background is the nearest palette entry
                    ASSERT_EQ(testsupport::PixelBytes(turned, x, y), want)
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// The supersampled exports' frame: the destination box of supersample_geometry.h, sample (i, j)
// of pixel (k, r) at the box corner plus (k + (i + 0.5) / n, r + (j + 0.5) / n), turned back, and
// its source pixel by truncation (of v - 0.999 below 0). Each sample's position is worked out on
// its own here, where the turn carries it along a row by additions: a sample that falls within
// a rounding of a pixel edge may land either side, so a few pixels may differ by more than one.
TEST(ViviTurnImage, FractionalSupersampledTurnsFollowTheInverseMapping) {
    std::mt19937 random(5);
    for (int type : {ruda::kBgr24, ruda::kGray8, ruda::kGray16, ruda::kBgr48, ruda::kBgra32}) {
        for (double degrees : {0.6, 21.25, -67.1, 144.4}) {
            // Gives grids from 1 x 1 to 4 x 4. A grid of 1 takes a single sample at the pixel's
            // middle.
            const int n = 1 + static_cast<int>(random() % 4);
            const int w = 8 + static_cast<int>(random() % 20),
                      h = 5 + static_cast<int>(random() % 15);
            auto source = MakeImage(type, w, h, random());
            const uint64_t background = 0x00000000C0FFEE11ull;
            PRuda turned;
            ASSERT_EQ(
                Turn(source.get(), &turned, degrees, VIVI_TURN_SUPERSAMPLED, n, background, 0), 1);
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(degrees) +
                         " degrees, grid " + std::to_string(n));
            ASSERT_EQ(turned.GetImageType(), type);
            const Layout layout = LayoutOf(type);
            const std::vector<uint32_t> fill =
                SamplesOf(type, type == ruda::kBgra32 ? background & 0xFFFFFF : background, layout);
            // The angle feeds DestinationBox, whose size is compared for equality below. A tiny
            // change in the conversion could move a box edge across a whole number, so the literal
            // matters here.
            const double t = degrees * 3.14159265359 / 180.0;
            const double s = std::sin(t), c = std::cos(t);
            const vivi::supersample::Box box = vivi::supersample::DestinationBox(w, h, s, c);
            // Exact, unlike the tolerance of ExpectTurnedSize: the loops below place their samples
            // from the box corner, so a box of another size would make each comparison
            // meaningless.
            ASSERT_EQ(turned.GetImageWidth(), box.width());
            ASSERT_EQ(turned.GetImageHeight(), box.height());
            // Close to a floor, but not the same: 2.7 gives 2, -0.4 gives trunc(-1.399) = -1, and
            // -0.0005 gives trunc(-0.9995) = 0 where a floor would give -1. Replacing it with
            // std::floor would move samples just below a whole number.
            const auto index = [](double v) {
                return static_cast<int64_t>(v < 0 ? std::trunc(v - 0.999) : std::trunc(v));
            };
            int far = 0;
            for (int r = 0; r < turned.GetImageHeight(); ++r) {
                for (int k = 0; k < turned.GetImageWidth(); ++k) {
                    std::vector<uint64_t> sums(static_cast<size_t>(layout.samples), 0);
                    for (int j = 0; j < n; ++j) {
                        for (int i = 0; i < n; ++i) {
                            // The samples sit at the middles of the grid's cells: for n = 2 they
                            // are 0.25 and 0.75 into the pixel, in both directions.
                            const double X = box.minX + k + (i + 0.5) / n;
                            const double Y = box.minY + r + (j + 0.5) / n;
                            // The index is taken of the offset from the centre and the whole
                            // centre is added afterwards, since the rule for negative values
                            // applies to the offset and not to the final column.
                            const int64_t sx = index(X * c - Y * s) + (w + 1) / 2;
                            const int64_t sy = index(X * s + Y * c) + (h + 1) / 2;
                            const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                            const std::vector<uint32_t> v =
                                inside ? SamplesAt(*source, static_cast<int>(sx),
                                                   static_cast<int>(sy), layout)
                                       : fill;
                            for (int q = 0; q < layout.samples; ++q)
                                sums[static_cast<size_t>(q)] += v[static_cast<size_t>(q)];
                        }
                    }
                    const std::vector<uint32_t> got = SamplesAt(turned, k, r, layout);
                    for (int q = 0; q < layout.samples; ++q) {
                        // Integer division drops the remainder: with n = 2 a sum of 1023 gives
                        // 255, not 256. The turn is expected to cut its averages the same way.
                        const uint64_t want = sums[static_cast<size_t>(q)] / (n * n);
                        // Counts samples, not pixels, so one misplaced sample point can add up to
                        // three or four for a colour pixel.
                        if (got[static_cast<size_t>(q)] != want) ++far;
                    }
                }
            }
            // Allows one hundredth of the pixel count, and at least 2 for small results: 30 x 20
            // allows 6. A systematic shift would affect far more than that on a random picture.
            EXPECT_LE(far, std::max(2, turned.GetImageWidth() * turned.GetImageHeight() / 100));
        }
    }
}

// ---- the border -------------------------------------------------------------------------------

// A uniform picture over another background: every sample of the result lies between the two,
// so there is no rim of another colour; with alpha the surround is transparent and the border's
// alpha falls from the picture's toward 0.
TEST(ViviTurnImage, TheBorderBlendsTowardTheBackground) {
    for (int sampling : {VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
        for (int type : {ruda::kBgr24, ruda::kGray8, ruda::kBgra32, ruda::kGray16}) {
            PRuda source;
            source.CreateImage(type, 40, 30, 0, nullptr, 0, 0, 15, 0, 0);
            const uint64_t inside = type == ruda::kBgra32   ? 0xFF3D2313u
                                    : type == ruda::kGray16 ? 5000
                                                            : 0x3D2313;
            source.Clear(inside);
            const uint64_t background = type == ruda::kGray16 ? 60000 : 0xF0E0D0;
            PRuda turned;
            ASSERT_EQ(Turn(&source, &turned, 30.5, sampling, 3, background, 0), 1);
            const Layout layout = LayoutOf(type);
            // Both end points go through SamplesOf, so they are compared in the form in which the
            // type stores them, however much of the packed value it keeps.
            const auto a = SamplesOf(type, inside, layout);
            const auto b =
                SamplesOf(type, type == ruda::kBgra32 ? background & 0xFFFFFF : background, layout);
            int blended = 0;
            for (int y = 0; y < turned.GetImageHeight(); ++y) {
                for (int x = 0; x < turned.GetImageWidth(); ++x) {
                    const auto v = SamplesAt(turned, x, y, layout);
                    bool between = false;
                    for (int k = 0; k < layout.samples; ++k) {
                        const uint32_t low = std::min(a[k], b[k]), high = std::max(a[k], b[k]);
                        // The 1 is added to v instead of being taken from low, because the samples
                        // are unsigned and low - 1 would wrap round when low is 0.
                        ASSERT_GE(v[k] + 1, low)
                            << sampling << ", type " << type << " at " << x << ", " << y;
                        ASSERT_LE(v[k], high + 1)
                            << sampling << ", type " << type << " at " << x << ", " << y;
                        // A pixel counts as blended if any sample is more than one step from both
                        // ends, so a rounded end value does not count. With ends 19 and 208,
                        // values from 21 to 206 qualify.
                        between = between || (v[k] > low + 1 && v[k] + 1 < high);
                    }
                    blended += between;
                }
            }
            // Counts pixels once each, however many of their samples lie between. A border that
            // was cut hard would leave the count at 0 while still passing the range checks above.
            EXPECT_GT(blended, 40) << "the border is blended, not cut";
            if (type == ruda::kBgra32) {
                // At 30.5 degrees the corner of the destination lies well outside the turned
                // picture, so it shows the pure surround.
                EXPECT_EQ(SamplesAt(turned, 0, 0, layout)[3], 0u) << "a transparent surround";
            }
        }
    }
    // The exports' border fades toward white instead: a black picture on black gets a light rim.
    PRuda black;
    black.CreateImage(ruda::kGray8, 40, 30, 0, nullptr, 0, 0, 15, 0, 0);
    black.Clear(0);
    PRuda clean, rim;
    ASSERT_EQ(Turn(&black, &clean, 30.5, VIVI_TURN_BILINEAR, 1, 0, 0), 1);
    ASSERT_EQ(Turn(&black, &rim, 30.5, VIVI_TURN_BILINEAR, 1, 0, VIVI_TURN_EXPORT_EDGE), 1);
    // The highest level found in each result tells them apart: black mixed with a black background
    // can give nothing but 0, so any light pixel must come from the way the border is treated. The
    // loop runs over the first result's extents and relies on the second having the same size.
    uint32_t cleanMax = 0, rimMax = 0;
    for (int y = 0; y < clean.GetImageHeight(); ++y) {
        for (int x = 0; x < clean.GetImageWidth(); ++x) {
            cleanMax = std::max(cleanMax, clean.GetPixel(x, y, nullptr));
            rimMax = std::max(rimMax, rim.GetPixel(x, y, nullptr));
        }
    }
    EXPECT_EQ(cleanMax, 0u);
    EXPECT_GT(rimMax, 100u);
}

// ---- types, exact turns, progress, checks --------------------------------------------------

TEST(ViviTurnImage, TypesThatCannotMixTurnThroughColourOrGray) {
    // One row for each type whose stored values are not separate samples. Palette pictures come
    // back as 24-bit colour, packed ones return to their own type, and bilevel ones return to two
    // levels unless the flag asks for gray.
    struct Case {
        int type;
        int flags;
        int resultType;
    };
    // clang-format off
    const Case cases[] = {
        {ruda::kPalette4, 0,                     ruda::kBgr24},
        {ruda::kPalette8, 0,                     ruda::kBgr24},
        {ruda::kRgb555,   0,                     ruda::kRgb555},
        {ruda::kRgb565,   0,                     ruda::kRgb565},
        {ruda::kBilevel,  0,                     ruda::kBilevel},
        {ruda::kBilevel,  VIVI_TURN_GRAY_RESULT, ruda::kGray8},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Nearest sampling is left out because it copies stored values and needs no working type;
        // its own test shows that it keeps the type.
        for (int sampling : {VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
            SCOPED_TRACE("type " + std::to_string(c.type) + ", sampling " +
                         std::to_string(sampling));
            auto source = MakeImage(c.type, 23, 17, 9);
            PRuda turned;
            // A threshold of 100, not the helper's default of 128, shows that the argument is
            // really used: grays from 100 to 127 would otherwise come out in the other entry.
            ASSERT_EQ(Turn(source.get(), &turned, 12.5, sampling, 2, 0, c.flags, 100), 1);
            EXPECT_EQ(turned.GetImageType(), c.resultType);
            // The same turn of the source's colours (or gray) in the working type.
            PRuda working;
            const int workingType = c.type == ruda::kBilevel ? ruda::kGray8 : ruda::kBgr24;
            working.CreateImage(workingType, 23, 17, 0, nullptr, 2835, 2835, 15, 0, 0);
            // Sized for 24-bit colour at 3 bytes a pixel. Gray lines use the first 23 bytes.
            std::vector<uint8_t> row(23 * 3);
            for (int y = 0; y < 17; ++y) {
                if (workingType == ruda::kGray8)
                    source->GetGrayHorLine(0, 22, y, row.data(), nullptr);
                else
                    source->Get24bitHorLine(0, 22, y, row.data());
                working.PutHorLine(0, 22, y, row.data());
            }
            PRuda expected;
            // The expected picture comes from the same function, but on a type it can mix
            // directly. Those types are checked against the independent mapping in the fractional
            // tests, so this test adds just the conversions before and after.
            ASSERT_EQ(Turn(&working, &expected, 12.5, sampling, 2, 0, 0), 1);
            ASSERT_EQ(expected.GetImageWidth(), turned.GetImageWidth());
            ASSERT_EQ(expected.GetImageHeight(), turned.GetImageHeight());
            for (int y = 0; y < turned.GetImageHeight(); ++y) {
                for (int x = 0; x < turned.GetImageWidth(); ++x) {
                    const uint32_t want = expected.GetPixel(x, y, nullptr);
                    if (c.resultType == ruda::kBilevel) {
                        // the lighter entry (white, entry 1) from a gray of 100 up
                        ASSERT_EQ(turned.GetPixel(x, y, nullptr), want >= 100 ? 1u : 0u);
                    } else if (c.resultType == ruda::kRgb555 || c.resultType == ruda::kRgb565) {
                        // The expected 24-bit pixel is packed by writing it into a one-pixel
                        // image, so the reduction to 5 or 6 bits is the library's own and not a
                        // second formula kept here.
                        PRuda packed;
                        packed.CreateImage(c.resultType, 1, 1, 0, nullptr, 0, 0, 15, 0, 0);
                        packed.Put24bitHorLine(0, 0, 0,
                                               testsupport::PixelBytes(expected, x, y).data());
                        ASSERT_EQ(turned.GetPixel(x, y, nullptr), packed.GetPixel(0, 0, nullptr));
                    } else {
                        ASSERT_EQ(turned.GetPixel(x, y, nullptr), want);
                    }
                }
            }
        }
    }
}

TEST(ViviTurnImage, MultiplesOfNinetyAreExactTurns) {
    for (int type = 0; type < testsupport::kTypeCount; ++type) {
        auto source = MakeImage(type, 13, 7, 21 + type);
        for (double degrees : {90.0, -270.0, 180.0, 270.0, -90.0, 0.0, 720.0}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(degrees));
            // fmod keeps the sign of its first argument, hence the second step: -270 becomes -270
            // + 360 = 90, and 720 becomes 0 + 360 and then 0. These values are exact in a double,
            // so the comparisons with == below hold.
            const double reduced = std::fmod(std::fmod(degrees, 360) + 360, 360);
            const Outcome exact = RunCall([&](PRuda* d) {
                if (reduced == 90)
                    return RotateImageLeft(source.get(), d, ProgressRecorder::Callback, 0, 1000);
                if (reduced == 180)
                    return RotateImage180(source.get(), d, ProgressRecorder::Callback, 0, 1000);
                if (reduced == 270)
                    return RotateImageRight(source.get(), d, ProgressRecorder::Callback, 0, 1000);
                // An angle of 0 is expected to be a plain copy. GenerateImage gets no callback
                // here, so Same also requires the turn by 0 or 720 degrees to make no reports.
                return d->GenerateImage(source.get(), 15, 0, 0);
            });
            ASSERT_TRUE(Same(exact, RunCall([&](PRuda* d) {
                                 return Turn(source.get(), d, degrees, VIVI_TURN_NEAREST, 1, 0, 0);
                             })));
        }
    }
}

// An angle beyond the 32-bit range turns as its remainder modulo 360 does.
TEST(ViviTurnImage, HugeAnglesTurnAsTheirRemainder) {
    auto source = MakeImage(ruda::kBgr24, 17, 11, 8);
    for (int sampling : {VIVI_TURN_NEAREST, VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
        // Both the sum and its remainder are exact in a double. 1e12 leaves 280 when divided by
        // 360, so this angle has to turn as 310.5 degrees; converting it to a 32-bit integer on
        // the way would lose it.
        const double huge = 1e12 + 30.5;
        ASSERT_TRUE(
            Same(RunCall([&](PRuda* d) {
                     return Turn(source.get(), d, std::fmod(huge, 360), sampling, 2, 7, 0);
                 }),
                 RunCall([&](PRuda* d) { return Turn(source.get(), d, huge, sampling, 2, 7, 0); })))
            << sampling;
    }
}

// Clean edges keep the source's resolution whatever the sampling (a bilevel page through gray
// included); the exports' edge keeps the exports' (none for the supersampled ones).
TEST(ViviTurnImage, TheResultKeepsTheSourcesResolution) {
    for (int type : {ruda::kBgr24, ruda::kBilevel, ruda::kBgra32})
        for (int sampling : {VIVI_TURN_NEAREST, VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
            // The two resolutions differ so that exchanging the axes, or copying one to both,
            // would be noticed.
            auto source = MakeImage(type, 19, 12, 3, 11811, 5906);
            PRuda turned;
            ASSERT_TRUE(Turn(source.get(), &turned, 2.5, sampling, 2, 0, 0)) << type;
            EXPECT_EQ(turned.GetDpmX(), 11811) << type << " " << sampling;
            EXPECT_EQ(turned.GetDpmY(), 5906) << type << " " << sampling;
        }
    auto source = MakeImage(ruda::kBgr24, 19, 12, 3, 11811, 5906);
    PRuda exported, turned;
    ASSERT_TRUE(Rotate24bitImage(source.get(), &exported, 3, 2, nullptr, 0, 0));
    // VIVI_TURN_EXTEND together with the export edge is the combination that matches
    // Rotate24bitImage, as in the whole-degree test, so the resolutions are compared between
    // equivalent calls.
    ASSERT_TRUE(Turn(source.get(), &turned, 3, VIVI_TURN_SUPERSAMPLED, 2, 0,
                     VIVI_TURN_EXTEND | VIVI_TURN_EXPORT_EDGE));
    EXPECT_EQ(turned.GetDpmX(), exported.GetDpmX());
    EXPECT_EQ(turned.GetDpmY(), exported.GetDpmY());
}

TEST(ViviTurnImage, ReportsRowsAndCancels) {
    // Keeps the rows on a single thread, so that the number of reports before a cancel takes
    // effect is fixed.
    testsupport::ForcedThreads threads(1);
    for (int sampling : {VIVI_TURN_NEAREST, VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
        for (int type : {ruda::kBgr24, ruda::kBgra32, ruda::kPalette8}) {
            auto source = MakeImage(type, 30, 20, 2);
            const Outcome whole =
                RunCall([&](PRuda* d) { return Turn(source.get(), d, 10.5, sampling, 2, 0, 0); });
            ASSERT_EQ(whole.result, 1);
            // The expected count comes from the destination's height, not the source's 20 rows,
            // because the turn makes its reports for the rows it writes.
            const int rows = whole.image->GetImageHeight();
            ASSERT_EQ(whole.reports.size(), static_cast<size_t>(rows) + 2)
                << "Begin, a row each, Finish";
            EXPECT_EQ(whole.reports.front(), 0);
            EXPECT_EQ(whole.reports.back(), 1000);
            // The same turn again, with the recorder set to cancel at 3. The count of 4 reports is
            // the same for each type and sampling, so a sampler that kept working through its rows
            // after the cancel would fail here.
            const Outcome cancelled = RunCall(
                [&](PRuda* d) { return Turn(source.get(), d, 10.5, sampling, 2, 0, 0); }, 3);
            EXPECT_EQ(cancelled.result, 0);
            EXPECT_EQ(cancelled.reports.size(), 4u);
        }
    }
}

TEST(ViviTurnImage, RefusesBadArgumentsWithoutReports) {
    auto source = MakeImage(ruda::kBgr24, 10, 10, 1);
    PRuda empty;
    // Each row has one bad argument and otherwise valid ones, so a refusal can be put down to that
    // argument: a null or empty source, an angle that is not finite, a sampling outside 0 to 2, a
    // grid of 0 when supersampling, and a flag bit that is not accepted.
    struct Case {
        PRuda* source;
        double angle;
        int sampling;
        int grid;
        int flags;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr,      10, 0, 1, 0},
        {&empty,       10, 0, 1, 0},
        {source.get(), std::nan(""), 0, 1, 0},
        {source.get(), INFINITY, 1, 1, 0},
        {source.get(), 10, 3, 1, 0},
        {source.get(), 10, -1, 1, 0},
        {source.get(), 10, 2, 0, 0},
        {source.get(), 10, 0, 1, 64},
    };
    // clang-format on
    for (const Case& c : cases) {
        PRuda destination;
        // A new recorder for each case, alive during the call, so a report made before the refusal
        // would show up in its values.
        ProgressRecorder recorder;
        EXPECT_EQ(ViviTurnImage(c.source, &destination, c.angle, c.sampling, c.grid, 0, c.flags,
                                128, ProgressRecorder::Callback, 0, 100),
                  0);
        EXPECT_TRUE(recorder.values.empty());
    }
    ProgressRecorder recorder;
    // Turning an image into itself has to be refused, as the destination would be replaced while
    // its pixels are still being read.
    EXPECT_EQ(ViviTurnImage(source.get(), source.get(), 10, 0, 1, 0, 0, 128,
                            ProgressRecorder::Callback, 0, 100),
              0);
    EXPECT_EQ(ViviTurnImage(source.get(), nullptr, 10, 0, 1, 0, 0, 128, ProgressRecorder::Callback,
                            0, 100),
              0);
    EXPECT_TRUE(recorder.values.empty());
}

// A source the operations may not address (memory type 8) and a destination that already holds
// an image of the result's shape (its block kept, its bytes scribbled over) give what a plain
// source into a new destination gives.
TEST(ViviTurnImage, UnaddressableSourcesAndUsedDestinations) {
    for (int type = 0; type < testsupport::kTypeCount; ++type) {
        for (int sampling : {VIVI_TURN_NEAREST, VIVI_TURN_BILINEAR, VIVI_TURN_SUPERSAMPLED}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", sampling " + std::to_string(sampling));
            auto plain = MakeImage(type, 21, 14, 40 + type);
            // Same type, size and seed as the plain source, so the two differ in the memory type
            // alone and any difference in the results comes from how the source is read.
            auto locked = MakeImage(type, 21, 14, 40 + type, 2835, 2835, 8);
            const auto turn = [&](PRuda* source, PRuda* d) {
                return Turn(source, d, 33.3, sampling, 2, 0x445566, 0);
            };
            const Outcome fresh = RunCall([&](PRuda* d) { return turn(plain.get(), d); });
            ASSERT_EQ(fresh.result, 1);
            ASSERT_TRUE(Same(fresh, RunCall([&](PRuda* d) { return turn(locked.get(), d); })));
            // The order matters: the copy gives the destination the result's exact shape, the
            // random fill then overwrites its pixels, and the turn comes last. Any byte the turn
            // fails to write, padding of a shortcut included if it is visible as a pixel, would
            // keep a random value and differ from the fresh result.
            const Outcome used = RunCall([&](PRuda* d) {
                d->CopyImage(fresh.image.get());
                testsupport::FillRandom(*d, 99);
                return turn(plain.get(), d);
            });
            ASSERT_TRUE(Same(fresh, used));
        }
    }
}

// ---- CPU paths and threads ---------------------------------------------------------------------

TEST(ViviTurnImage, EveryPathAndThreadCountGivesThePlainBytes) {
    using vivi_common::CpuPath;
    for (uint32_t seed : rotatefastpath::CaseSeeds(9000, 150)) {
        // All the properties of a case are drawn from its seed, so the seed in the trace
        // identifies a failing case. Inserting or removing a draw changes the ones after it for
        // each seed.
        rotatefastpath::CaseDraw draw(seed);
        // A 0 from the first draw takes a type from the full table; otherwise the choice is
        // between kBgr24 and kGray8, which therefore get most of the cases.
        const int type = draw.Pick(0, 3) == 0 ? testsupport::kAllTypes[draw.Pick(0, 10)]
                         : draw.Pick(0, 1)    ? ruda::kBgr24
                                              : ruda::kGray8;
        const auto size = draw.Size(40, 12, 2);
        // Tenths of a degree over two full turns either way, plus up to 99 thousandths: 305 and 40
        // give 30.5 + 0.04 = 30.54. Whole degrees and exact quarter turns remain possible.
        const double degrees = draw.Pick(-7200, 7200) / 10.0 + draw.Pick(0, 99) / 1000.0;
        const int sampling = draw.Pick(0, 2);
        const int grid = draw.Pick(1, 4);
        const int flags = draw.Pick(0, 3) == 0 ? VIVI_TURN_EXPORT_EDGE : 0;
        const uint64_t background = draw.Bits();
        SCOPED_TRACE("seed " + std::to_string(seed) + ": type " + std::to_string(type) + ", " +
                     std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                     std::to_string(degrees) + " degrees, sampling " + std::to_string(sampling));
        auto source = MakeImage(type, size.width, size.height, seed, 2835, 2835, draw.MemType());
        const auto turn = [&](PRuda* d) {
            return Turn(source.get(), d, degrees, sampling, grid, background, flags);
        };
        // Declared outside the block because the forced settings must end with it, before the loop
        // below forces its own, while the reference has to outlive them.
        Outcome plain;
        {
            testsupport::ForcedThreads one(1);
            testsupport::ForcedCpuPath cpu(CpuPath::kPlain);
            // Set around the reference run alone and switched by the parity of the seed, so the
            // other runs are compared with references made under both settings.
            rotatefastpath::StoreRowsScope rows(seed % 2 == 0);
            plain = RunCall(turn);
        }
        for (CpuPath path : rotatefastpath::EveryPath()) {
            // One thread isolates the CPU path itself; three also split the work unevenly for many
            // heights. Same compares the reports too, so the progress sequence must not depend on
            // the number of threads.
            for (int threads : {1, 3}) {
                testsupport::ForcedThreads forced(threads);
                testsupport::ForcedCpuPath cpu(path);
                ASSERT_TRUE(Same(plain, RunCall(turn)))
                    << vivi_common::CpuPathName(path) << ", " << threads << " threads";
            }
        }
    }
}

}  // namespace

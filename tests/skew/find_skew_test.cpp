// ViviFindSkew on pages drawn here: lines of word-like blocks, a ruled table and both, turned
// by known fractional angles through an inverse mapping written in the test, then stored as
// gray, colour and bilevel images. The angle must be found within 0.05 degree; a blank page and
// a photograph-like field must give a low confidence.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "support/forced_threads.h"
#include "support/images.h"
#include "support/skewed_page.h"
#include "vivi_skew.h"

namespace {

using testsupport::Content;
using testsupport::DrawPage;
using testsupport::StorePage;
using testsupport::TurnPage;
constexpr double kPi = testsupport::kPi;

struct Found {
    int32_t result;
    double angle = 99, confidence = -1;
};

Found Find(PRuda* image, double range = 0) {
    Found found;
    found.result = ViviFindSkew(image, range, &found.angle, &found.confidence, nullptr, 0, 0);
    return found;
}

class FindSkew : public testing::Test {
  protected:
    testsupport::ForcedThreads oneThread{1};
};

TEST_F(FindSkew, FindsTheAngleOfTextTablesAndBothWithinFiveHundredthsOfADegree) {
    struct Case {
        Content content;
        double degrees;
        int type;
    };
    // clang-format off
    const Case cases[] = {
        {Content::kText,  0.0,   ruda::kGray8},
        {Content::kText,  0.37,  ruda::kGray8},
        {Content::kText,  -1.73, ruda::kBgr24},
        {Content::kText,  3.21,  ruda::kBilevel},
        {Content::kText,  -4.6,  ruda::kGray8},
        {Content::kTable, 2.05,  ruda::kGray8},
        {Content::kTable, -0.12, ruda::kBilevel},
        {Content::kMixed, 1.44,  ruda::kBgra32},
        {Content::kMixed, -2.9,  ruda::kPalette8},
    };
    // clang-format on
    const int width = 1240, height = 1754;  // A4 at 150 dpi
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "content " << static_cast<int>(c.content) << " angle "
                                        << c.degrees << " type " << c.type);
        const auto page = TurnPage(DrawPage(width, height, c.content, 5), width, height, c.degrees);
        const auto image = StorePage(page, width, height, c.type);
        const Found found = Find(image.get());
        ASSERT_EQ(found.result, 1);
        EXPECT_NEAR(found.angle, c.degrees, 0.05);
        EXPECT_GT(found.confidence, 0.5);
    }
}

TEST_F(FindSkew, LightInkOnDarkPaperAndAWiderRange) {
    const int width = 900, height = 1100;
    const auto page = TurnPage(DrawPage(width, height, Content::kText, 9), width, height, -11.3);
    const auto image = StorePage(page, width, height, ruda::kGray8, true);
    EXPECT_LE(std::abs(Find(image.get()).angle), 5.0) << "outside the default range";
    const Found found = Find(image.get(), 15);
    EXPECT_NEAR(found.angle, -11.3, 0.05);
}

TEST_F(FindSkew, ABlankPageOrAPhotographGivesALowConfidence) {
    const int width = 800, height = 600;
    const auto blank =
        StorePage(std::vector<uint8_t>(width * height, 0), width, height, ruda::kGray8);
    Found found = Find(blank.get());
    EXPECT_EQ(found.result, 1);
    EXPECT_EQ(found.angle, 0.0);
    EXPECT_EQ(found.confidence, 0.0);

    // waves in random directions with noise, as a photograph's gray levels have no direction
    auto photo = std::make_unique<PRuda>();
    ASSERT_TRUE(
        photo->CreateImage(ruda::kGray8, width, height, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    std::mt19937 random(3);
    struct Wave {
        double kx, ky, phase;
    };
    std::vector<Wave> waves(8);
    for (size_t k = 0; k < waves.size(); ++k) {
        const double direction = (random() % 3600) * kPi / 1800, frequency = 0.01 + 0.004 * k;
        waves[k] = {frequency * std::cos(direction), frequency * std::sin(direction),
                    (random() % 1000) / 159.0};
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 128;
            for (const Wave& wave : waves)
                v += 14 * std::sin(x * wave.kx + y * wave.ky + wave.phase);
            v += static_cast<int>(random() % 21) - 10;
            photo->SetPixel(x, y, static_cast<uint64_t>(std::clamp(v, 0.0, 255.0)));
        }
    found = Find(photo.get());
    EXPECT_EQ(found.result, 1);
    EXPECT_LT(found.confidence, 0.2);

    // noise, and noise in blobs: no direction at all (a profile that smooths by an amount that
    // depends on the angle would make one stand out)
    for (int blob : {1, 3}) {
        auto noise = std::make_unique<PRuda>();
        ASSERT_TRUE(noise->CreateImage(ruda::kGray8, width, height, 0, nullptr, 0, 0,
                                       ruda::kMemDefault, 0, 0));
        std::mt19937 pixels(17);
        std::vector<uint8_t> cells((width / blob + 1) * (height / blob + 1));
        for (uint8_t& cell : cells)
            cell = static_cast<uint8_t>(pixels());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                noise->SetPixel(x, y, cells[(y / blob) * (width / blob + 1) + x / blob]);
        found = Find(noise.get());
        EXPECT_EQ(found.result, 1);
        EXPECT_LT(found.confidence, 0.2) << "blobs of " << blob;
    }
}

TEST_F(FindSkew, RefusesBadArgumentsAndCancels) {
    const auto page = StorePage(DrawPage(300, 400, Content::kText, 1), 300, 400, ruda::kGray8);
    PRuda empty;
    double angle = 0;
    EXPECT_EQ(ViviFindSkew(nullptr, 5, &angle, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(ViviFindSkew(&empty, 5, &angle, nullptr, nullptr, 0, 0), 0);
    for (double range : {-1.0, 30.5, std::nan("")})
        EXPECT_EQ(ViviFindSkew(page.get(), range, &angle, nullptr, nullptr, 0, 0), 0) << range;
    EXPECT_EQ(ViviFindSkew(page.get(), 5, nullptr, nullptr, nullptr, 0, 0), 1);

    // Begin, then a report a unit; a cancel anywhere returns 0, Finish reports the end
    for (int threads : {1, 3}) {
        testsupport::ForcedThreads lanes(threads);
        size_t reports = 0;
        {
            testsupport::ProgressRecorder log;
            EXPECT_EQ(ViviFindSkew(page.get(), 5, &angle, nullptr, log.Callback, 0, 100000), 1);
            ASSERT_GT(log.values.size(), 4u);
            EXPECT_EQ(log.values.front(), 0);
            EXPECT_EQ(log.values.back(), 100000);
            reports = log.values.size();
        }
        // after the first rows, in the middle of the angles, at the last angle
        for (size_t cancelAt : {size_t{2}, reports / 2, reports - 2}) {
            testsupport::ProgressRecorder cancelling(static_cast<int>(cancelAt));
            EXPECT_EQ(ViviFindSkew(page.get(), 5, &angle, nullptr, cancelling.Callback, 0, 100000),
                      0)
                << "cancel at report " << cancelAt << ", threads " << threads;
        }
    }
}

}  // namespace

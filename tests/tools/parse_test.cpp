// The command-line value parsers (tools/lib/parse.h) in process: what each accepts and refuses,
// the messages of the refusals, and the sizes that a size request resolves to.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/parse.h"
#include "ruda/ruda.h"
#include "vivi_settings.h"

namespace {

using vivi::tool::AngleForm;
using vivi::tool::PixelSize;
using vivi::tool::SizeRequest;
using vivi::tool::UsageError;

// The message a refusal throws, or "" when text was accepted.
template <class Parse>
std::string Refusal(Parse parse) {
    // UsageError is the one type caught here, so an exception of another type escapes and fails
    // the calling test instead of passing for a refusal.
    try {
        parse();
    } catch (const UsageError& error) {
        return error.what();
    }
    // The prefix and substring checks below all search for non-empty text, so an accepted value,
    // which yields "", fails them as well.
    return "";
}

TEST(ParseColour, HexColoursAndRawValues) {
    const vivi::tool::Colour rgb = vivi::tool::ParseColour("#2060c0", "--background");
    EXPECT_TRUE(rgb.isRgb);
    // Red is the low byte of ColourRef and blue the low byte of Bgr: #2060c0 has red 0x20, green
    // 0x60 and blue 0xC0, which gives 0xC06020 here and 0x2060C0 on the next line.
    EXPECT_EQ(rgb.ColourRef(), 0xC06020u);
    EXPECT_EQ(rgb.Bgr(), 0x2060C0u);
    EXPECT_EQ(rgb.PixelValue(ruda::kPalette8), 0xC06020u);  // palettes match the reference
    const vivi::tool::Colour raw = vivi::tool::ParseColour("0x1234567890", "--background");
    EXPECT_FALSE(raw.isRgb);
    EXPECT_EQ(raw.PixelValue(ruda::kBgr24), 0x1234567890u);  // a raw value goes through as it is
    // The gray level of a raw value is its lowest byte, 0x90 of 0x1234567890.
    EXPECT_EQ(raw.Gray(), 0x90);
    EXPECT_EQ(vivi::tool::ParseColour("255", "x").raw, 255u);
    // The last entry is 2^64, one more than a 64-bit raw value can hold. "#12" and "#1234567" have
    // the wrong number of digits, and "0x" has none at all.
    for (const char* bad :
         {"", "#12", "#1234567", "#12345g", "-1", "+1", "12a", "0x", "18446744073709551616"}) {
        const std::string message = Refusal([&] { vivi::tool::ParseColour(bad, "--background"); });
        // rfind with position 0 can match at the start alone, so a result of 0 means that the
        // message begins with the option name and the quoted text.
        EXPECT_EQ(message.rfind("--background: '" + std::string(bad) + "'", 0), 0u)
            << bad << ": " << message;
    }
}

TEST(ParseAngle, WholeDegreesTodayDecimalsOnRequest) {
    struct Case {
        const char* text;
        // Expected results for the default form and for kDecimalDegrees; nullopt stands for a
        // refusal. "1e1" and "2147483648" tell the two apart: both are finite decimals, but
        // neither is accepted as a whole 32-bit number of degrees.
        std::optional<double> whole, decimal;
    };
    // clang-format off
    const Case cases[] = {
        {"30",          30,          30},
        {"-90",         -90,         -90},
        {"+450",        450,         450},
        {"2147483647",  2147483647., 2147483647.},
        {"-2147483648", -2147483648., -2147483648.},
        {"2147483648",  std::nullopt, 2147483648.},
        {"12.5",        std::nullopt, 12.5},
        {"-0.25",       std::nullopt, -0.25},
        {"1e1",         std::nullopt, 10},
        {"nan",         std::nullopt, std::nullopt},
        {"inf",         std::nullopt, std::nullopt},
        {"1e400",       std::nullopt, std::nullopt},
        {"0x10",        std::nullopt, std::nullopt},
        {"3x",          std::nullopt, std::nullopt},
        {"",            std::nullopt, std::nullopt},
        {"30 ",         std::nullopt, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(vivi::tool::ParseAngle(c.text), c.whole) << c.text;
        EXPECT_EQ(vivi::tool::ParseAngle(c.text, AngleForm::kDecimalDegrees), c.decimal) << c.text;
        // AngleProblem judges by the default form, so "12.5" has a problem even though the decimal
        // form accepts it.
        EXPECT_EQ(vivi::tool::AngleProblem(c.text).empty(), c.whole.has_value()) << c.text;
    }
    int32_t degrees = 0;
    // INT32_MIN is the edge case because its magnitude, 2147483648, does not fit in an int32_t
    // before the sign is applied.
    ASSERT_TRUE(vivi::tool::ParseDegrees("-2147483648", degrees));
    EXPECT_EQ(degrees, INT32_MIN);
    EXPECT_FALSE(vivi::tool::ParseDegrees("12.5", degrees));
}

TEST(ParseIntegerList, ExactlyCountNumbersInTheIntRange) {
    EXPECT_EQ(vivi::tool::ParseIntegerList("5,-3", 2), (std::vector<int32_t>{5, -3}));
    EXPECT_EQ(vivi::tool::ParseIntegerList("0,0,64,48", 4), (std::vector<int32_t>{0, 0, 64, 48}));
    // Each entry breaks one rule for a list of two: a wrong count, an empty item, a space,
    // letters, a number one past INT32_MAX, or a fraction.
    for (const char* bad : {"5", "5,", ",5", "5,3,1", "5, 3", "a,b", "2147483648,0", "1.5,2"}) {
        EXPECT_EQ(vivi::tool::ParseIntegerList(bad, 2), std::nullopt) << bad;
    }
}

TEST(ParseSize, TheFormsPeopleType) {
    using Kind = SizeRequest::Kind;
    struct Case {
        const char* text;
        Kind kind;
        // A side that the text leaves out is expected as 0, and percent is 0 for the pixel forms,
        // so each row checks the unused fields too.
        int64_t width, height;
        double percent;
    };
    // clang-format off
    const Case cases[] = {
        {"640x480",       Kind::kExact,   640,        480, 0},
        {"640X480",       Kind::kExact,   640,        480, 0},
        {"320x",          Kind::kWidth,   320,        0,   0},
        {"x240",          Kind::kHeight,  0,          240, 0},
        {"0007x9",        Kind::kExact,   7,          9,   0},
        {"2147483647x1",  Kind::kExact,   2147483647, 1,   0},
        {"50%",           Kind::kPercent, 0,          0,   50},
        {"12.5%",         Kind::kPercent, 0,          0,   12.5},
    };
    // clang-format on
    for (const Case& c : cases) {
        const SizeRequest request = vivi::tool::ParseSizeRequest(c.text, "SIZE");
        EXPECT_EQ(request.kind, c.kind) << c.text;
        EXPECT_EQ(request.width, c.width) << c.text;
        EXPECT_EQ(request.height, c.height) << c.text;
        EXPECT_EQ(request.percent, c.percent) << c.text;
        // LooksLikeSize has to agree with the parser on every accepted form, since it decides
        // whether an argument is a size or a file name.
        EXPECT_TRUE(vivi::tool::LooksLikeSize(c.text)) << c.text;
    }
    // "0x10" is read as width 0 by height 10, not as a hexadecimal number, hence the complaint
    // about the area. The longest number does not fit in 64 bits either, so it checks that
    // overflow is reported as too large rather than wrapping to a plausible side.
    struct Bad {
        const char* text;
        const char* says;
    };
    // clang-format off
    const Bad bad[] = {
        {"0x10",            "has no area"},
        {"10x0",            "has no area"},
        {"x0",              "has no area"},
        {"2147483648x1",    "too large"},
        {"99999999999x5",   "too large"},
        {"1x99999999999999999999999", "too large"},
        {"x",               "not a size like 640x480, 640x, x480 or 50%"},
        {"640",             "not a size"},
        {"64ox480",         "not a size"},
        {"-640x480",        "not a size"},
        {"640x480x2",       "not a size"},
        {"0%",              "not a percentage above 0"},
        {"nan%",            "not a percentage above 0"},
        {"-5%",             "not a percentage above 0"},
        {"%",               "not a percentage above 0"},
    };
    // clang-format on
    for (const Bad& c : bad) {
        const std::string message = Refusal([&] { vivi::tool::ParseSizeRequest(c.text, "SIZE"); });
        EXPECT_NE(message.find(c.says), std::string::npos) << c.text << ": " << message;
        EXPECT_EQ(message.rfind("SIZE: '" + std::string(c.text) + "'", 0), 0u) << message;
    }
    // A file name is left to the file positionals.
    for (const char* name : {"in.png", "x.png", "xray", "./640x480", "dir/50x50", "-"}) {
        // "x.png" and "xray" start like the height form "x240", and "./640x480" shows how a file
        // whose name is itself a size can still be given.
        EXPECT_FALSE(vivi::tool::LooksLikeSize(name)) << name;
    }
}

TEST(ParsePercent, FiniteAndAboveZero) {
    EXPECT_EQ(vivi::tool::ParsePercent("50", "--scale"), 50);
    EXPECT_EQ(vivi::tool::ParsePercent("50%", "--scale"), 50);
    EXPECT_EQ(vivi::tool::ParsePercent("1e300", "--scale"), 1e300);  // refused on resolving
    // strtod would take "nan", "inf" and "0x10" as numbers, and "1e999" overflows a double to
    // infinity; all of them must be refused here.
    for (const char* bad :
         {"nan", "NaN", "inf", "-inf", "0", "0.0", "-5", "1e999", "", "5x", "0x10", "%"}) {
        const std::string message = Refusal([&] { vivi::tool::ParsePercent(bad, "--scale"); });
        EXPECT_EQ(message,
                  "--scale: '" + std::string(bad) + "' is not a percentage above 0 like 50 or 12.5")
            << bad;
    }
    // "640x" is a valid size request that leaves the height open, but a box to fit into needs both
    // limits.
    const std::string box = Refusal([] { vivi::tool::ParseFitBox("640x", "--fit"); });
    EXPECT_NE(box.find("both sides"), std::string::npos) << box;
}

TEST(ResolveSize, AspectRatioFitAndPercent) {
    using Kind = SizeRequest::Kind;
    // Requests are filled in the order kind, width, height, percent. The free side follows the
    // input's ratio: width 320 for 256 x 176 gives 320 * 176 / 256 = 220. For a fit the tighter
    // side decides: 100 * 176 / 256 = 68.75 becomes 69. The last row multiplies two sides of
    // 2147483647, a product just under 2^62 that would overflow 32-bit arithmetic.
    struct Case {
        SizeRequest request;
        int64_t width, height;  // the input's
        int32_t expectWidth, expectHeight;
    };
    // clang-format off
    const Case cases[] = {
        {{Kind::kExact,   640, 480, 0},    256, 176, 640, 480},
        {{Kind::kWidth,   320, 0,   0},    256, 176, 320, 220},
        {{Kind::kHeight,  0,   240, 0},    256, 176, 349, 240},  // 349.09
        {{Kind::kWidth,   3,   0,   0},    4,   2,   3,   2},    // 1.5 rounds up
        {{Kind::kWidth,   1,   0,   0},    1000, 1,  1,   1},    // never below 1
        {{Kind::kHeight,  0,   1,   0},    1,   1000, 1,  1},
        {{Kind::kFit,     100, 100, 0},    256, 176, 100, 69},   // limited by the width
        {{Kind::kFit,     100, 100, 0},    176, 256, 69,  100},  // by the height
        {{Kind::kFit,     500, 500, 0},    10,  5,   500, 250},  // fits by growing too
        {{Kind::kFit,     7,   7,   0},    3,   3,   7,   7},
        {{Kind::kPercent, 0,   0,   50},   256, 175, 128, 88},   // 87.5 rounds up
        {{Kind::kPercent, 0,   0,   250},  85,  59,  213, 148},
        {{Kind::kPercent, 0,   0,   0.01}, 256, 176, 1,   1},
        {{Kind::kWidth,   2147483647, 0, 0}, 2147483647, 2147483647, 2147483647, 2147483647},
    };
    // clang-format on
    for (const Case& c : cases) {
        const PixelSize size = vivi::tool::ResolveSize(c.request, c.width, c.height, "SIZE");
        EXPECT_EQ(size.width, c.expectWidth) << c.request.width << "/" << c.request.percent;
        EXPECT_EQ(size.height, c.expectHeight) << c.request.width << "/" << c.request.percent;
    }
    // A side past what an image holds is a usage error naming what asked for it.
    const SizeRequest huge{Kind::kPercent, 0, 0, 1e300};
    const std::string message =
        Refusal([&] { vivi::tool::ResolveSize(huge, 256, 176, "--scale 1e300"); });
    EXPECT_EQ(message.rfind("--scale 1e300: 256 x 176 pixels would become more than", 0), 0u)
        << message;
    // The requested width is itself allowed; it is the derived height, 2147483647 * 2 / 1 =
    // 4294967294, that no longer fits.
    const SizeRequest tall{Kind::kWidth, 2147483647, 0, 0};
    EXPECT_NE(Refusal([&] { vivi::tool::ResolveSize(tall, 1, 2, "SIZE"); }), "");
}

// The tool's default thread count (ViviAvailableCpus): the CPUs the process may use, which follow
// its affinity. Each
// count is taken in a child of its own, whose affinity the test sets, so that neither this
// process's mask nor a count kept from an earlier call can answer for it.
int CpusInAChild(const cpu_set_t* mask) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A null mask keeps the affinity inherited from the parent. Status 255 is reserved for a
        // mask that could not be set, so it cannot be mistaken for a count.
        if (mask && sched_setaffinity(0, sizeof(*mask), mask) != 0) _exit(255);
        // An exit status carries 8 bits, so the count is capped at 254. _exit skips the exit
        // handlers and stdio buffers copied from the parent, which would otherwise run or be
        // written twice.
        _exit(std::min(static_cast<int>(ViviAvailableCpus()), 254));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 marks a child that ended by a signal; it matches no expected count.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AvailableCpus, FollowsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    const int unrestricted = CpusInAChild(nullptr);
    EXPECT_GE(unrestricted, 1);
    // The mask is an upper bound here, not the exact answer: a count below it passes.
    EXPECT_LE(unrestricted, CPU_COUNT(&all));
    // The first one or two CPUs of the set.
    cpu_set_t some;
    CPU_ZERO(&some);
    int chosen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
        // Both the CPU_SET and the increment depend on the if, being joined by a comma. The
        // allowed CPUs need not start at 0: a mask of 4, 5 and 6 gives 4 and 5.
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++chosen;
    }
    // chosen is 1 on a machine with a single allowed CPU, and the minimum also covers an
    // unrestricted count that is already below 2.
    EXPECT_EQ(CpusInAChild(&some), std::min(chosen, unrestricted));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // One CPU in the mask leaves 1 as the sole valid count, so this holds whatever the
    // unrestricted count was.
    EXPECT_EQ(CpusInAChild(&one), 1);
}

}  // namespace

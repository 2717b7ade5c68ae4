// The command-line value parsers: numbers, colours, angles and sizes.
#include "lib/parse.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lib/errors.h"
#include "lib/image_types.h"

namespace vivi::tool {

// ---- Numbers ---------------------------------------------------------------------------------

bool ParseUnsigned(const std::string& text, uint64_t& value) {
    // strtoull itself takes a minus sign and wraps the result, so "-1" would read as
    // 18446744073709551615. A sign in first place is therefore refused before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    // The base is chosen here instead of by strtoull's base 0, which would read "010" as octal 8;
    // here it is 10. A bare "0x" is too short for hex, is read in base 10, stops at the x and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // ERANGE is a number beyond 64 bits, a non-null end is trailing text, and end at the start
    // means no digits. value is written only after this test, so a failed call leaves the caller's
    // variable as it was.
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return false;
    value = parsed;
    return true;
}

namespace {

// A whole decimal number in the 32-bit range, the whole of text.
std::optional<int32_t> ParseInt32(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || end == text.c_str()) return std::nullopt;
    // ERANGE above covers only the range of long long. "2147483648" gets through it and is refused
    // here, before the cast could change its value.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::vector<int32_t>> ParseIntegerList(const std::string& text, size_t count) {
    // Starting with one empty part makes the number of parts one more than the number of commas.
    // "5,-3" gives two, and "5," also gives two, the second empty and refused in the loop below.
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != count) return std::nullopt;
    std::vector<int32_t> numbers;
    for (const std::string& part : parts) {
        // strtoll would skip leading blanks; a list is typed without them.
        if (part.empty() || part[0] == ' ' || part[0] == '\t') return std::nullopt;
        const std::optional<int32_t> value = ParseInt32(part);
        if (!value) return std::nullopt;
        numbers.push_back(*value);
    }
    return numbers;
}

// ---- Colours ---------------------------------------------------------------------------------

uint32_t Colour::ColourRef() const {
    if (!isRgb) return static_cast<uint32_t>(raw);
    // #112233 gives 0x00332211, with red in the low byte. Each byte is widened before its shift,
    // so the arithmetic stays unsigned.
    return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue) << 16;
}

uint32_t Colour::Bgr() const {
    if (!isRgb) return static_cast<uint32_t>(raw & 0xFFFFFF);
    // The reverse byte order of ColourRef: #112233 gives 0x00112233. Swapping the two functions
    // exchanges red and blue without any error.
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(red) << 16;
}

uint8_t Colour::Gray() const {
    // The cast drops the higher bits instead of clamping, so a raw 300 becomes 44.
    if (!isRgb) return static_cast<uint8_t>(raw);
    return static_cast<uint8_t>(ruda::PixelValueFromBgr(ruda::kGray8, blue, green, red));
}

uint64_t Colour::PixelValue(int type) const {
    // A raw value is not checked against the type, so one with more bits than a pixel has is still
    // passed on whole.
    if (!isRgb) return raw;
    // Palette types get the colour reference, which RotateImage matches against the palette.
    if (IsPaletteType(type)) return ColourRef();
    return ruda::PixelValueFromBgr(type, blue, green, red);
}

Colour ParseColour(const std::string& text, const std::string& what) {
    Colour colour;
    if (!text.empty() && text[0] == '#') {
        const std::string digits = text.substr(1);
        uint64_t value = 0;
        // The length test refuses short forms such as "#abc". Six hex digits always fit in 24
        // bits, so after the first two tests ParseUnsigned serves only to fill value.
        if (digits.size() != 6 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            !ParseUnsigned("0x" + digits, value)) {
            throw UsageError(what + ": '" + text + "' is not a colour #RRGGBB");
        }
        colour.isRgb = true;
        // Each cast keeps the low 8 bits of the shifted value: for #FF8000 they are 0xFF, then
        // 0x80 out of 0xFF80, then 0x00.
        colour.red = static_cast<uint8_t>(value >> 16);
        colour.green = static_cast<uint8_t>(value >> 8);
        colour.blue = static_cast<uint8_t>(value);
        return colour;
    }
    // Without the "#" the text is a plain number and isRgb stays false: "112233" is decimal
    // 112233, not a colour, and "FF0000" is refused.
    if (!ParseUnsigned(text, colour.raw)) {
        throw UsageError(what + ": '" + text +
                         "' is neither a colour #RRGGBB nor a number (decimal or 0x hex)");
    }
    return colour;
}

// ---- Angles ----------------------------------------------------------------------------------

std::optional<double> ParseAngle(const std::string& text, AngleForm form) {
    // "12.5" fails in this form because ParseInt32 stops at the dot; it is not rounded.
    if (form == AngleForm::kWholeDegrees) {
        const std::optional<int32_t> degrees = ParseInt32(text);
        if (!degrees) return std::nullopt;
        return static_cast<double>(*degrees);
    }
    // Decimal digits only: strtod would also take hex floats, "nan" and "inf".
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The character filter still lets through text such as "1e", where strtod stops before the e,
    // or "+-", where it reads nothing. The end tests refuse both.
    if (errno == ERANGE || *end != '\0' || end == text.c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string AngleProblem(const std::string& text, AngleForm form) {
    // Asking the parser itself keeps the message and the accepted forms in step: the result is
    // empty exactly when ParseAngle succeeds.
    if (ParseAngle(text, form)) return "";
    return "'" + text + "' is not a " +
           (form == AngleForm::kWholeDegrees ? "whole number of degrees (like 30 or -90)"
                                             : "number of degrees (like 30 or -12.5)");
}

bool ParseDegrees(const std::string& text, int32_t& degrees) {
    const std::optional<double> angle = ParseAngle(text, AngleForm::kWholeDegrees);
    if (!angle) return false;
    // The cast is exact: the whole-degree form yields only 32-bit integers, which a double holds
    // without loss. On failure degrees is left untouched.
    degrees = static_cast<int32_t>(*angle);
    return true;
}

// ---- Sizes -----------------------------------------------------------------------------------

namespace {

const char kSizeForms[] = "a size like 640x480, 640x, x480 or 50%";

bool AllDigits(const std::string& text) {
    // Empty text counts as no digits, so ParseSizeRequest tests for an omitted side before calling
    // this.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A side as typed: digits only. Throws for 0 and for more than kMaxSide.
int64_t ParseSide(const std::string& digits, const std::string& text, const std::string& what) {
    // Leading zeros aside, more than ten digits is always too many.
    const size_t first = digits.find_first_not_of('0');
    // "000640" becomes "640", and a text of zeros only becomes "0", so that it reaches the no-area
    // message.
    const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
    // At most ten digits reach stoll, so it cannot overflow. Longer text becomes kMaxSide + 1,
    // which the limit test below turns into the usual message.
    const int64_t value = significant.size() > 10 ? kMaxSide + 1 : std::stoll(significant);
    if (value == 0)
        throw UsageError(what + ": '" + text + "' has no area; each side is at least 1");
    if (value > kMaxSide) {
        throw UsageError(what + ": '" + text + "' is too large: a side is at most " +
                         std::to_string(kMaxSide) + " pixels");
    }
    return value;
}

// A finite decimal number above 0, or nullopt.
std::optional<double> ParsePositiveDecimal(const std::string& text) {
    // The signs are let in for exponents such as "1e+2"; a negative number is parsed and then
    // refused by the test for values above 0.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // ERANGE needs no test here: an overflow gives infinity and fails isfinite, and an underflow
    // to 0 fails the last condition.
    if (*end != '\0' || end == text.c_str() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The nearest whole number to numerator / denominator, halves up (both positive).
int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
    // Sides below 2^31 keep 2 * numerator + denominator below 2^63.
    return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

bool LooksLikeSize(const std::string& text) {
    if (text.empty()) return false;
    // This comes before the dot test at the end, which would otherwise turn away "12.5%".
    if (text.back() == '%') return true;
    // Everything after the x must be digits, so "x480" is a size but "x480.png" and "xray" are
    // left as file names.
    if ((text[0] == 'x' || text[0] == 'X') && text.size() > 1 && AllDigits(text.substr(1))) {
        return true;
    }
    // Deliberately loose: "640abc" is taken as a size and then gets ParseSizeRequest's message,
    // while "2024.png" and "1/a" stay file names.
    return text[0] >= '0' && text[0] <= '9' && text.find_first_of("./\\") == std::string::npos;
}

SizeRequest ParseSizeRequest(const std::string& text, const std::string& what) {
    SizeRequest request;
    if (!text.empty() && text.back() == '%') {
        const std::optional<double> percent = ParsePositiveDecimal(text.substr(0, text.size() - 1));
        if (!percent) {
            throw UsageError(what + ": '" + text + "' is not a percentage above 0 like 50%");
        }
        request.kind = SizeRequest::Kind::kPercent;
        request.percent = *percent;
        return request;
    }
    // The split is at the first x. In "640x480x3" the second one lands in the height, which then
    // fails the digits test.
    const size_t x = text.find_first_of("xX");
    const std::string width = x == std::string::npos ? text : text.substr(0, x);
    const std::string height = x == std::string::npos ? "" : text.substr(x + 1);
    // A number without an x, such as "640", is refused because it does not say which side it
    // means; so is a lone "x".
    if (x == std::string::npos || (width.empty() && height.empty()) ||
        (!width.empty() && !AllDigits(width)) || (!height.empty() && !AllDigits(height))) {
        throw UsageError(what + ": '" + text + "' is not " + kSizeForms);
    }
    // An omitted side stays 0, a value ParseSide never returns, until ResolveSize works it out.
    if (!width.empty()) request.width = ParseSide(width, text, what);
    if (!height.empty()) request.height = ParseSide(height, text, what);
    request.kind = width.empty()    ? SizeRequest::Kind::kHeight
                   : height.empty() ? SizeRequest::Kind::kWidth
                                    : SizeRequest::Kind::kExact;
    return request;
}

double ParsePercent(const std::string& text, const std::string& what) {
    // Only one "%" is removed, so "50%%" still ends in one and is refused.
    const std::string number =
        !text.empty() && text.back() == '%' ? text.substr(0, text.size() - 1) : text;
    const std::optional<double> percent = ParsePositiveDecimal(number);
    if (!percent) {
        throw UsageError(what + ": '" + text + "' is not a percentage above 0 like 50 or 12.5");
    }
    return *percent;
}

SizeRequest ParseFitBox(const std::string& text, const std::string& what) {
    SizeRequest request = ParseSizeRequest(text, what);
    // kExact is set only when both sides were typed, so this turns away "640x", "x480" and "50%"
    // in one test.
    if (request.kind != SizeRequest::Kind::kExact) {
        throw UsageError(what + ": '" + text + "' is not a box like 640x480 (both sides)");
    }
    request.kind = SizeRequest::Kind::kFit;
    return request;
}

PixelSize ResolveSize(const SizeRequest& request, int64_t width, int64_t height,
                      const std::string& what) {
    int64_t w = request.width, h = request.height;
    switch (request.kind) {
        case SizeRequest::Kind::kExact:
            break;
        case SizeRequest::Kind::kWidth:
            // For a 100 x 75 image, "50x" gives 50 * 75 / 100 = 37.5, so the height is 38.
            h = RoundedQuotient(w * height, width);
            break;
        case SizeRequest::Kind::kHeight:
            w = RoundedQuotient(h * width, height);
            break;
        case SizeRequest::Kind::kFit:
            // Limited by the width when the box is relatively narrower than the image; the
            // other side is then at most the box's, since both sides are whole numbers.
            if (request.width * height <= request.height * width) {
                // The ratios are compared by cross-multiplying, which needs no fractions. A 4000 x
                // 3000 image in a 640x640 box has 1920000 <= 2560000, so the width fills the box
                // and the height is 480. Smaller images are enlarged: 100 x 50 in 640x480 becomes
                // 640 x 320.
                h = RoundedQuotient(request.width * height, width);
            } else {
                // A 3000 x 4000 image in a 640x480 box has 2560000 > 1440000, so the height fills
                // the box and the width is 1440000 / 4000 = 360.
                w = RoundedQuotient(request.height * width, height);
            }
            break;
        case SizeRequest::Kind::kPercent: {
            // Rounded to the nearest pixel; in double, where a huge percentage stays finite.
            const auto scaled = [&](int64_t length) {
                const double value =
                    std::floor(static_cast<double>(length) * request.percent / 100.0 + 0.5);
                // The limit is tested while the value is still a double, since converting one
                // beyond the int64_t range is undefined. kMaxSide + 1 makes the check after the
                // switch throw.
                return value > static_cast<double>(kMaxSide) ? kMaxSide + 1
                                                             : static_cast<int64_t>(value);
            };
            w = scaled(width);
            h = scaled(height);
            break;
        }
    }
    // Rounding can reach 0: "100x" on a 1000 x 1 image gives a height of 0.1, which is raised to
    // 1.
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
    // Typed sides are already within the limit, but a derived one may not be: "2000000000x" on a 1
    // x 2 image asks for a height of 4000000000.
    if (w > kMaxSide || h > kMaxSide) {
        throw UsageError(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels would become more than " + std::to_string(kMaxSide) +
                         " pixels on a side");
    }
    // Both sides are now within 1 .. kMaxSide, so the casts lose nothing.
    return PixelSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

std::string SizeText(const PixelSize& size) {
    // For messages only: with its blanks, ParseSizeRequest would not read this form back.
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

}  // namespace vivi::tool

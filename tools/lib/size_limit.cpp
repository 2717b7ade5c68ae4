// The image size limit and its parsing.
#include "lib/size_limit.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "lib/errors.h"
#include "lib/image_types.h"

namespace vivi::tool {
namespace {

// Resolves the byte limit for images and throws an Error for a result that would exceed it. Both
// public checks end in CheckSize, the one for turned images after estimating its bounding box. The
// limit is looked up anew at each check, so a call to SetImageByteLimit affects the checks that
// follow, and setting 0 falls back to the environment or the default.
std::atomic<uint64_t> g_limit{0};  // set by --limit; 0 while unset (batch threads read it)

}  // namespace

std::optional<uint64_t> ParseByteCount(const std::string& text) {
    size_t digits = 0;
    // The cast matters because isdigit is undefined for negative char values.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // Nineteen digits stay below 2^64, so strtoull cannot overflow. At most one character may
    // follow them, the suffix.
    if (digits == 0 || digits > 19 || text.size() > digits + 1) return std::nullopt;
    uint64_t value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    int shift = 0;
    if (text.size() == digits + 1) {
        switch (std::tolower(static_cast<unsigned char>(text[digits]))) {
            case 'k':
                shift = 10;
                break;
            case 'm':
                shift = 20;
                break;
            case 'g':
                shift = 30;
                break;
            default:
                return std::nullopt;
        }
    }
    // Comparing against the shifted maximum catches overflow before the shift loses bits:
    // 17179869183g is the largest value accepted with that suffix. Zero is refused, as g_limit
    // uses it for unset.
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

uint64_t ImageByteLimit() {
    if (const uint64_t set = g_limit.load()) return set;
    if (const char* text = std::getenv("VIVI_LIMIT")) {
        if (const std::optional<uint64_t> bytes = ParseByteCount(text)) return *bytes;
    }
    return kDefaultImageByteLimit;
}

void SetImageByteLimit(uint64_t bytes) {
    g_limit = bytes;
}

std::string LimitText() {
    return "the limit of " + std::to_string(ImageByteLimit()) +
           " bytes (raise it with --limit BYTES or VIVI_LIMIT)";
}

namespace {

void CheckSize(const std::string& what, const char* of, int64_t width, int64_t height, int type) {
    if (width < 1 || height < 1) return;  // the operation itself refuses an empty result
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // This cap on each side is independent of the byte limit, so the message does not suggest
    // raising it.
    if (width > INT32_MAX || height > INT32_MAX) {
        throw Error(what + of + size + " pixels has more rows or columns than an image can hold");
    }
    const uint64_t bytes = StoredRowBytes(width, type) * static_cast<uint64_t>(height);
    if (bytes > ImageByteLimit()) {
        throw Error(what + of + size + " pixels (" + TypeName(type) + ") needs " +
                    std::to_string(bytes) + " bytes, more than " + LimitText());
    }
}

}  // namespace

void CheckResultSize(const std::string& what, int64_t width, int64_t height, int type) {
    CheckSize(what, " of ", width, height, type);
}

void CheckTurnedSize(const std::string& what, int64_t width, int64_t height, double degrees,
                     int type) {
    // Whole turns are dropped first; the absolute sine and cosine below then make the extents the
    // same for either direction of turn.
    const double radians = std::fmod(degrees, 360.0) * 3.14159265358979323846 / 180.0;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    const auto extent = [](double v) {
        // Clamping avoids converting a double too large for int64_t, and 4000000000 is still above
        // INT32_MAX, so CheckSize refuses it.
        return v > 4e9 ? int64_t{4000000000} : static_cast<int64_t>(std::ceil(v)) + 3;
    };
    // A 100 x 100 image turned by 45 degrees spans about 141.4 each way, which is rounded up to
    // 142 and checked as 145 x 145.
    CheckSize(what, " of about ", extent(w * c + h * s), extent(w * s + h * c), type);
}

}  // namespace vivi::tool

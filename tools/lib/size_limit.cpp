// The image size limit and its parsing.
#include "lib/size_limit.h"

#include <cctype>
#include <cstdlib>

#include "lib/errors.h"
#include "lib/image_types.h"

namespace vivi::tool {
namespace {

std::optional<uint64_t> g_limit;  // set by --limit

}  // namespace

std::optional<uint64_t> ParseByteCount(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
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
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

uint64_t ImageByteLimit() {
    if (g_limit) return *g_limit;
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

void CheckResultSize(const std::string& what, int64_t width, int64_t height, int type) {
    if (width < 1 || height < 1) return;  // the operation itself refuses an empty result
    const uint64_t bytes = width > INT32_MAX || height > INT32_MAX
                               ? UINT64_MAX
                               : StoredRowBytes(width, type) * static_cast<uint64_t>(height);
    if (bytes > ImageByteLimit()) {
        throw Error(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels (" + TypeName(type) + ") needs " +
                    (bytes == UINT64_MAX ? std::string("more than 2^32 rows or columns")
                                         : std::to_string(bytes) + " bytes") +
                    ", more than " + LimitText());
    }
}

}  // namespace vivi::tool

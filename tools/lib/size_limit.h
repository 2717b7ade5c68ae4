// The largest image the tool will make, in bytes of stored rows: 1 GiB unless raised with
// --limit BYTES on the command line or VIVI_LIMIT in the environment. It guards the decoders
// (a few bytes of a file can declare a huge picture) and every operation's destination, which
// is checked before the operation runs.
#ifndef VIVI_TOOLS_SIZE_LIMIT_H
#define VIVI_TOOLS_SIZE_LIMIT_H

#include <cstdint>
#include <optional>
#include <string>

namespace vivi::tool {

constexpr uint64_t kDefaultImageByteLimit = uint64_t{1} << 30;

// The limit in force: the last one set, else VIVI_LIMIT when it parses, else the default (the
// command framework refuses a VIVI_LIMIT that does not parse).
uint64_t ImageByteLimit();
void SetImageByteLimit(uint64_t bytes);

// "1073741824", "512M", "2G", "64k" (binary multiples, any case); nullopt for anything else
// and for 0.
std::optional<uint64_t> ParseByteCount(const std::string& text);

// How to raise the limit, for messages: "the limit of N bytes (raise it with --limit BYTES or
// VIVI_LIMIT)".
std::string LimitText();

// Throws Error("<what> of W x H pixels (<type>) needs N bytes, more than <LimitText()>") when a
// result of this size and type would exceed the limit. All arithmetic is 64-bit.
void CheckResultSize(const std::string& what, int64_t width, int64_t height, int type);

// The same for an image of width x height turned by any angle in degrees, sized from the
// bounding box of the turned picture and a pixel more on each side (a bound a few pixels larger
// than the true result).
void CheckTurnedSize(const std::string& what, int64_t width, int64_t height, double degrees,
                     int type);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_SIZE_LIMIT_H

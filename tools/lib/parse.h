// The values people type on a vivi command line, read from text: colours, angles, lists of whole
// numbers (points and rectangles) and image sizes. Nothing here reads a file or knows a command:
// each parser returns the value or nullopt, or throws UsageError with a message that names what
// was being read (`what`: "--background", "SIZE") and says what would have been accepted.
#ifndef VIVI_TOOLS_PARSE_H
#define VIVI_TOOLS_PARSE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vivi::tool {

// ---- Numbers -------------------------------------------------------------------------------
// A whole number without a sign, decimal or 0x hex, up to 64 bits; false for anything else.
bool ParseUnsigned(const std::string& text, uint64_t& value);

// Exactly `count` comma-separated whole numbers, each in the 32-bit range ("5,-3", "0,0,64,48");
// nullopt for anything else.
std::optional<std::vector<int32_t>> ParseIntegerList(const std::string& text, size_t count);

// ---- Colours -------------------------------------------------------------------------------
// A colour argument: "#RRGGBB" (hex, any case) or a raw number (decimal or 0x hex, up to 64
// bits) that the operation takes as it is: a stored pixel value, a palette index, a gray level.
struct Colour {
    bool isRgb = false;
    uint8_t red = 0, green = 0, blue = 0;  // when isRgb
    uint64_t raw = 0;                      // when !isRgb

    // The colour reference 0x00BBGGRR; a raw value gives its low 32 bits.
    uint32_t ColourRef() const;
    // B | G << 8 | R << 16; a raw value gives its low 24 bits.
    uint32_t Bgr() const;
    // The store's gray of the colour (ruda.h, "Conversions"); a raw value gives its low 8 bits.
    uint8_t Gray() const;
    // The stored pixel value for an image of this type (as GetPixel/Clear take it), by the
    // store's conversion of B, G, R (ruda::PixelValueFromBgr); palette types get the colour
    // reference (0x00BBGGRR), which is what RotateImage matches against the palette. A raw
    // value is returned as it is.
    uint64_t PixelValue(int type) const;
};

// Throws UsageError naming `what` when text is neither form.
Colour ParseColour(const std::string& text, const std::string& what);

// ---- Angles --------------------------------------------------------------------------------
// The forms of angle a command takes. Every rotation takes whole degrees today; a command whose
// operation takes fractions asks for kDecimalDegrees and gets the value as it was typed.
enum class AngleForm {
    kWholeDegrees,    // "30", "-90", "+450": an integer in the 32-bit range
    kDecimalDegrees,  // also "12.5", "-0.25", "1e1": any finite decimal number
};

// Degrees, positive counter-clockwise; nullopt for text that is not an angle of that form (and
// for "nan", "inf", hex and anything with trailing characters).
std::optional<double> ParseAngle(const std::string& text,
                                 AngleForm form = AngleForm::kWholeDegrees);
// "'<text>' is not a whole number of degrees" and the like; empty when text parses.
std::string AngleProblem(const std::string& text, AngleForm form = AngleForm::kWholeDegrees);
// The whole-degree form as the 32-bit integer the operations take; false when it does not parse.
bool ParseDegrees(const std::string& text, int32_t& degrees);

// ---- Sizes ---------------------------------------------------------------------------------
// The largest side of an image, in pixels.
constexpr int64_t kMaxSide = INT32_MAX;

struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// A new size as typed, before the input's size is known.
struct SizeRequest {
    enum class Kind {
        kExact,    // "640x480"
        kWidth,    // "640x": that width, the height by the input's aspect ratio
        kHeight,   // "x480": that height, the width by the aspect ratio
        kPercent,  // "50%" or --scale 50: both sides scaled
        kFit,      // --fit 640x480: the largest size of the input's aspect ratio inside the box
    };
    Kind kind = Kind::kExact;
    int64_t width = 0, height = 0;  // as typed (1 .. kMaxSide)
    double percent = 0;             // kPercent: finite, above 0
};

// Whether text reads as meant for a size ("640x480", "640x", "x480", "50%", or anything starting
// with a digit without a dot or slash), so that an optional SIZE positional takes it and leaves a
// file name to the file positionals. What it takes is checked in full by ParseSizeRequest.
bool LooksLikeSize(const std::string& text);

// "640x480" (x or X), "640x", "x480" or "PERCENT%". Throws UsageError naming `what` for anything
// else, for a side of 0 ("has no area") and for a side above kMaxSide.
SizeRequest ParseSizeRequest(const std::string& text, const std::string& what);
// A percentage for --scale: a finite decimal number above 0 (no "%" needed; one is allowed).
// Throws UsageError naming `what` otherwise (nan, inf, 0, negative, not a number).
double ParsePercent(const std::string& text, const std::string& what);
// "WIDTHxHEIGHT" for --fit: the box, both sides given.
SizeRequest ParseFitBox(const std::string& text, const std::string& what);

// The size that request gives an input of width x height (both >= 1). A scaled side is rounded
// to the nearest pixel (halves up) and is at least 1; a side beyond kMaxSide throws UsageError
// naming `what` (the option or positional that asked for it).
PixelSize ResolveSize(const SizeRequest& request, int64_t width, int64_t height,
                      const std::string& what);

// "640 x 480".
std::string SizeText(const PixelSize& size);

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_PARSE_H

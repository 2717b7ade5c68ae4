/*
 * Carries images into a type whose values can be averaged, and back again after the turn.
 * WorkingTypeOf picks that type, MakeWorkingImage fills an image of it row by row, and
 * WorkingBackground and StoredBytesOf bring the background along, first as a value and then as
 * bytes. After the turn PackColour or ThresholdGray builds the result in the type the caller asked
 * for. The functions share no state; a failure part way can leave an output image half filled, so
 * callers must go by the returned flag.
 */
#include "rotate/turn_pixels.h"

#include <vector>

#include "core/destination.h"

namespace vivi {

// A type returned unchanged tells ViviTurnImage that no conversion is needed, in or out.
int WorkingTypeOf(int type) {
    switch (type) {
        case ruda::kBilevel:
            return ruda::kGray8;
        case ruda::kPalette4:
        case ruda::kPalette8:
        case ruda::kRgb555:
        case ruda::kRgb565:
            return ruda::kBgr24;
        default:
            return type;
    }
}

bool MakeWorkingImage(const PRuda& source, int workingType, PRuda& working) {
    working.DeleteImage(1);
    if (workingType == source.GetImageType())
        return working.GenerateImage(&source, ruda::kMemDefault, 0, 0) != 0;
    const int width = source.GetImageWidth();
    const int height = source.GetImageHeight();
    if (!working.CreateImage(workingType, width, height, 0, nullptr, source.GetDpmX(),
                             source.GetDpmY(), ruda::kMemDefault, 0, 0)) {
        return false;
    }
    // Three bytes a pixel hold a 24-bit row; a gray row needs only one and shares the buffer.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3 + 8);
    for (int y = 0; y < height; ++y) {
        const bool read = workingType == ruda::kGray8
                              ? source.GetGrayHorLine(0, width - 1, y, row.data(), nullptr) != 0
                              : source.Get24bitHorLine(0, width - 1, y, row.data()) != 0;
        if (!read || !working.PutHorLine(0, width - 1, y, row.data())) return false;
    }
    return true;
}

uint64_t WorkingBackground(int sourceType, int workingType, uint64_t background) {
    if (sourceType == workingType) return background;
    int blue, green, red;
    if (ruda::QueryFormat(sourceType)->paletteMax) {  // a colour reference 0x00BBGGRR
        // Red is in the low byte here, while the store's own values have blue there: 0x000000FF is
        // pure red and becomes 0xFF0000 in 24-bit colour.
        red = static_cast<int>(background & 0xFF);
        green = static_cast<int>(background >> 8 & 0xFF);
        blue = static_cast<int>(background >> 16 & 0xFF);
    } else {  // a packed colour word: widened as the store widens it
        PRuda pixel;
        if (!pixel.CreateImage(sourceType, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0))
            return 0;
        // A 1 by 1 image does the widening: the 5-6-5 word 0xF800 holds red 31, which becomes 255.
        pixel.SetPixel(0, 0, background);
        const uint32_t bgr = pixel.GetPixelBGR(0, 0);
        blue = static_cast<int>(bgr & 0xFF);
        green = static_cast<int>(bgr >> 8 & 0xFF);
        red = static_cast<int>(bgr >> 16 & 0xFF);
    }
    return ruda::PixelValueFromBgr(workingType, blue, green, red);
}

bool StoredBytesOf(int type, uint64_t value, uint8_t* bytes) {
    const ruda::FormatInfo* format = ruda::QueryFormat(type);
    // Bilevel and 4-bit palette pixels have bytesPerPixel 0, as they share bytes with their
    // neighbours.
    if (!format || format->bytesPerPixel <= 0) return false;
    PRuda pixel;
    if (!pixel.CreateImage(type, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0)) return false;
    // Storing and rereading a pixel gives the type's own byte order, which shifting value would
    // miss: 16-bit gray 0x1234 comes out as 0x12, 0x34.
    pixel.SetPixel(0, 0, value);
    uint8_t row[16] = {};
    if (!pixel.GetHorLine(0, row)) return false;
    for (int i = 0; i < 8; ++i)
        bytes[i] = i < format->bytesPerPixel ? row[i] : 0;
    return true;
}

bool PackColour(const PRuda& turned, int type, PRuda& destination) {
    const int width = turned.GetImageWidth();
    const int height = turned.GetImageHeight();
    destination.DeleteImage(1);
    if (!destination.CreateImage(type, width, height, 0, nullptr, turned.GetDpmX(),
                                 turned.GetDpmY(), ruda::kMemDefault, 0, 0)) {
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(turned.GetLineBytes()) + 8);
    for (int y = 0; y < height; ++y) {
        if (!turned.GetHorLine(y, row.data()) ||
            !destination.Put24bitHorLine(0, width - 1, y, row.data())) {
            return false;
        }
    }
    return true;
}

bool ThresholdGray(const PRuda& turned, const PRuda& source, int32_t threshold,
                   PRuda& destination) {
    const int width = turned.GetImageWidth();
    const int height = turned.GetImageHeight();
    destination.DeleteImage(1);
    // The order of the two calls matters: the palette can only go into an image that exists.
    if (!destination.CreateImage(ruda::kBilevel, width, height, 2, nullptr, turned.GetDpmX(),
                                 turned.GetDpmY(), ruda::kMemDefault, 0, 0) ||
        !CopyPalette(source, destination)) {
        return false;
    }
    // The lighter entry, by the store's gray of a palette colour.
    PALETTEENTRY entries[2] = {};
    // Without a palette both entries stay black, and entry 1 then counts as the lighter. The
    // handle belongs to this function and is released once the entries are copied.
    if (HPALETTE palette = source.GetPalette(nullptr)) {
        GetPaletteEntries(palette, 0, 2, entries);
        DeleteObject(palette);
    }
    const auto gray = [](const PALETTEENTRY& e) {
        return 299 * e.peRed + 587 * e.peGreen + 114 * e.peBlue;
    };
    // The sums stay undivided because they are only compared: white in entry 0 (255000) against
    // black (0) gives light 0.
    const uint8_t light = gray(entries[0]) > gray(entries[1]) ? 0 : 1;
    std::vector<uint8_t> levels(static_cast<size_t>(width) + 8);
    std::vector<uint8_t> bits(static_cast<size_t>(width) / 8 + 8);
    for (int y = 0; y < height; ++y) {
        if (!turned.GetHorLine(0, width - 1, y, levels.data())) return false;
        // Bits are only ORed in below, so those of the previous row must be cleared first.
        std::fill(bits.begin(), bits.end(), uint8_t{0});
        for (int x = 0; x < width; ++x) {
            // A threshold of 0 or less makes every pixel light, one above 255 every pixel dark.
            const uint8_t bit = levels[static_cast<size_t>(x)] >= threshold ? light : 1 - light;
            // The leftmost pixel takes the highest bit: x = 10 lands in byte 1 with a shift of 5.
            bits[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(bit << (7 - x % 8));
        }
        if (!destination.PutHorLine(0, width - 1, y, bits.data())) return false;
    }
    return true;
}

}  // namespace vivi

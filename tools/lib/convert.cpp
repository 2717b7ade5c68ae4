// Type conversion over the store's gray and 24-bit row conversions.
#include "lib/convert.h"

namespace vivi::tool {
namespace {

// Converts an image a row at a time: ConvertImage settles the palette, creates the destination
// with it, then moves each row through a gray path or a colour path. ConversionPalette and
// ConvertImage share the IsGraySource test, so a gray source too rich for its target gets both a
// ramp from GrayRamp and the gray row calls. Reporter counts finished rows and passes the
// callback's wish to cancel back to the loop. GrayRamp divides by levels - 1 and so needs at least
// two levels; with 16 the step is 17, giving 0, 17, 34 up to 255.
std::vector<RGBQUAD> GrayRamp(int levels) {
    std::vector<RGBQUAD> ramp(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        const BYTE v = static_cast<BYTE>(i * 255 / (levels - 1));
        ramp[i] = RGBQUAD{v, v, v, 0};
    }
    return ramp;
}

// An empty palette counts as not gray, so a palette image without entries is handled as colour. A
// single entry such as (10, 10, 11) is enough to refuse the whole palette.
bool IsGrayPalette(const std::vector<RGBQUAD>& palette) {
    for (const RGBQUAD& c : palette) {
        if (c.rgbRed != c.rgbGreen || c.rgbGreen != c.rgbBlue) return false;
    }
    return !palette.empty();
}

bool IsGraySource(const PRuda& source) {
    const int type = source.GetImageType();
    return IsGrayType(type) || (IsPaletteType(type) && IsGrayPalette(PaletteOf(source)));
}

// Reports in the library's manner: start first (never cancels), then a rising value after each
// of `units` units (nonzero from the callback cancels), end last.
class Reporter {
  public:
    // units is raised to at least 1 because Advance divides by it.
    Reporter(ProgressCallback callback, int32_t start, int32_t end, int units)
        : callback_(callback), start_(start), end_(end), units_(units > 0 ? units : 1) {
        if (callback_) callback_(start_, end_, start_);
    }
    bool Advance() {
        ++done_;
        if (!callback_) return false;
        // Multiplies before dividing, in 64 bits, so the last unit lands exactly on end_: from 0
        // to 100 in 4 units gives 25, 50, 75, 100.
        const int64_t value = start_ + (static_cast<int64_t>(end_) - start_) * done_ / units_;
        return callback_(start_, end_, static_cast<int32_t>(value)) != 0;
    }

  private:
    ProgressCallback callback_;
    int32_t start_, end_;
    int units_;
    int done_ = 0;
};

}  // namespace

std::vector<RGBQUAD> ConversionPalette(const PRuda& source, int type) {
    const int limit = TypeMaxPalette(type);
    std::vector<RGBQUAD> own = PaletteOf(source);
    // Tested first so that a palette that fits keeps its entries and order. The result may be
    // shorter than limit: 16 entries going to a 256-entry type stay 16.
    if (IsPaletteType(source.GetImageType()) && !own.empty() &&
        static_cast<int>(own.size()) <= limit) {
        return own;
    }
    if (IsGraySource(source)) return GrayRamp(limit);
    if (type == ruda::kBilevel) return GrayRamp(2);
    if (type == ruda::kPalette4) {
        static const BYTE kBasic[16][3] = {
            {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        std::vector<RGBQUAD> palette;
        // The table is written red, green, blue, while RGBQUAD starts with blue, hence the
        // reversed indexes.
        for (const auto& rgb : kBasic)
            palette.push_back(RGBQUAD{rgb[2], rgb[1], rgb[0], 0});
        return palette;
    }
    std::vector<RGBQUAD> palette;
    // Red varies slowest, so a colour sits at 36r + 6g + b; pure red (5, 0, 0) is entry 180. The
    // step of 51 takes level 5 to 255.
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.push_back(RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51),
                                          static_cast<BYTE>(r * 51), 0});
            }
        }
    }
    for (int i = 0; i < 40; ++i) {  // grays between the cube's levels
        // Runs from 5 to 250 and never hits a multiple of 51, so no gray repeats a cube entry; 216
        // + 40 fills all 256 places.
        const BYTE v = static_cast<BYTE>(5 + i * 245 / 39);
        palette.push_back(RGBQUAD{v, v, v, 0});
    }
    return palette;
}

int32_t ConvertImage(const PRuda& source, PRuda& destination, int type, ProgressCallback callback,
                     int32_t start, int32_t end) {
    if (source.IsEmpty() || type < 0 || type >= kTypeCount) return 0;
    const int width = source.GetImageWidth(), height = source.GetImageHeight();
    const int sourceType = source.GetImageType();
    if (type == sourceType) {
        Reporter progress(callback, start, end, 1);
        if (!destination.CopyImage(&source)) return 0;
        return progress.Advance() ? 0 : 1;
    }
    const std::vector<RGBQUAD> palette =
        IsPaletteType(type) ? ConversionPalette(source, type) : std::vector<RGBQUAD>{};
    destination.DeleteImage(1);
    if (!destination.CreateImage(type, width, height, static_cast<int>(palette.size()),
                                 palette.empty() ? nullptr : palette.data(), source.GetDpmX(),
                                 source.GetDpmY(), ruda::kMemDefault, 0, 0)) {
        return 0;
    }

    // A colour source going to a gray type also takes this path, with GetGrayHorLine supplying the
    // gray values.
    const bool gray = IsGrayType(type) || (IsPaletteType(type) && IsGraySource(source));
    const int sourceWide = ruda::QueryFormat(sourceType)->colourBytes;
    const int destinationWide = ruda::QueryFormat(type)->colourBytes;
    // Six bytes a pixel is the widest working row, so both buffers fit either layout.
    std::vector<uint8_t> in(static_cast<size_t>(width) * 6), out(static_cast<size_t>(width) * 6);

    Reporter progress(callback, start, end, height);
    for (int y = 0; y < height; ++y) {
        if (gray) {
            source.GetGrayHorLine(0, width - 1, y, in.data(), nullptr);
            destination.PutGrayHorLine(0, width - 1, y, in.data());
        } else {
            source.Get24bitHorLine(0, width - 1, y, in.data());
            const uint8_t* row = in.data();
            // Two three-byte types pass the row through untouched. A six-byte destination is
            // always rebuilt, since equal types have already returned above.
            if (sourceWide != destinationWide || (destinationWide == 6 && sourceType != type)) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = in.data() + sourceWide * x;
                    uint8_t* q = out.data() + destinationWide * x;
                    // The first three bytes mean the same in both widths; going from six to three
                    // simply drops the rest.
                    q[0] = p[0], q[1] = p[1], q[2] = p[2];
                    if (destinationWide == 6) {
                        if (type == ruda::kBgr48) {  // low bytes: from 48-bit samples, else x 257
                            const bool samples = sourceType == ruda::kBgr48;
                            q[3] = samples ? p[3] : p[0];
                            q[4] = samples ? p[4] : p[1];
                            q[5] = samples ? p[5] : p[2];
                        } else {  // kBgra32: alpha (kept from kBgra32, else opaque); kBgrx32: 0
                            q[3] = type == ruda::kBgra32
                                       ? (sourceType == ruda::kBgra32 ? p[3] : 0xFF)
                                       : 0;
                            q[4] = 0;
                            q[5] = 0;
                        }
                    }
                }
                row = out.data();
            }
            destination.Put24bitHorLine(0, width - 1, y, row);
        }
        // A cancel is honoured even after the last row, and the destination then keeps the rows
        // already written.
        if (progress.Advance()) return 0;
    }
    return 1;
}

}  // namespace vivi::tool

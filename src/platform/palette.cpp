// Palette handles of the portable layer. A palette handle owns a copy of its entries from
// CreatePalette until DeleteObject. Every live handle is registered, so that a handle that was
// never made or is already deleted is recognised and refused (FALSE, 0 or CLR_INVALID) instead
// of being followed. Calls may come from any thread. Not built on Windows.
#ifndef _WIN32

#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "ruda/platform.h"

struct PaletteObject {
    std::vector<PALETTEENTRY> entries;
};

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<const PaletteObject*>& Registry() {
    static std::unordered_set<const PaletteObject*> live;
    return live;
}

// Is palette a live handle? The caller holds the registry lock.
bool IsLive(const PaletteObject* palette) {
    return palette && Registry().count(palette) != 0;
}

}  // namespace

extern "C" {

HPALETTE ruda_CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0) return nullptr;
    PaletteObject* object = new (std::nothrow) PaletteObject;
    if (!object) return nullptr;
    try {
        object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().insert(object);
    } catch (...) {  // out of memory: no handle
        delete object;
        return nullptr;
    }
    return object;
}

UINT ruda_GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!IsLive(palette)) return 0;
    const UINT size = static_cast<UINT>(palette->entries.size());
    if (!entries) return size;
    if (start >= size) return 0;
    const UINT copied = count < size - start ? count : size - start;
    for (UINT i = 0; i < copied; ++i)
        entries[i] = palette->entries[start + i];
    return copied;
}

UINT ruda_GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!IsLive(palette)) return CLR_INVALID;
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    UINT best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < palette->entries.size(); ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        const long dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {  // strict: the first entry wins a tie
            bestDistance = distance;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}

BOOL ruda_DeleteObject(HGDIOBJ object) {
    PaletteObject* palette = static_cast<PaletteObject*>(object);
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (!IsLive(palette)) return FALSE;
        Registry().erase(palette);
    }
    delete palette;
    return TRUE;
}

}  // extern "C"

#endif  // _WIN32

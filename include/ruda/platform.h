// Portable stand-ins for the few Windows types and functions that the image store and the
// operations use: rectangles and points, the bitmap header and palette entries, palette handles,
// and movable global memory.
//
// On Windows the real API is used and this header only includes <windows.h>. Elsewhere the
// declarations below follow the Win32 semantics that the store and the operations rely on:
//  - RECT is left, top, right, bottom with right and bottom exclusive; IntersectRect gives the
//    all-zero rectangle when the intersection is empty and then returns 0.
//  - A palette handle (HPALETTE) owns a copy of its entries until DeleteObject releases it.
//  - GlobalAlloc with GMEM_MOVEABLE returns a handle that GlobalLock turns into an address
//    (locks are counted); without it the handle is the address itself. GHND is movable and
//    zero-initialised.
#ifndef RUDA_PLATFORM_H
#define RUDA_PLATFORM_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifdef RUDA_BUILDING
#define RUDA_API __declspec(dllexport)
#else
#define RUDA_API __declspec(dllimport)
#endif
#else
#define RUDA_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else  // portable layer

typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uint32_t COLORREF;
typedef size_t SIZE_T;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct PaletteObject;
typedef PaletteObject* HPALETTE;
typedef void* HGDIOBJ;
typedef void* HGLOBAL;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define BI_RGB 0u
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define CLR_INVALID 0xFFFFFFFFu

#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r)) | ((DWORD)((BYTE)(g)) << 8) | ((DWORD)((BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))

// The layer's own symbols carry the prefix ruda_, so that a host process on Linux that also loads
// another library with Win32 stand-ins (or a real Win32 emulation) sees no clash. The Win32
// spellings below map onto them inline; code written against the Windows API reads unchanged.
extern "C" {
RUDA_API BOOL ruda_SetRect(RECT* rect, int left, int top, int right, int bottom);
RUDA_API BOOL ruda_CopyRect(RECT* destination, const RECT* source);
RUDA_API BOOL ruda_IntersectRect(RECT* destination, const RECT* a, const RECT* b);
RUDA_API BOOL ruda_EqualRect(const RECT* a, const RECT* b);
RUDA_API BOOL ruda_IsRectEmpty(const RECT* rect);

// Palettes: CreatePalette copies the entries; GetPaletteEntries copies them out and returns the
// number copied (or the palette size when entries is null); GetNearestPaletteIndex picks the entry
// with the least squared RGB distance, the first one on a tie; DeleteObject frees the handle.
RUDA_API HPALETTE ruda_CreatePalette(const LOGPALETTE* palette);
RUDA_API UINT ruda_GetPaletteEntries(HPALETTE palette, UINT start, UINT count,
                                     PALETTEENTRY* entries);
RUDA_API UINT ruda_GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
RUDA_API BOOL ruda_DeleteObject(HGDIOBJ object);

RUDA_API HGLOBAL ruda_GlobalAlloc(UINT flags, SIZE_T bytes);
RUDA_API void* ruda_GlobalLock(HGLOBAL memory);
RUDA_API BOOL ruda_GlobalUnlock(HGLOBAL memory);
RUDA_API HGLOBAL ruda_GlobalFree(HGLOBAL memory);
RUDA_API SIZE_T ruda_GlobalSize(HGLOBAL memory);
}

inline BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    return ruda_SetRect(rect, left, top, right, bottom);
}
inline BOOL CopyRect(RECT* destination, const RECT* source) {
    return ruda_CopyRect(destination, source);
}
inline BOOL IntersectRect(RECT* destination, const RECT* a, const RECT* b) {
    return ruda_IntersectRect(destination, a, b);
}
inline BOOL EqualRect(const RECT* a, const RECT* b) {
    return ruda_EqualRect(a, b);
}
inline BOOL IsRectEmpty(const RECT* rect) {
    return ruda_IsRectEmpty(rect);
}

inline HPALETTE CreatePalette(const LOGPALETTE* palette) {
    return ruda_CreatePalette(palette);
}
inline UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    return ruda_GetPaletteEntries(palette, start, count, entries);
}
inline UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
    return ruda_GetNearestPaletteIndex(palette, colour);
}
inline BOOL DeleteObject(HGDIOBJ object) {
    return ruda_DeleteObject(object);
}

inline HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return ruda_GlobalAlloc(flags, bytes);
}
inline void* GlobalLock(HGLOBAL memory) {
    return ruda_GlobalLock(memory);
}
inline BOOL GlobalUnlock(HGLOBAL memory) {
    return ruda_GlobalUnlock(memory);
}
inline HGLOBAL GlobalFree(HGLOBAL memory) {
    return ruda_GlobalFree(memory);
}
inline SIZE_T GlobalSize(HGLOBAL memory) {
    return ruda_GlobalSize(memory);
}

#endif  // portable layer

#endif  // RUDA_PLATFORM_H

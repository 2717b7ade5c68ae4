// Rectangle functions of the portable layer, with the Win32 semantics: right and bottom are
// exclusive, a rectangle with right <= left or bottom <= top is empty, and an empty intersection
// is reported as the all-zero rectangle with the result FALSE. Null arguments give FALSE and
// write nothing. Not built on Windows, where the system's functions serve.
#ifndef _WIN32

#include <algorithm>

#include "ruda/platform.h"

extern "C" {

BOOL ruda_SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL ruda_CopyRect(RECT* destination, const RECT* source) {
    if (!destination || !source) return FALSE;
    *destination = *source;
    return TRUE;
}

BOOL ruda_IsRectEmpty(const RECT* rect) {
    if (!rect) return TRUE;
    return rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL ruda_IntersectRect(RECT* destination, const RECT* a, const RECT* b) {
    if (!destination || !a || !b) return FALSE;
    RECT r;
    r.left = std::max(a->left, b->left);
    r.top = std::max(a->top, b->top);
    r.right = std::min(a->right, b->right);
    r.bottom = std::min(a->bottom, b->bottom);
    // An empty operand gives an empty intersection even where the fields would overlap.
    if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(&r)) {
        *destination = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *destination = r;
    return TRUE;
}

BOOL ruda_EqualRect(const RECT* a, const RECT* b) {
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // extern "C"

#endif  // _WIN32

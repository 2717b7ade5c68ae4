// How a rectangle of one image is placed onto another at a point, clipped so that it reads only
// inside the source and writes only inside the destination. The store's CopyRect and the masked
// CombineImage place rectangles the same way, so both use this one rule.
#ifndef VIVI_COMMON_PLACEMENT_H
#define VIVI_COMMON_PLACEMENT_H

#include <cstdint>

namespace vivi_common {

// A rectangle [left, right) x [top, bottom) of the source and the point (x, y) of the
// destination where its top-left corner lands. 64-bit: moving an edge by a point of the
// caller's choice may leave the 32-bit range.
struct Placement {
    int64_t x, y;
    int64_t left, top, right, bottom;
};

// Clips p for a W x H source and a Wd x Hd destination. A point left of or above the
// destination cuts the rectangle's left or top edge; a rectangle reaching left of or above the
// source moves the point; then the far edges are cut to the source and the landing place to
// the destination. The steps run in this order because each may move what the next looks at.
// False when nothing is left to place; when true, every value lies inside one of the images.
inline bool ClipPlacement(Placement& p, int64_t W, int64_t H, int64_t Wd, int64_t Hd) {
    if (p.x < 0) {
        p.left -= p.x;
        p.x = 0;
    }
    if (p.y < 0) {
        p.top -= p.y;
        p.y = 0;
    }
    if (p.left < 0) {
        p.x -= p.left;
        p.left = 0;
    }
    if (p.top < 0) {
        p.y -= p.top;
        p.top = 0;
    }
    if (p.right > W) p.right = W;
    if (p.bottom > H) p.bottom = H;
    if (p.right - p.left > Wd - p.x) p.right = p.left + Wd - p.x;
    if (p.bottom - p.top > Hd - p.y) p.bottom = p.top + Hd - p.y;
    return p.right > p.left && p.bottom > p.top;
}

}  // namespace vivi_common

#endif  // VIVI_COMMON_PLACEMENT_H

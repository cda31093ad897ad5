// Small value types shared by layout, input and rendering: points, rectangles, colours,
// per-side and per-corner values, and the 2x3 affine transform.
#pragma once

#include <cmath>

namespace qv {

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Scroll offsets are kept in double precision: long documents scroll past float's exact range.
struct DVec2 {
    double x = 0, y = 0;
    friend bool operator==(const DVec2&, const DVec2&) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Straight (not premultiplied) RGBA in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Edge_Values {
    float top = 0, right = 0, bottom = 0, left = 0;
    friend bool operator==(const Edge_Values&, const Edge_Values&) = default;
};

struct Corner_Values {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    friend bool operator==(const Corner_Values&, const Corner_Values&) = default;
};

// Row-major 2x3 matrix: (x, y) -> (m0 x + m1 y + m2, m3 x + m4 y + m5).
struct Affine {
    float m[6] = {1, 0, 0, 0, 1, 0};
    friend bool operator==(const Affine&, const Affine&) = default;
};

inline Affine affine_identity() { return Affine{}; }

inline bool affine_is_identity(const Affine& a) {
    return a.m[0] == 1 && a.m[1] == 0 && a.m[2] == 0 && a.m[3] == 0 && a.m[4] == 1 && a.m[5] == 0;
}

inline Vec2 affine_apply(const Affine& a, Vec2 p) {
    return {a.m[0] * p.x + a.m[1] * p.y + a.m[2], a.m[3] * p.x + a.m[4] * p.y + a.m[5]};
}

// a ∘ b: applies b first, then a.
inline Affine affine_multiply(const Affine& a, const Affine& b) {
    Affine r;
    r.m[0] = a.m[0] * b.m[0] + a.m[1] * b.m[3];
    r.m[1] = a.m[0] * b.m[1] + a.m[1] * b.m[4];
    r.m[2] = a.m[0] * b.m[2] + a.m[1] * b.m[5] + a.m[2];
    r.m[3] = a.m[3] * b.m[0] + a.m[4] * b.m[3];
    r.m[4] = a.m[3] * b.m[1] + a.m[4] * b.m[4];
    r.m[5] = a.m[3] * b.m[2] + a.m[4] * b.m[5] + a.m[5];
    return r;
}

inline Affine affine_translate(float x, float y) {
    Affine r;
    r.m[2] = x;
    r.m[5] = y;
    return r;
}

// The inverse, or nothing usable when the matrix is singular (then identity is returned and
// ok is cleared).
inline Affine affine_invert(const Affine& a, bool* ok = nullptr) {
    float det = a.m[0] * a.m[4] - a.m[1] * a.m[3];
    if (!(std::fabs(det) > 1e-12f)) {
        if (ok) *ok = false;
        return Affine{};
    }
    if (ok) *ok = true;
    float id = 1.0f / det;
    Affine r;
    r.m[0] = a.m[4] * id;
    r.m[1] = -a.m[1] * id;
    r.m[3] = -a.m[3] * id;
    r.m[4] = a.m[0] * id;
    r.m[2] = -(r.m[0] * a.m[2] + r.m[1] * a.m[5]);
    r.m[5] = -(r.m[3] * a.m[2] + r.m[4] * a.m[5]);
    return r;
}

inline bool rect_contains(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

// Intersection that stays well defined for NaN inputs: sizes are never negative or NaN.
inline Rect rect_intersect(const Rect& a, const Rect& b) {
    float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
    float x1 = std::fmin(a.x + a.w, b.x + b.w), y1 = std::fmin(a.y + a.h, b.y + b.h);
    float w = x1 - x0, h = y1 - y0;
    if (!(w > 0)) w = 0;
    if (!(h > 0)) h = 0;
    return {x0, y0, w, h};
}

// The smallest rect holding both; an empty rect (no area) adds nothing.
inline Rect rect_union(const Rect& a, const Rect& b) {
    bool ea = !(a.w > 0) || !(a.h > 0), eb = !(b.w > 0) || !(b.h > 0);
    if (eb) return a;
    if (ea) return b;
    float x0 = std::fmin(a.x, b.x), y0 = std::fmin(a.y, b.y);
    float x1 = std::fmax(a.x + a.w, b.x + b.w), y1 = std::fmax(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace qv

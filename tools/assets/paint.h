// A small deterministic painter for the game's art: a float RGBA canvas, shapes given as signed distance
// functions filled with analytic anti-aliasing, periodic value noise. Same bytes on every run and machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::assets {

// Only +, -, *, / and sqrt are used below (exact in IEEE single precision, with fused multiply-add off),
// so no result depends on the C library's transcendental functions.
constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;

float det_sin(float x);
inline float det_cos(float x) { return det_sin(x + PI / 2.0f); }

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline float smoothstep(float e0, float e1, float v) {
    float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // 0..255 colour, 0..1 alpha
};
inline Rgba rgb(float r, float g, float b, float a = 1.0f) { return Rgba{r, g, b, a}; }
inline Rgba mix(const Rgba& x, const Rgba& y, float t) {
    return Rgba{mix(x.r, y.r, t), mix(x.g, y.g, t), mix(x.b, y.b, t), mix(x.a, y.a, t)};
}
inline Rgba scaled(const Rgba& c, float k) { return Rgba{c.r * k, c.g * k, c.b * k, c.a}; }
inline Rgba with_alpha(const Rgba& c, float a) { return Rgba{c.r, c.g, c.b, a}; }

struct Vec2 {
    float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
// p turned by angle (radians, clockwise on a y-down canvas) about centre c.
inline Vec2 rotate(Vec2 p, Vec2 c, float angle) {
    float s = det_sin(angle), k = det_cos(angle);
    Vec2 d = p - c;
    return Vec2{c.x + d.x * k - d.y * s, c.y + d.x * s + d.y * k};
}

// Signed distances (negative inside) in design units.
inline float sd_circle(Vec2 p, Vec2 c, float r) { return length(p - c) - r; }
// Not exact away from the outline, but exact enough on it for anti-aliasing.
inline float sd_ellipse(Vec2 p, Vec2 c, float rx, float ry) {
    Vec2 q{(p.x - c.x) / rx, (p.y - c.y) / ry};
    float k = length(q);
    float m = rx < ry ? rx : ry;
    return (k - 1.0f) * m;
}
inline float sd_round_box(Vec2 p, Vec2 c, float half_w, float half_h, float radius) {
    float qx = std::fabs(p.x - c.x) - half_w + radius;
    float qy = std::fabs(p.y - c.y) - half_h + radius;
    float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    float inside = qx > qy ? qx : qy;
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - radius;
}
// A segment from a to b whose radius runs from ra to rb.
float sd_capsule(Vec2 p, Vec2 a, Vec2 b, float ra, float rb);
// A closed polygon of any shape (even-odd inside test).
float sd_polygon(Vec2 p, const Vec2* points, int count);

inline float sd_union(float a, float b) { return a < b ? a : b; }
inline float sd_subtract(float a, float cut) { return a > -cut ? a : -cut; }
inline float sd_intersect(float a, float b) { return a > b ? a : b; }
// A union that melts the two shapes together over the distance k.
inline float sd_smooth_union(float a, float b, float k) {
    float h = clamp01(0.5f + 0.5f * (b - a) / k);
    return mix(b, a, h) - k * h * (1.0f - h);
}

struct Box {
    float x0, y0, x1, y1;
};

// Pixels of a canvas seen in design units: pixel = design * scale + offset.
struct View {
    float scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = 1 << 30, clip_y1 = 1 << 30;  // pixels drawn: [x0, x1) x [y0, y1)
};

class Canvas {
public:
    Canvas(int width, int height, Rgba fill = Rgba{});
    int width() const { return width_; }
    int height() const { return height_; }
    Rgba& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Rgba& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    // Source-over compositing of a straight-alpha colour with the given extra coverage.
    void blend(int x, int y, const Rgba& c, float coverage);

    // Fills the shape inside bounds (design units) with paint(p), anti-aliased over one pixel.
    template <class Sdf, class Paint>
    void fill(const View& view, Box bounds, Sdf sdf, Paint paint, float opacity = 1.0f) {
        float aa = 1.0f / (view.scale_x < view.scale_y ? view.scale_x : view.scale_y);
        int px0 = static_cast<int>(std::floor(bounds.x0 * view.scale_x + view.offset_x)) - 1;
        int py0 = static_cast<int>(std::floor(bounds.y0 * view.scale_y + view.offset_y)) - 1;
        int px1 = static_cast<int>(std::ceil(bounds.x1 * view.scale_x + view.offset_x)) + 1;
        int py1 = static_cast<int>(std::ceil(bounds.y1 * view.scale_y + view.offset_y)) + 1;
        clip_to(view, px0, py0, px1, py1);
        // Tiles whose centre lies far outside the shape are skipped whole: no distance used here grows
        // faster than SDF_SLOPE_LIMIT times the true distance, so nothing in such a tile can be covered.
        float tile_reach = std::sqrt(float(TILE * TILE) / (4.0f * view.scale_x * view.scale_x) +
                                     float(TILE * TILE) / (4.0f * view.scale_y * view.scale_y));
        for (int ty = py0; ty < py1; ty += TILE) {
            for (int tx = px0; tx < px1; tx += TILE) {
                Vec2 centre{(static_cast<float>(tx) + TILE * 0.5f - view.offset_x) / view.scale_x,
                            (static_cast<float>(ty) + TILE * 0.5f - view.offset_y) / view.scale_y};
                if (sdf(centre) > SDF_SLOPE_LIMIT * tile_reach + aa) continue;
                int x_end = tx + TILE < px1 ? tx + TILE : px1, y_end = ty + TILE < py1 ? ty + TILE : py1;
                for (int y = ty; y < y_end; ++y) {
                    for (int x = tx; x < x_end; ++x) {
                        Vec2 p{(static_cast<float>(x) + 0.5f - view.offset_x) / view.scale_x,
                               (static_cast<float>(y) + 0.5f - view.offset_y) / view.scale_y};
                        float coverage = clamp01(0.5f - sdf(p) / aa);
                        if (coverage > 0.0f) blend(x, y, paint(p), coverage * opacity);
                    }
                }
            }
        }
    }

    // Narrows a pixel range to the canvas and the view's clip rectangle.
    void clip_to(const View& view, int& x0, int& y0, int& x1, int& y1) const {
        if (x0 < view.clip_x0) x0 = view.clip_x0;
        if (y0 < view.clip_y0) y0 = view.clip_y0;
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > view.clip_x1) x1 = view.clip_x1;
        if (y1 > view.clip_y1) y1 = view.clip_y1;
        if (x1 > width_) x1 = width_;
        if (y1 > height_) y1 = height_;
    }

    // Gives fully transparent pixels the colour of their nearest painted neighbours, so that filtering
    // and block compression do not pull dark fringes into the edges of a cut-out picture.
    void bleed_into_transparent();

    // 8-bit B, G, R, A bytes per pixel, top row first (rounded, clamped).
    std::vector<uint8_t> to_bgra() const;

private:
    static constexpr int TILE = 8;                 // pixels per side of a skipping tile
    static constexpr float SDF_SLOPE_LIMIT = 2.5f;  // steepest distance slope of the shapes painted (wavy hems)
    int width_, height_;
    std::vector<Rgba> pixels_;
};

// A flat colour as a paint.
struct Flat {
    Rgba c;
    Rgba operator()(Vec2) const { return c; }
};
// A vertical gradient from top colour at y0 to bottom colour at y1.
struct VGradient {
    Rgba top, bottom;
    float y0, y1;
    Rgba operator()(Vec2 p) const { return mix(top, bottom, clamp01((p.y - y0) / (y1 - y0))); }
};

// Well-mixed 32-bit hash of a few integers.
uint32_t hash32(uint32_t a, uint32_t b = 0, uint32_t c = 0);
// Uniform in [0, 1) from a hash.
inline float hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    return static_cast<float>(hash32(a, b, c) >> 8) * (1.0f / 16777216.0f);
}

// Smooth value noise in [0, 1] on a lattice of cell size `cell`, repeating every period_x by period_y
// lattice cells (0: not repeating on that axis).
float value_noise(float x, float y, float cell, int period_x, int period_y, uint32_t seed);
// Sum of `octaves` noises, each of half the cell size and half the weight, scaled to [0, 1].
float fractal_noise(float x, float y, float cell, int period_x, int period_y, int octaves, uint32_t seed);

}  // namespace qv::assets

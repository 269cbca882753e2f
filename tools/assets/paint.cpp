// The painter's non-inline parts: the sine polynomial, capsule and polygon distances, compositing,
// edge bleeding and the noise. Everything is plain single-precision arithmetic, the same on every machine.
#include "assets/paint.h"

namespace qv::assets {

float det_sin(float x) {
    // Bring x into [-pi, pi], then an odd Taylor polynomial to x^11 (error below 1e-6 there).
    float turns = std::floor(x / TWO_PI + 0.5f);
    float r = x - turns * TWO_PI;
    float r2 = r * r;
    float term = r, sum = r;
    for (int k = 1; k <= 5; ++k) {
        // Each term comes from the one before, so no powers or factorials are stored: k = 1
        // divides by 2 * 3, k = 2 by 4 * 5, and the sign alternates.
        term = -term * r2 / static_cast<float>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// Projects p onto the segment, then subtracts the radius interpolated at that point. With a = (0,
// 0), b = (10, 0), radii 2 and 4 and p = (5, 6), h is 0.5 and the result is 6 - 3 = 3. If a equals
// b, h stays 0 and the shape is a circle of radius ra.
float sd_capsule(Vec2 p, Vec2 a, Vec2 b, float ra, float rb) {
    Vec2 pa = p - a, ba = b - a;
    float len2 = dot(ba, ba);
    float h = len2 > 0.0f ? clamp01(dot(pa, ba) / len2) : 0.0f;
    return length(pa - ba * h) - mix(ra, rb, h);
}

// Keeps the smallest squared distance to an edge, with one square root at the end, and takes the
// sign from a crossing count. At least one point is needed, because points[0] is read first; j
// starts at the last point to close the outline.
float sd_polygon(Vec2 p, const Vec2* points, int count) {
    float best = dot(p - points[0], p - points[0]);
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i, ++i) {
        Vec2 e = points[j] - points[i];
        Vec2 w = p - points[i];
        float len2 = dot(e, e);
        float h = len2 > 0.0f ? clamp01(dot(w, e) / len2) : 0.0f;
        Vec2 d = w - e * h;
        float dd = dot(d, d);
        if (dd < best) best = dd;
        // The half-open test counts a vertex shared by two edges once, and makes horizontal edges
        // never toggle the parity.
        bool up = p.y >= points[i].y, down = p.y < points[j].y;
        float cross = e.x * w.y - e.y * w.x;
        if ((up && down && cross > 0.0f) || (!up && !down && cross <= 0.0f)) inside = !inside;
    }
    float d = std::sqrt(best);
    return inside ? -d : d;
}

Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// at() does not check its range, so x and y must lie on the canvas; fill ensures this through
// clip_to.
void Canvas::blend(int x, int y, const Rgba& c, float coverage) {
    Rgba& d = at(x, y);
    float a = clamp01(c.a * coverage);
    // Also keeps out from being zero in the divisions below when both colours are transparent.
    if (a <= 0.0f) return;
    // Over an empty pixel keep is 0, so the new colour is stored undiluted and only alpha carries
    // the coverage.
    float keep = d.a * (1.0f - a);
    float out = a + keep;
    d.r = (c.r * a + d.r * keep) / out;
    d.g = (c.g * a + d.g * keep) / out;
    d.b = (c.b * a + d.b * keep) / out;
    d.a = out;
}

void Canvas::bleed_into_transparent() {
    constexpr int PASSES = 12;
    std::vector<uint8_t> known(pixels_.size());
    double sum_r = 0, sum_g = 0, sum_b = 0, sum_w = 0;
    for (size_t i = 0; i < pixels_.size(); ++i) {
        known[i] = pixels_[i].a > 0.0f;
        sum_r += pixels_[i].r * pixels_[i].a;
        sum_g += pixels_[i].g * pixels_[i].a;
        sum_b += pixels_[i].b * pixels_[i].a;
        sum_w += pixels_[i].a;
    }
    for (int pass = 0; pass < PASSES; ++pass) {
        // Marking new pixels in a copy keeps them from serving as sources within the same pass, so
        // colour spreads one pixel per pass whatever the scan order.
        std::vector<uint8_t> next = known;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                size_t i = static_cast<size_t>(y) * width_ + x;
                if (known[i]) continue;
                float r = 0, g = 0, b = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
                        size_t j = static_cast<size_t>(ny) * width_ + nx;
                        if (!known[j]) continue;
                        r += pixels_[j].r;
                        g += pixels_[j].g;
                        b += pixels_[j].b;
                        ++n;
                    }
                }
                if (n == 0) continue;
                // Alpha stays 0, so the visible picture is unchanged.
                pixels_[i] = Rgba{r / n, g / n, b / n, 0.0f};
                next[i] = 1;
            }
        }
        known.swap(next);
    }
    // Pixels beyond the reach of the passes get the alpha-weighted mean colour, or zero if nothing
    // was painted.
    Rgba mean{};
    if (sum_w > 0) mean = Rgba{float(sum_r / sum_w), float(sum_g / sum_w), float(sum_b / sum_w), 0.0f};
    for (size_t i = 0; i < pixels_.size(); ++i)
        if (!known[i]) pixels_[i] = mean;
}

std::vector<uint8_t> Canvas::to_bgra() const {
    auto byte = [](float v) -> uint8_t {
        float r = v + 0.5f;
        // Clamping comes before the cast, since converting an out-of-range float to an integer is
        // undefined. Alpha 0.5 becomes 127.5, then 128.
        return r <= 0.0f ? 0 : (r >= 255.0f ? 255 : static_cast<uint8_t>(r));
    };
    std::vector<uint8_t> out(pixels_.size() * 4);
    for (size_t i = 0; i < pixels_.size(); ++i) {
        out[i * 4 + 0] = byte(pixels_[i].b);
        out[i * 4 + 1] = byte(pixels_[i].g);
        out[i * 4 + 2] = byte(pixels_[i].r);
        out[i * 4 + 3] = byte(pixels_[i].a * 255.0f);
    }
    return out;
}

uint32_t hash32(uint32_t a, uint32_t b, uint32_t c) {
    // Separate multipliers make the argument order matter; unsigned overflow simply wraps.
    // Changing any constant changes all the noise.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

namespace {

int wrap_index(int i, int period) {
    if (period <= 0) return i;
    // The remainder takes the sign of i: with period 8, -1 gives -1 and is moved to 7.
    int m = i % period;
    return m < 0 ? m + period : m;
}

}  // namespace

float value_noise(float x, float y, float cell, int period_x, int period_y, uint32_t seed) {
    float gx = x / cell, gy = y / cell;
    float fx = std::floor(gx), fy = std::floor(gy);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = gx - fx, ty = gy - fy;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    // The right neighbour is wrapped on its own, so with period 8 cell 7 blends towards lattice
    // point 0 and the tile joins without a seam.
    int x0 = wrap_index(ix, period_x), x1 = wrap_index(ix + 1, period_x);
    int y0 = wrap_index(iy, period_y), y1 = wrap_index(iy + 1, period_y);
    float v00 = hash01(uint32_t(x0), uint32_t(y0), seed), v10 = hash01(uint32_t(x1), uint32_t(y0), seed);
    float v01 = hash01(uint32_t(x0), uint32_t(y1), seed), v11 = hash01(uint32_t(x1), uint32_t(y1), seed);
    return mix(mix(v00, v10, tx), mix(v01, v11, tx), ty);
}

float fractal_noise(float x, float y, float cell, int period_x, int period_y, int octaves, uint32_t seed) {
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += value_noise(x, y, cell, period_x, period_y, seed + static_cast<uint32_t>(o) * 101u) * weight;
        total += weight;
        weight *= 0.5f;
        cell *= 0.5f;
        // Periods double as the cell halves, keeping the repeat distance fixed: 8 cells of 32 and
        // 16 cells of 16 both span 256. A period of 0 stays 0.
        period_x *= 2;
        period_y *= 2;
    }
    // Dividing by the summed weights (1.75 for three octaves) restores the range; octaves must be
    // at least 1, or this is 0 / 0.
    return sum / total;
}

}  // namespace qv::assets

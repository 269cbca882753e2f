// The pictures around the characters: the title (a sunset island with the name and the hint to press Enter),
// the terrain's grass (seamless), the sky (horizontally seamless, zenith on top) and the desktop icon.
#include <string_view>

#include "assets/pictures.h"
#include "assets/pixel_font.h"

namespace qv::assets {

namespace {

// The title is designed on the 640 x 480 window it fills, and painted onto its square picture.
constexpr float WINDOW_W = 640.0f;
constexpr float WINDOW_H = 480.0f;
constexpr float SEA_LEVEL = 312.0f;

Rgba gradient(const Rgba* stops, const float* at, int count, float t) {
    if (t <= at[0]) return stops[0];
    for (int i = 1; i < count; ++i)
        if (t <= at[i]) return mix(stops[i - 1], stops[i], (t - at[i - 1]) / (at[i] - at[i - 1]));
    return stops[count - 1];
}

// A bump of height 1 at u = 0 falling to 0 at |u| = 1.
float bump(float u) {
    if (u <= -1.0f || u >= 1.0f) return 0.0f;
    float k = 1.0f - u * u;
    return k * k;
}

// The island's skyline: the height of its top above the sea at x (window units), 0 off the island.
float island_height(float x) {
    float h = 92.0f * bump((x - 250.0f) / 175.0f) + 44.0f * bump((x - 110.0f) / 80.0f) +
              30.0f * bump((x - 400.0f) / 70.0f) + 10.0f * bump((x - 470.0f) / 40.0f);
    h += 4.0f * (value_noise(x, 0.0f, 14.0f, 0, 0, 31) - 0.5f) * (h > 4.0f ? 1.0f : 0.0f);
    return h;
}

// A palm tree silhouette: a curved trunk and drooping fronds.
void palm(Canvas& c, const View& v, Vec2 foot, float height, float lean, Rgba colour) {
    Vec2 crown{foot.x + lean * height, foot.y - height};
    Vec2 ctrl{foot.x + lean * height * 0.2f, foot.y - height * 0.55f};
    constexpr int SEGMENTS = 10;
    for (int i = 0; i < SEGMENTS; ++i) {
        float t0 = float(i) / SEGMENTS, t1 = float(i + 1) / SEGMENTS;
        auto at = [&](float t) {
            Vec2 a = foot * ((1 - t) * (1 - t)), b = ctrl * (2 * t * (1 - t)), d = crown * (t * t);
            return a + b + d;
        };
        Vec2 p0 = at(t0), p1 = at(t1);
        float r0 = mix(4.2f, 2.2f, t0), r1 = mix(4.2f, 2.2f, t1);
        c.fill(v, Box{foot.x - height, crown.y - 10, foot.x + height, foot.y + 10},
               [=](Vec2 p) { return sd_capsule(p, p0, p1, r0, r1); }, Flat{colour});
    }
    const float angles[] = {-2.7f, -2.2f, -1.6f, -0.9f, -0.35f, 0.15f, 0.6f};
    for (float a : angles) {
        Vec2 dir{det_cos(a), det_sin(a)};
        float len = height * 0.62f;
        for (int i = 0; i < 8; ++i) {
            float t0 = i / 8.0f, t1 = (i + 1) / 8.0f;
            Vec2 q0 = crown + dir * (t0 * len) + Vec2{0, t0 * t0 * len * 0.55f};
            Vec2 q1 = crown + dir * (t1 * len) + Vec2{0, t1 * t1 * len * 0.55f};
            float r0 = 4.2f * det_sin(PI * (0.15f + 0.85f * t0)) + 0.6f;
            float r1 = 4.2f * det_sin(PI * (0.15f + 0.85f * t1)) + 0.6f;
            c.fill(v, Box{crown.x - len - 8, crown.y - len - 8, crown.x + len + 8, crown.y + len + 8},
                   [=](Vec2 p) { return sd_capsule(p, q0, q1, r0, r1); }, Flat{colour});
        }
    }
}

// A sunset scene (sky, sun, sea, island with palms) in a box of window units; shared by title and icon.
void paint_sunset(Canvas& c, const View& v, float width, float height, bool stars, bool island) {
    const Rgba sky[] = {rgb(16, 20, 62), rgb(58, 44, 118), rgb(170, 78, 124), rgb(250, 144, 96), rgb(255, 196, 120)};
    const float sky_at[] = {0.0f, 0.38f, 0.68f, 0.9f, 1.0f};
    const Vec2 sun{width * 0.835f, SEA_LEVEL - 26.0f};
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            Vec2 p{(x + 0.5f - v.offset_x) / v.scale_x, (y + 0.5f - v.offset_y) / v.scale_y};
            Rgba col;
            if (p.y < SEA_LEVEL) {
                col = gradient(sky, sky_at, 5, p.y / SEA_LEVEL);
                // The sun's glow warms the sky around it.
                float d2 = dot(p - sun, p - sun);
                float glow = 1.0f / (1.0f + d2 / 5200.0f);
                col = mix(col, rgb(255, 214, 150), glow * 0.75f);
            } else {
                float t = clamp01((p.y - SEA_LEVEL) / (height - SEA_LEVEL));
                col = mix(rgb(150, 84, 120), rgb(22, 24, 64), smoothstep(0.0f, 0.8f, t));
                // Long swells as faint bands.
                float wave = value_noise(p.x * 0.15f, p.y * 1.6f, 6.0f, 0, 0, 7);
                col = scaled(col, 0.92f + 0.16f * wave);
            }
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    }
    if (stars) {
        for (uint32_t i = 0; i < 110; ++i) {
            Vec2 at{hash01(i, 1) * width, hash01(i, 2) * SEA_LEVEL * 0.55f};
            float r = 0.7f + 1.1f * hash01(i, 3) * hash01(i, 4);
            float bright = (1.0f - at.y / (SEA_LEVEL * 0.55f)) * (0.5f + 0.5f * hash01(i, 5));
            c.fill(v, Box{at.x - 3, at.y - 3, at.x + 3, at.y + 3}, [=](Vec2 p) { return sd_circle(p, at, r); },
                   Flat{rgb(255, 250, 230, bright)});
        }
    }
    // Streaks of cloud lit from below by the low sun.
    struct Streak {
        float x, y, rx, ry;
    };
    const Streak streaks[] = {{120, 188, 110, 6}, {330, 150, 80, 5}, {520, 226, 120, 6.5f},
                              {250, 236, 90, 4.5f}, {600, 168, 70, 4}, {60, 120, 60, 3.5f}};
    for (const Streak& s : streaks) {
        Vec2 centre{s.x / WINDOW_W * width, s.y};
        c.fill(v, Box{centre.x - s.rx - 4, s.y - s.ry - 4, centre.x + s.rx + 4, s.y + s.ry + 4},
               [=](Vec2 p) { return sd_ellipse(p, centre, s.rx, s.ry); },
               VGradient{rgb(150, 80, 140, 0.75f), rgb(255, 170, 130, 0.85f), s.y - s.ry, s.y + s.ry});
    }
    // The sun, sinking into the sea.
    c.fill(v, Box{sun.x - 50, sun.y - 50, sun.x + 50, SEA_LEVEL},
           [=](Vec2 p) { return sd_intersect(sd_circle(p, sun, 40.0f), p.y - SEA_LEVEL); },
           VGradient{rgb(255, 246, 196), rgb(255, 170, 80), sun.y - 40, SEA_LEVEL});
    // Its glitter on the water.
    for (int row = 0; row < 26; ++row) {
        float y = SEA_LEVEL + 4.0f + row * row * 0.26f + row * 2.4f;
        if (y > height) break;
        float spread = 34.0f + row * 3.2f;
        float half = spread * (0.35f + 0.65f * hash01(uint32_t(row), 11));
        float cx = sun.x + (hash01(uint32_t(row), 12) - 0.5f) * spread * 0.8f;
        float alpha = 0.8f * (1.0f - row / 26.0f);
        float thick = 0.9f + row * 0.06f;
        c.fill(v, Box{cx - half - 4, y - 4, cx + half + 4, y + 4},
               [=](Vec2 p) { return sd_capsule(p, Vec2{cx - half, y}, Vec2{cx + half, y}, thick, thick); },
               Flat{rgb(255, 206, 130, alpha)});
    }
    if (!island) return;
    // The island: a dark silhouette with a warm rim on the sun's side.
    const Rgba land = rgb(30, 22, 52);
    c.fill(v, Box{0, SEA_LEVEL - 110, width, SEA_LEVEL + 6},
           [=](Vec2 p) {
               float scale = WINDOW_W / width;
               float top = SEA_LEVEL - island_height(p.x * scale);
               float shore = SEA_LEVEL + 3.0f;
               return sd_intersect(top - p.y, p.y - shore);
           },
           [=](Vec2 p) {
               float scale = WINDOW_W / width;
               float top = SEA_LEVEL - island_height(p.x * scale);
               float rim = clamp01(1.0f - (p.y - top) / 2.5f) * clamp01(1.0f - std::fabs(p.x - sun.x) / (width * 0.7f));
               return mix(land, rgb(240, 120, 90), rim * 0.8f);
           });
    float s = width / WINDOW_W;
    palm(c, v, Vec2{345 * s, SEA_LEVEL - island_height(345) + 2}, 78 * s, 0.32f, land);
    palm(c, v, Vec2{150 * s, SEA_LEVEL - island_height(150) + 2}, 58 * s, -0.28f, land);
    palm(c, v, Vec2{420 * s, SEA_LEVEL - island_height(420) + 2}, 46 * s, 0.18f, land);
}

}  // namespace

Canvas paint_title() {
    Canvas c(TITLE_SIZE, TITLE_SIZE);
    View v;
    v.scale_x = TITLE_SIZE / WINDOW_W;
    v.scale_y = TITLE_SIZE / WINDOW_H;
    paint_sunset(c, v, WINDOW_W, WINDOW_H, true, true);

    // Eyes in the dark of the island: the creatures are waiting.
    struct Eyes {
        float x, y;
        Rgba colour;
    };
    const Eyes eyes[] = {{198, 270, rgb(255, 220, 70)}, {292, 246, rgb(255, 90, 70)}, {118, 284, rgb(170, 240, 255)}};
    for (const Eyes& e : eyes) {
        for (int i = 0; i < 2; ++i) {
            Vec2 at{e.x + i * 8.0f, e.y};
            c.fill(v, Box{at.x - 6, at.y - 6, at.x + 6, at.y + 6},
                   [=](Vec2 p) { return sd_ellipse(p, at, 2.2f, 1.5f) - 1.5f; },
                   [=](Vec2 p) {
                       float d = sd_ellipse(p, at, 2.2f, 1.5f);
                       return with_alpha(e.colour, d < 0 ? 1.0f : 0.5f * clamp01(1.0f - d / 1.5f));
                   });
        }
    }

    TextStyle title;
    title.cell = 11.0f;
    title.top = rgb(255, 238, 150);
    title.bottom = rgb(242, 140, 40);
    title.outline = rgb(52, 18, 44);
    title.outline_width = 3.6f;
    title.shadow = rgb(8, 4, 20, 0.55f);
    title.shadow_offset = Vec2{5.0f, 7.0f};
    draw_text_centred(c, v, WINDOW_W / 2, 52.0f, "Quorvane", title);

    TextStyle tagline;
    tagline.cell = 3.0f;
    tagline.top = tagline.bottom = rgb(255, 228, 214);
    tagline.outline = rgb(40, 20, 56);
    tagline.outline_width = 1.6f;
    draw_text_centred(c, v, WINDOW_W / 2, 148.0f, "How long can you escape?", tagline);

    // The hint on a dark panel over the sea.
    Vec2 panel{WINDOW_W / 2, 398.0f};
    c.fill(v, Box{panel.x - 200, panel.y - 40, panel.x + 200, panel.y + 40},
           [=](Vec2 p) { return sd_round_box(p, panel, 186.0f, 30.0f, 14.0f); }, Flat{rgb(14, 10, 36, 0.6f)});
    c.fill(v, Box{panel.x - 200, panel.y - 40, panel.x + 200, panel.y + 40},
           [=](Vec2 p) { return std::fabs(sd_round_box(p, panel, 186.0f, 30.0f, 14.0f)) - 1.2f; },
           Flat{rgb(250, 200, 120, 0.8f)});
    TextStyle hint;
    hint.cell = 5.0f;
    hint.top = rgb(255, 255, 255);
    hint.bottom = rgb(255, 226, 170);
    hint.outline = rgb(30, 16, 50);
    hint.outline_width = 2.2f;
    draw_text_centred(c, v, WINDOW_W / 2, panel.y - 17.5f, "Press Enter", hint);

    TextStyle keys;
    keys.cell = 2.5f;
    keys.top = keys.bottom = rgb(214, 210, 240);
    keys.outline = rgb(16, 12, 40, 0.8f);
    keys.outline_width = 1.2f;
    draw_text_centred(c, v, WINDOW_W / 2, 448.0f, "Arrows: walk    Shift: jump", keys);
    return c;
}

Canvas paint_terrain() {
    constexpr int N = TERRAIN_SIZE;
    Canvas c(N, N);
    // Patches of two greens and a little dry grass; every noise repeats over the picture so that its
    // edges meet when the terrain repeats it cell after cell.
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float patch = fractal_noise(fx, fy, 64.0f, N / 64, N / 64, 3, 101);
            float fine = fractal_noise(fx, fy, 8.0f, N / 8, N / 8, 2, 202);
            float dry = smoothstep(0.62f, 0.8f, fractal_noise(fx, fy, 32.0f, N / 32, N / 32, 2, 303));
            Rgba col = mix(rgb(134, 198, 88), rgb(156, 212, 98), smoothstep(0.3f, 0.7f, patch));
            col = mix(col, rgb(192, 198, 118), dry * 0.4f);
            col = scaled(col, 0.9f + 0.2f * fine);
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    }
    // Blades of grass, drawn again one picture over wherever they cross an edge.
    View v;
    for (uint32_t i = 0; i < 2600; ++i) {
        Vec2 a{hash01(i, 1) * N, hash01(i, 2) * N};
        float angle = (hash01(i, 3) - 0.5f) * 1.2f - PI / 2;
        float len = 3.0f + 4.0f * hash01(i, 4);
        Vec2 b = a + Vec2{det_cos(angle), det_sin(angle)} * len;
        bool light = hash01(i, 5) < 0.55f;
        Rgba col = light ? rgb(186, 232, 120, 0.55f) : rgb(78, 140, 58, 0.5f);
        for (int oy = -1; oy <= 1; ++oy) {
            for (int ox = -1; ox <= 1; ++ox) {
                Vec2 o{float(ox * N), float(oy * N)};
                Vec2 a2 = a + o, b2 = b + o;
                Box box{(a2.x < b2.x ? a2.x : b2.x) - 2, (a2.y < b2.y ? a2.y : b2.y) - 2,
                        (a2.x > b2.x ? a2.x : b2.x) + 2, (a2.y > b2.y ? a2.y : b2.y) + 2};
                if (box.x1 < 0 || box.y1 < 0 || box.x0 > N || box.y0 > N) continue;
                c.fill(v, box, [=](Vec2 p) { return sd_capsule(p, a2, b2, 0.7f, 0.25f); }, Flat{col});
            }
        }
    }
    // A few small flowers.
    for (uint32_t i = 0; i < 26; ++i) {
        Vec2 at{hash01(i, 21) * N, hash01(i, 22) * N};
        Rgba petal = hash01(i, 23) < 0.5f ? rgb(255, 250, 240) : rgb(255, 226, 90);
        for (int oy = -1; oy <= 1; ++oy) {
            for (int ox = -1; ox <= 1; ++ox) {
                Vec2 q = at + Vec2{float(ox * N), float(oy * N)};
                if (q.x < -4 || q.y < -4 || q.x > N + 4 || q.y > N + 4) continue;
                c.fill(v, Box{q.x - 3, q.y - 3, q.x + 3, q.y + 3}, [=](Vec2 p) { return sd_circle(p, q, 1.3f); },
                       Flat{petal});
                c.fill(v, Box{q.x - 2, q.y - 2, q.x + 2, q.y + 2}, [=](Vec2 p) { return sd_circle(p, q, 0.5f); },
                       Flat{rgb(240, 170, 40)});
            }
        }
    }
    return c;
}

Canvas paint_sky() {
    constexpr int W = SKY_WIDTH, H = SKY_HEIGHT;
    constexpr float HORIZON = H / 2.0f;  // the eye sits at the prism's middle height
    Canvas c(W, H);
    const Rgba zenith = rgb(52, 112, 206);
    const Rgba horizon = rgb(182, 216, 244);
    const Rgba haze = rgb(176, 206, 224);
    const Rgba sea = rgb(44, 104, 150);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            Rgba col;
            if (fy < HORIZON) {
                float up = (HORIZON - fy) / HORIZON;  // 0 at the horizon, 1 at the top row
                // Most of the deep blue is reached well below the top: the camera sees the lower half.
                float k = 1.0f - up;
                col = mix(horizon, zenith, 1.0f - k * k * k);
                // Clouds: noise that repeats across the width, stretched into banks, kept off the top rows
                // (where the prism's cap joins) and thinning towards the horizon.
                float n = fractal_noise(fx, fy * 2.2f, 64.0f, W / 64, 0, 5, 404);
                float band = smoothstep(0.04f, 0.22f, up) * (1.0f - smoothstep(0.55f, 0.86f, up));
                float cover = smoothstep(0.44f, 0.64f, n) * band;
                float shade = fractal_noise(fx, fy * 2.2f + 9.0f, 64.0f, W / 64, 0, 4, 405);
                Rgba cloud = mix(rgb(255, 255, 255), rgb(196, 208, 228), smoothstep(0.45f, 0.75f, shade));
                col = mix(col, cloud, cover);
            } else {
                float down = (fy - HORIZON) / HORIZON;  // 0 at the horizon, 1 at the bottom row
                col = mix(haze, sea, smoothstep(0.0f, 0.45f, down));
                float swell = value_noise(fx * 0.25f, fy * 3.0f, 8.0f, W / 32, 0, 406);
                col = scaled(col, 0.96f + 0.08f * swell);
                // The rows under the last ones go back to the zenith colour: the bottom cap shares its
                // texture row with the top cap, and a filtered sample there mixes both ends of the picture.
                col = mix(col, zenith, smoothstep(H - 12.0f, H - 1.0f, fy));
            }
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    }
    return c;
}

Canvas paint_icon(int size) {
    // A rounded tile of the title's sunset sea with the name's initial in the title's gold.
    const float scene = 300.0f;
    View v;
    v.scale_x = v.scale_y = size / scene;
    v.offset_y = -(SEA_LEVEL - scene * 0.72f) * v.scale_y;
    Canvas scene_canvas(size, size);
    paint_sunset(scene_canvas, v, scene * 1.02f, SEA_LEVEL + scene * 0.28f, true, false);
    Canvas c(size, size);
    View tile;
    tile.scale_x = tile.scale_y = size / 100.0f;
    c.fill(tile, Box{0, 0, 100, 100}, [](Vec2 p) { return sd_round_box(p, Vec2{50, 50}, 47.0f, 47.0f, 17.0f); },
           [&](Vec2 p) {
               int x = int(p.x * tile.scale_x), y = int(p.y * tile.scale_y);
               x = x < 0 ? 0 : (x >= size ? size - 1 : x);
               y = y < 0 ? 0 : (y >= size ? size - 1 : y);
               return scene_canvas.at(x, y);
           });
    c.fill(tile, Box{0, 0, 100, 100},
           [](Vec2 p) { return std::fabs(sd_round_box(p, Vec2{50, 50}, 47.0f, 47.0f, 17.0f)) - 0.8f; },
           Flat{rgb(250, 200, 120, 0.9f)});
    TextStyle q;
    q.cell = 9.0f;
    q.top = rgb(255, 238, 150);
    q.bottom = rgb(242, 140, 40);
    q.outline = rgb(52, 18, 44);
    q.outline_width = 1.8f;
    q.shadow = rgb(8, 4, 20, 0.55f);
    q.shadow_offset = Vec2{2.5f, 3.0f};
    draw_text_centred(c, tile, 47.0f, 14.0f, "Q", q);
    return c;
}

}  // namespace qv::assets

// A frame like the game's, drawn through any IDirect3DDevice8: the frame state, the sky prism (32 one-triangle
// draws), the island's cells within view (one-triangle draws, blended) and 60 two-faced cards.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "d3d8/types.h"
#include "game/frame.h"

namespace qv::bench {

// The layout that vertex code 0x142 in draw describes: position (0x002), diffuse colour (0x040)
// and one texture coordinate pair (0x100), in that order and without gaps, 24 bytes in all. Draw
// calls pass its size as the stride, so a field added or moved here needs a matching code there.
struct FrameVertex {
    float x, y, z;
    DWORD diffuse;
    float u, v;
};

inline D3DMATRIX frame_identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The offset sits in the fourth row, because Direct3D multiplies row vectors from the left.
inline D3DMATRIX frame_translation(float x, float y, float z)
{
    D3DMATRIX m = frame_identity();
    m._41 = x, m._42 = y, m._43 = z;
    return m;
}

// A positive angle turns +z towards +x: at a quarter turn the point (0, 0, 1) takes the third row
// and lands on (1, 0, 0).
inline D3DMATRIX frame_rotation_y(float angle)
{
    D3DMATRIX m = frame_identity();
    const float s = std::sin(angle), c = std::cos(angle);
    m._11 = c, m._13 = -s, m._31 = s, m._33 = c;
    return m;
}

// With row vectors the product applies a first and b second, so the order of the arguments matters
// to callers such as draw_card.
inline D3DMATRIX frame_multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return out;
}

inline void frame_normalize(float v[3])
{
    const float l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A vector shorter than about 1e-5 is left as it is, which avoids dividing by zero. Callers
    // then get a vector that is not of unit length.
    if (l > 1e-10f) {
        const float s = 1.0f / std::sqrt(l);
        v[0] *= s, v[1] *= s, v[2] *= s;
    }
}

// Left-handed look-at with up (0, 1, 0).
inline D3DMATRIX frame_look_at(const float eye[3], const float target[3])
{
    // The forward axis comes first, the right axis is derived from it, and y is the cross product
    // of the two. As z and x are perpendicular unit vectors, y needs no normalising. The view must
    // not point straight up or down: x would then be zero and the matrix would collapse.
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    frame_normalize(z);
    float x[3] = {z[2], 0.0f, -z[0]};  // up x z
    frame_normalize(x);
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    D3DMATRIX m = frame_identity();
    m._11 = x[0], m._12 = y[0], m._13 = z[0];
    m._21 = x[1], m._22 = y[1], m._23 = z[1];
    m._31 = x[2], m._32 = y[2], m._33 = z[2];
    // The last row holds the eye's negated projections on the three axes, so the eye itself is
    // mapped to the origin.
    m._41 = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
    m._42 = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
    m._43 = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
    return m;
}

// Left-handed projection: w receives the view z, and depth after the divide runs from 0 at zn to 1
// at zf. With the angle of 1.0471667 (60 degrees) used in draw, yscale is about 1.732, and an
// aspect of 1.33 makes xscale about 1.302. The aspect must not be 0, nor may zn equal zf.
inline D3DMATRIX frame_perspective(float fovy, float aspect, float zn, float zf)
{
    const float h = fovy * 0.5f, yscale = std::cos(h) / std::sin(h), xscale = yscale / aspect, q = zf / (zf - zn);
    D3DMATRIX m{};
    m._11 = xscale, m._22 = yscale, m._33 = q, m._34 = 1.0f, m._43 = -q * zn;
    return m;
}

// The island's heights, one digit per grid point, row j along z.
inline const char* const FRAME_TERRAIN[60] = {
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000120000000000000000000000000000000000000000000000000000000",
    "000400000000000000000000000000000000000000000000000000000000",
    "000100000000000000000000000000000000000000000000000000000000",
    "000000000000000132000000000101000000000000000000000000000000",
    "000000000000000004200000000134100000000000000000000032000000",
    "000000000000000000000000000001000000000000000000000010000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000010000001000000000010000000000000000000000000000",
    "000001000000012100011110000000132100000010000000200000000000",
    "000023100000001000112111000000121100000110000001300000000000",
    "000002000000011100012221000000011000001121110001000000000000",
    "000000000000013110001111100130000000001132100000000000000000",
    "000000000000002121000001100000000000000011000000000000002000",
    "000000000000001010000000000000333300000001000000000000035000",
    "000000000000000000100000000012465300000000000000000000003000",
    "000000000000000001322000000012356300000000000000000000001000",
    "000000000000000001100000000000333300000010000000000000000000",
    "000000000000000000000000100000000001000020000100000000000000",
    "000000000000000000100001111100000011200000001221000000000000",
    "000000000000010001300001222110001211000000000111000000000000",
    "000000000000020002000121243210000010000002100000000000000000",
    "000000000000021000000011344210000000001001000000000000000000",
    "000000000000000000000001222100000000001100000000000000000000",
    "000000000000000000110001211000000000013210000000000000000000",
    "000000000000000001000001100000010000001110000001000000000000",
    "000000000000000000000001100000031100000000000002000000000000",
    "000000000000000000000000001000012100000001000000000000000000",
    "000000000000000011110000014100001000021223100001000000000000",
    "000013000000000121210000032000010000124345110000000000100000",
    "000020000000001223211000010000012001146654421000000000300000",
    "000010000000011223210111100000000000133545432000000001600000",
    "000000000000012344122322310000000002211343110000000000000000",
    "000000000000012332244554310010000013432221120000000000000000",
    "000000000000011242322322100120000111211111000000000000000000",
    "000000000000001111131111000142000000000010000011000000000000",
    "000000000000000000111100000031000000000000000000000000000000",
    "000000000000000000000000000010000000001100000000000000000000",
    "000000000000000000000003200000000000001320000000000000000000",
    "000000000000001111100011210002300000000200002000000000000000",
    "000000000000001000020000000023540003100000125310000000000000",
    "000000000000002012030000000134663002000000024110000000000000",
    "000000000000002000010000000133653000010000003000000000000000",
    "000000000000000211110001000011220000131000001000000000000000",
    "000000000000000000000132000001000001222110000000200000000000",
    "000000000000000000000011000002000000000000120003100000000000",
    "000000000000000000000000000121100000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000013000000000000000000000000000000000000000000000000000000",
    "003341000000000000000000000000000000000002000000000000000000",
    "000220000000000200000000000000010000000034100000000000000000",
    "000000000000000131000000000001210000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000100000000",
    "000000000000000000000000000000000000000000000000001300000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
    "000000000000000000000000000000000000000000000000000000000000",
};

// Kept in double, as the positions are scaled before being narrowed to float in draw_sky.
struct FrameMeshVertex {
    double x, y, z, u, v;
};

// The sky prism: radius 50 mesh units, every face turned inwards.
inline const FrameMeshVertex FRAME_SKY_VERTICES[34] = {
    {-50, 50, 0.0000006, 0, -1},
    {-35.3553429, 50, 35.3553352, 0.1464466, -1},
    {-35.3553429, -50, 35.3553352, 0.1464466, 0},
    {-50, -50, 0.0000006, 0, 0},
    {-35.3553467, 50, -35.3553314, 0.1464465, -1},
    {-35.3553467, -50, -35.3553314, 0.1464465, 0},
    {-50, 50, 0.0000006, 0, -1},
    {0, 50, 0, 0.5, -1},
    {-35.3553429, 50, 35.3553352, 0.1464466, -1},
    {-35.3553467, -50, -35.3553314, 0.1464465, 0},
    {-50, -50, 0.0000006, 0, 0},
    {0, -50, 0, 0.5, 0},
    {-35.3553429, -50, 35.3553352, 0.1464466, 0},
    {-35.3553467, 50, -35.3553314, 0.1464465, -1},
    {-0.0000044, 50, -50, 0.5, -1},
    {-0.0000044, -50, -50, 0.5, 0},
    {0, 50, 50, 0.5, -1},
    {0, -50, 50, 0.5, 0},
    {-0.0000044, 50, -50, 0.5, -1},
    {0, -50, 50, 0.5, 0},
    {-0.0000044, -50, -50, 0.5, 0},
    {0, 50, 50, 0.5, -1},
    {35.3553391, -50, -35.3553391, 0.8535534, 0},
    {35.3553391, 50, -35.3553391, 0.8535534, -1},
    {35.3553391, -50, 35.3553391, 0.8535534, 0},
    {35.3553391, 50, 35.3553391, 0.8535534, -1},
    {35.3553391, 50, 35.3553391, 0.8535534, -1},
    {35.3553391, -50, 35.3553391, 0.8535534, 0},
    {35.3553391, 50, -35.3553391, 0.8535534, -1},
    {35.3553391, -50, -35.3553391, 0.8535534, 0},
    {50, 50, -0.0000022, 1, -1},
    {50, -50, -0.0000022, 1, 0},
    {50, 50, -0.0000022, 1, -1},
    {50, -50, -0.0000022, 1, 0},
};

// Indices into FRAME_SKY_VERTICES, so each must stay between 0 and 33. Sixteen triangles form the
// eight sides, and eight each fill the top (around vertex 7) and the bottom (around vertex 11).
inline const int16_t FRAME_SKY_TRIANGLES[32][3] = {
    {0,1,2},
    {0,2,3},
    {4,0,3},
    {4,3,5},
    {6,7,8},
    {9,10,11},
    {10,12,11},
    {13,7,6},
    {14,4,5},
    {14,5,15},
    {1,16,17},
    {1,17,2},
    {18,7,13},
    {12,19,11},
    {20,9,11},
    {8,7,21},
    {22,20,11},
    {23,7,18},
    {19,24,11},
    {21,7,25},
    {16,26,27},
    {16,27,17},
    {28,14,15},
    {28,15,29},
    {25,7,30},
    {30,7,23},
    {24,31,11},
    {31,22,11},
    {26,32,33},
    {26,33,27},
    {32,28,29},
    {32,29,33},
};

// Owns five textures and the places of the cards. Call create once, then draw as often as needed,
// then release while the device is still alive; there is no destructor to do it. draw changes
// nothing in the object, so repeated frames are the same work.
class GameFrame {
public:
    static constexpr int CREATURES = 60;
    static constexpr int TEXTURE_SIZE = 256;

    // Textures: 0 terrain, 1 sky, 2..4 character images (A8R8G8B8, full chains, managed).
    bool create(IDirect3DDevice8* device)
    {
        for (int i = 0; i < 5; ++i) {
            // A level count of 0 asks for the full chain, nine levels from 256 down to 1. If a
            // texture fails, the ones made before it stay in textures_, where release finds them.
            if (device->CreateTexture(TEXTURE_SIZE, TEXTURE_SIZE, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                      &textures_[i]) < 0) {
                return false;
            }
            fill(textures_[i], i);
        }
        // The fixed seed gives the same cards on each run, so timings can be compared. The
        // distributions are not specified bit for bit by the standard, so another standard library
        // may place the cards differently. Adding or reordering draws from the generator changes
        // the scene as well.
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> place(-60.0f, 60.0f), turn(0.0f, 6.283f);
        for (Creature& c : creatures_) {
            c.x = place(random);
            // Shifts the range from -60..60 to -20..100, so that most of it lies ahead of the eye,
            // which stands at z = -7 and looks along +z.
            c.z = place(random) + 40.0f;
            c.heading = turn(random);
            // Gives 0 to 2, which draw_card adds to 2 to reach the character textures.
            c.image = static_cast<int>(random() % 3);
        }
        return true;
    }

    void release()
    {
        for (IDirect3DTexture8*& t : textures_) {
            if (t) {
                t->Release();
                // Cleared so that a second call does nothing, and null entries from a failed
                // create are passed over.
                t = nullptr;
            }
        }
    }

    void draw(IDirect3DDevice8* device)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        set_frame_state(device);
        const D3DMATRIX projection = frame_perspective(1.0471667f, 1.33f, 0.1f, 250.0f);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        // Not a shader handle but a code for the fixed vertex format, matching FrameVertex.
        device->SetVertexShader(0x142);
        // The camera of a player standing at the origin with heading 0: 7 behind and 7 above, looking ahead.
        const float eye[3] = {0.0f, 7.0f, -7.0f}, target[3] = {0.0f, 3.0f, 5.0f};
        const D3DMATRIX view = frame_look_at(eye, target);
        device->SetTransform(D3DTS_VIEW, &view);
        // The order matters because the terrain is blended: its fading cells mix with what is
        // already in the target, so the sky must be there first. draw_terrain turns blending on
        // and nothing after it in this frame turns it off, so the cards are drawn blended too.
        draw_sky(device, eye);
        draw_terrain(device, eye);
        for (const Creature& c : creatures_) {
            draw_card(device, c.x, c.z, c.heading, c.image);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    struct Creature {
        float x, z, heading;
        int image;
    };

    // Column a runs along x and row b along z, both from 0 to 59. Each digit counts two units, so
    // '6' is a height of 12.
    static float height(int a, int b) { return 2.0f * static_cast<float>(FRAME_TERRAIN[b][a] - '0'); }

    static FrameVertex vertex(float x, float y, float z, DWORD colour, float u, float v)
    {
        return {x, y, z, colour, u, v};
    }

    // Patterned texels (the level resampled by averaging) so that every level has detail of its own.
    static void fill(IDirect3DTexture8* texture, int kind)
    {
        // Holds the current mip level, tightly packed. It is written to the texture, then replaced
        // by its half-size version, so each level is made from the one above it.
        std::vector<uint32_t> level(TEXTURE_SIZE * TEXTURE_SIZE);
        for (int y = 0; y < TEXTURE_SIZE; ++y) {
            for (int x = 0; x < TEXTURE_SIZE; ++x) {
                const uint32_t r = static_cast<uint32_t>((x * 7 + y * 3 + kind * 40) & 0xFF);
                const uint32_t g = static_cast<uint32_t>(((x ^ y) * 5 + kind * 90) & 0xFF);
                const uint32_t b = static_cast<uint32_t>((y * 11 + (x >> 3) * 17) & 0xFF);
                // Cards are transparent outside an oval; ground and sky are opaque.
                const int dx = x - TEXTURE_SIZE / 4 - (x >= TEXTURE_SIZE / 2 ? TEXTURE_SIZE / 2 : 0);
                const int dy = y - TEXTURE_SIZE / 2;
                // The oval is 64 texels wide and 128 high from its centre. On the edge, at dx =
                // -64 and dy = 0, 4 * 4096 equals 128 * 128, so the strict comparison leaves that
                // texel transparent.
                const bool inside = kind < 2 || dx * dx * 4 + dy * dy < (TEXTURE_SIZE / 2) * (TEXTURE_SIZE / 2);
                level[y * TEXTURE_SIZE + x] = ((inside ? 255u : 0u) << 24) | (r << 16) | (g << 8) | b;
            }
        }
        int size = TEXTURE_SIZE;
        for (DWORD l = 0; l < texture->GetLevelCount(); ++l) {
            D3DLOCKED_RECT locked{};
            texture->LockRect(l, &locked, nullptr, 0);
            for (int y = 0; y < size; ++y) {
                // Copied row by row, because the locked pitch may be larger than size * 4.
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &level[y * size], size * 4);
            }
            texture->UnlockRect(l);
            // Stays at 1 once the level is a single texel, so the pass after the last level still
            // works on a valid size.
            const int half = size > 1 ? size / 2 : 1;
            std::vector<uint32_t> next(static_cast<size_t>(half) * half);
            for (int y = 0; y < half; ++y) {
                for (int x = 0; x < half; ++x) {
                    uint32_t out = 0;
                    for (int shift = 0; shift < 32; shift += 8) {
                        uint32_t sum = 0;
                        for (int k = 0; k < 4; ++k) {
                            // The low bit of k picks the column and the high bit the row of a 2 x
                            // 2 block. The clamp matters for a 1 x 1 level, where all four samples
                            // fall on the same texel.
                            const int sx = std::min(size - 1, 2 * x + (k & 1)), sy = std::min(size - 1, 2 * y + k / 2);
                            sum += (level[sy * size + sx] >> shift) & 0xFF;
                        }
                        // Adding 2 rounds to the nearest: samples 1, 2, 2, 2 sum to 7 and give 9 /
                        // 4 = 2, where plain division would give 1. Four samples of 255 still give
                        // 255, so no channel spills into the next. Alpha is averaged too, so ovals
                        // gain soft edges in the smaller levels.
                        out |= ((sum + 2) / 4) << shift;
                    }
                    next[y * half + x] = out;
                }
            }
            level.swap(next);
            size = half;
        }
    }

    void draw_sky(IDirect3DDevice8* device, const float eye[3])
    {
        device->SetTexture(0, textures_[1]);
        // The prism is centred on the eye, so the viewer stays in its middle wherever the eye is
        // put.
        const D3DMATRIX world = frame_translation(eye[0], eye[1], eye[2]);
        device->SetTransform(D3DTS_WORLD, &world);
        const float scale = 30.0f;
        for (const auto& t : FRAME_SKY_TRIANGLES) {
            FrameVertex v[3];
            for (int k = 0; k < 3; ++k) {
                const FrameMeshVertex& m = FRAME_SKY_VERTICES[t[k]];
                // The radius of 50 becomes 50 * 30 / 10 = 150 units, and so does the half height.
                // The farthest corners are then about 212 from the eye, inside the far plane at
                // 250; a larger scale could have them clipped.
                v[k] = vertex(static_cast<float>(m.x * scale) / 10, static_cast<float>(m.y * scale) / 10,
                              static_cast<float>(m.z * scale) / 10, 0xFFFFFFFFu, static_cast<float>(m.u),
                              static_cast<float>(m.v));
            }
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, v, sizeof(FrameVertex));
        }
    }

    // Returns a brightness for a face normal of any length. The normal is divided by the sum of
    // its absolute components, not by its length, then compared with the direction (0.3, -0.6,
    // 0.1) by adding the absolute differences. That sum runs from 0 to 2, so the result lies
    // between 120 and 255. Flat ground has the normal (0, -1, 0): the differences add up to about
    // 0.8 and the brightness is 201.
    static int shade(float nx, float ny, float nz)
    {
        // Components are cut to whole numbers, so at least one must reach 1 in size or the sum is
        // 0. The terrain meets this: its triangles all have a y component of -100.
        const float s = static_cast<float>(std::abs(static_cast<int>(nx)) + std::abs(static_cast<int>(ny)) +
                                           std::abs(static_cast<int>(nz)));
        const auto scaled = [s](float c) {
            return c == 0.0f ? 0.0f : (c < 0 ? -1.0f : 1.0f) * static_cast<float>(std::abs(static_cast<int>(c))) / s;
        };
        nx = scaled(nx), ny = scaled(ny), nz = scaled(nz);
        float v = static_cast<float>(std::abs(static_cast<int>((0.3f - nx) * 1000)) +
                                     std::abs(static_cast<int>((-0.6f - ny) * 1000)) +
                                     std::abs(static_cast<int>((0.1f - nz) * 1000)));
        if (v != 0.0f) {
            v = v / 1000;
        }
        return static_cast<int>(255 - v / 2 * 135);
    }

    void draw_terrain(IDirect3DDevice8* device, const float eye[3])
    {
        const D3DMATRIX world = frame_translation(0, 0, 0);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTexture(0, textures_[0]);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        // There are 60 grid points but 59 cells a side, since each cell also reads the points at i
        // + 1 and j + 1.
        for (int i = 0; i < 59; ++i) {
            for (int j = 0; j < 59; ++j) {
                // Adding 300 moves the eye into grid coordinates, where cell i has its centre at
                // 10 * i + 5. The difference is cut to whole units.
                const float dx = static_cast<float>(std::abs(static_cast<int>(eye[0] + 300 - (10 * i + 5))));
                const float dz = static_cast<float>(std::abs(static_cast<int>(eye[2] + 300 - (10 * j + 5))));
                // Estimates the distance without a square root, as the longer side plus half the
                // shorter: 30 and 80 give 95, where the true value is about 85.
                const float d = dx < dz ? dx / 2 + dz : dz / 2 + dx;
                if (d >= 120) {
                    continue;
                }
                // Cells fade out between 84 and 120 units, so the edge of the visible ground does
                // not end abruptly. At d = 102 the alpha is 255 - 127 = 128. The check above keeps
                // d below 120, so the result stays above 0.
                const int alpha = d <= 84 ? 255 : 255 - static_cast<int>((d - 84) * 255 / 36);
                // Marks two lines of cells in each direction by taking 50 from green and blue,
                // which leaves them reddish: a brightness of 201 becomes 201, 151, 151. As shade
                // returns at least 120, the subtraction cannot go below 0.
                const int tint = (i == 11 || i == 48 || j == 11 || j == 48) ? 50 : 0;
                // Colour is left at 0 here, because it depends on the whole triangle and is filled
                // in once the normal is known.
                const auto corner = [&](int a, int b, float u, float v) {
                    return vertex(static_cast<float>(10 * a - 300), height(a, b), static_cast<float>(10 * b - 300),
                                  0, u, v);
                };
                // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run
                // clockwise seen from above. Changing the order of the corners would flip the
                // normal computed below, and with it the shading.
                FrameVertex tris[2][3] = {{corner(i + 1, j + 1, 1, 1), corner(i + 1, j, 1, 0), corner(i, j, 0, 0)},
                                          {corner(i, j, 0, 0), corner(i, j + 1, 0, 1), corner(i + 1, j + 1, 1, 1)}};
                for (auto& t : tris) {
                    const float ex = t[1].x - t[2].x, ey = t[1].y - t[2].y, ez = t[1].z - t[2].z;
                    const float fx = t[0].x - t[1].x, fy = t[0].y - t[1].y, fz = t[0].z - t[1].z;
                    // The cross product of two edges is the face normal, which points down for
                    // this corner order, in line with the downward direction that shade compares
                    // it with.
                    const int s = shade(ey * fz - ez * fy, ez * fx - ex * fz, ex * fy - ey * fx) & 0xFF;
                    const DWORD colour = (static_cast<DWORD>(alpha & 0xFF) << 24) | (static_cast<DWORD>(s) << 16) |
                                         (static_cast<DWORD>((s - tint) & 0xFF) << 8) |
                                         static_cast<DWORD>((s - tint) & 0xFF);
                    for (FrameVertex& v : t) {
                        // All three corners get the same colour, so each triangle is evenly lit
                        // and interpolation has no effect on it.
                        v.diffuse = colour;
                    }
                    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, t, sizeof(FrameVertex));
                }
            }
        }
    }

    void draw_card(IDirect3DDevice8* device, float x, float z, float heading, int image)
    {
        // Turns the card about its own vertical axis first and then moves it into place. The other
        // order would swing it around the world's origin.
        const D3DMATRIX world = frame_multiply(frame_rotation_y(heading), frame_translation(x, 0.0f, z));
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTexture(0, textures_[2 + image]);
        const DWORD white = 0xFFFFFFFFu;
        // The card is 3.6 wide and 4 high, standing on y = 0. This face takes the left half of the
        // image, u from 0 to 0.5.
        FrameVertex face[4] = {vertex(-1.8f, 4, -0.01f, white, 0.5f, 0), vertex(-1.8f, 0, -0.01f, white, 0.5f, 1),
                               vertex(1.8f, 0, -0.01f, white, 0, 1), vertex(1.8f, 4, -0.01f, white, 0, 0)};
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, face, sizeof(FrameVertex));
        // The other side takes the right half of the image, its corners ordered to face the
        // opposite way. It lies 0.02 from the first face, so the two do not share a plane and
        // compete in the depth test.
        FrameVertex back[4] = {vertex(1.8f, 4, 0.01f, white, 1, 0), vertex(1.8f, 0, 0.01f, white, 1, 1),
                               vertex(-1.8f, 0, 0.01f, white, 0.5f, 1), vertex(-1.8f, 4, 0.01f, white, 0.5f, 0)};
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, back, sizeof(FrameVertex));
    }

    IDirect3DTexture8* textures_[5] = {};
    Creature creatures_[CREATURES] = {};
};

}  // namespace qv::bench

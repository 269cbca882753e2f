// Support for the reader tests: byte-exact little-endian builders, the fixture files made by ImageMagick and the
// formulas of their source pictures, and a reference decoder of the few pixel layouts the readers produce.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "texture/decode_image.h"

namespace qv::test {

using Bytes = std::vector<uint8_t>;

struct ByteWriter {
    Bytes bytes;
    ByteWriter& u8(unsigned v)
    {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    ByteWriter& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    ByteWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    ByteWriter& text(const std::string& s)
    {
        for (char c : s) bytes.push_back((uint8_t)c);
        return *this;
    }
    ByteWriter& append(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter& fill(size_t count, unsigned v)
    {
        bytes.insert(bytes.end(), count, (uint8_t)v);
        return *this;
    }
};

inline std::string fixture_path(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/data/texture/" + name;
}

inline Bytes read_fixture(const std::string& name)
{
    std::ifstream in(fixture_path(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// The source pictures of the ImageMagick fixtures (see tests/data/texture/README.md).
inline Rgba source_rgb(int x, int y) { return {40 * x + 10, 60 * y + 20, (37 * x * y + 5) & 255, 255}; }
inline Rgba source_rgba(int x, int y)
{
    Rgba c = source_rgb(x, y);
    c.a = (50 * x + 20 * y) & 255;
    return c;
}
inline int source_grey(int x, int y) { return (50 * x + 13 * y) & 255; }

inline int widen(unsigned value, unsigned bits) { return (int)((value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); }

// Reference decode of one pixel of the layouts the readers produce; alpha 255 where the layout has none.
inline Rgba pixel_at(const DecodedImage& image, int x, int y)
{
    const uint8_t* row = image.pixels + (ptrdiff_t)y * image.pitch;
    switch (image.format) {
    case D3DFMT_P8: {
        const PALETTEENTRY& e = image.palette[row[x]];
        return {e.peRed, e.peGreen, e.peBlue, e.peFlags};
    }
    case D3DFMT_L8: return {row[x], row[x], row[x], 255};
    case D3DFMT_A8L8: return {row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1]};
    case D3DFMT_R8G8B8: return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    case D3DFMT_X8R8G8B8: return {row[4 * x + 2], row[4 * x + 1], row[4 * x], 255};
    case D3DFMT_A8R8G8B8: return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    case D3DFMT_R5G6B5: {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        return {widen(w >> 11, 5), widen((w >> 5) & 63, 6), widen(w & 31, 5), 255};
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        const int a = image.format == D3DFMT_A1R5G5B5 ? 255 * (int)(w >> 15) : 255;
        return {widen((w >> 10) & 31, 5), widen((w >> 5) & 31, 5), widen(w & 31, 5), a};
    }
    case D3DFMT_A4R4G4B4: {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        return {widen((w >> 8) & 15, 4), widen((w >> 4) & 15, 4), widen(w & 15, 4), widen(w >> 12, 4)};
    }
    default: return {-1, -1, -1, -1};
    }
}

// Which source picture a fixture was made from.
enum class Source { RGB, RGBA, GREY };

// Every pixel of a decoded fixture against the source picture it was made from.
inline void expect_source_picture(const DecodedImage& image, int width, int height, Source source,
                                  const char* file)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int g = source_grey(x, y);
            const Rgba expected = source == Source::GREY   ? Rgba{g, g, g, 255}
                                  : source == Source::RGBA ? source_rgba(x, y)
                                                           : source_rgb(x, y);
            EXPECT_EQ(pixel_at(image, x, y), expected) << file << " " << x << "," << y;
        }
    }
}

// A 5 x 3 fixture file, the format its reader must give, and its source picture.
struct FileCase {
    const char* file;
    D3DFORMAT format;
    Source source;
};
inline void PrintTo(const FileCase& c, std::ostream* out) { *out << c.file; }

inline bool points_into(const DecodedImage& image, const Bytes& data)
{
    return image.pixels >= data.data() && image.pixels < data.data() + data.size();
}

}  // namespace qv::test

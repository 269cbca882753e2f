// Draw-log lines and texture pictures. Vertices are read as the scene vertex (x, y, z, diffuse, u, v), the only
// layout the game draws; textures are read back through LockRect and expanded to 8-bit RGBA.
#include "replay/draw_log.h"

#include <algorithm>
#include <cstring>

#include "replay/json_line.h"
#include "replay/png_file.h"
#include "texture/codecs/pixel_codec.h"

namespace qv::replay {

namespace {

// Position takes bytes 0 to 11, diffuse 12 to 15 and the texture coordinates 16 to 23. A larger
// stride is accepted and the extra bytes are ignored.
constexpr UINT SCENE_VERTEX_BYTES = 24;
constexpr size_t RGBA_BYTES = 4;
constexpr int MATRIX_SIDE = 4;
// A device hands out no texture larger than this; anything bigger is a faulty description.
constexpr UINT MAX_TEXTURE_SIDE = 16384;

// Widens an n-bit channel to 8 bits, rounded to nearest.
uint8_t widen(uint32_t value, int bits)
{
    // `bits` must be at least 1, since 0 would make this divisor zero. For 5 bits, 16 becomes (16
    // * 255 + 15) / 31 = 132, and the largest value, 31, becomes 255.
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// Where each channel sits in a pixel. Shifts count from the lowest bit of the value put together
// from the pixel's bytes, the first byte lowest.
struct ChannelLayout {
    int bytes;                  // bytes per pixel
    int a_shift, a_bits;        // a_bits 0: opaque
    int r_shift, r_bits;        // luminance formats use r only
    int g_shift, g_bits;
    int b_shift, b_bits;
    bool luminance;
};

// Fills `l` for the formats that can be unpacked with shifts and masks. False means that `l` was
// not set and the format has to go through the codecs.
bool layout_of(D3DFORMAT format, ChannelLayout& l)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: l = {4, 24, 8, 16, 8, 8, 8, 0, 8, false}; return true;
    // The X bits are not read: with no alpha bits the pixel is written as opaque.
    case D3DFMT_X8R8G8B8: l = {4, 0, 0, 16, 8, 8, 8, 0, 8, false}; return true;
    case D3DFMT_R8G8B8: l = {3, 0, 0, 16, 8, 8, 8, 0, 8, false}; return true;
    // Red is bits 11 to 15, green 5 to 10 and blue 0 to 4, so 0xF800 is pure red.
    case D3DFMT_R5G6B5: l = {2, 0, 0, 11, 5, 5, 6, 0, 5, false}; return true;
    case D3DFMT_X1R5G5B5: l = {2, 0, 0, 10, 5, 5, 5, 0, 5, false}; return true;
    case D3DFMT_A1R5G5B5: l = {2, 15, 1, 10, 5, 5, 5, 0, 5, false}; return true;
    case D3DFMT_A4R4G4B4: l = {2, 12, 4, 8, 4, 4, 4, 0, 4, false}; return true;
    case D3DFMT_X4R4G4B4: l = {2, 0, 0, 8, 4, 4, 4, 0, 4, false}; return true;
    case D3DFMT_R3G3B2: l = {1, 0, 0, 5, 3, 2, 3, 0, 2, false}; return true;
    case D3DFMT_A8R3G3B2: l = {2, 8, 8, 5, 3, 2, 3, 0, 2, false}; return true;
    case D3DFMT_L8: l = {1, 0, 0, 0, 8, 0, 0, 0, 0, true}; return true;
    case D3DFMT_A8L8: l = {2, 8, 8, 0, 8, 0, 0, 0, 0, true}; return true;
    case D3DFMT_A4L4: l = {1, 4, 4, 0, 4, 0, 0, 0, 0, true}; return true;
    default: return false;
    }
}

uint32_t field(uint32_t pixel, int shift, int bits)
{
    return (pixel >> shift) & ((1u << bits) - 1);
}

// Clamping comes first because converting a float outside the byte's range is undefined. The added
// half rounds to nearest: 0.5 becomes 128.
uint8_t to_byte(float v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Every other format (block-compressed, YUV, signed ...) through the texture library's codecs; signed values
// -1..1 are shown as 0..255 around mid grey.
bool codec_level_to_rgba(D3DFORMAT format, const void* bits, int pitch, int width, int height,
                         std::vector<uint8_t>& rgba)
{
    constexpr int CHANNELS = 4;
    PixelBox box;
    // The box takes a pointer to writable pixels, but this function only decodes from it.
    box.pixels = const_cast<void*>(bits);
    box.format = format;
    box.row_pitch = static_cast<UINT>(pitch);
    box.width = static_cast<UINT>(width);
    box.height = static_cast<UINT>(height);
    box.box.right = box.width;
    box.box.bottom = box.height;
    if (!has_pixel_codec(format)) {
        return false;
    }
    std::unique_ptr<PixelCodec> codec = make_pixel_codec(box);
    // Palette indices cannot be turned into colours here, since no palette is passed in.
    if (!codec || codec->palettised) {
        return false;
    }
    const bool is_signed = codec->kind == CODEC_KIND_SIGNED;
    // Holds one decoded row, four floats per pixel, and is reused for each row, so the level is
    // never held whole as floats.
    std::vector<float> row(static_cast<size_t>(width) * CHANNELS);
    rgba.resize(static_cast<size_t>(width) * height * CHANNELS);
    for (int y = 0; y < height; ++y) {
        if (FAILED(codec->decode_row(static_cast<UINT>(y), 0, row.data()))) {
            return false;
        }
        uint8_t* out = &rgba[static_cast<size_t>(y) * width * CHANNELS];
        for (size_t i = 0; i < row.size(); ++i) {
            // For signed formats -1 becomes 0, 0 becomes 128 and 1 becomes 255. Alpha is mapped in
            // the same way as the colours.
            out[i] = to_byte(is_signed ? row[i] * 0.5f + 0.5f : row[i]);
        }
    }
    return true;
}

}  // namespace

// Converts one locked level to tightly packed R, G, B, A bytes, unpacking simple formats here and
// handing the rest to the codecs. `pitch` is the distance in bytes between source rows, which may
// be padded. After false the contents of `rgba` are not to be used.
bool texture_level_to_rgba(D3DFORMAT format, const void* bits, int pitch, int width, int height,
                           std::vector<uint8_t>& rgba)
{
    ChannelLayout l;
    if (bits == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    if (!layout_of(format, l)) {
        // The pitch is not compared with the width here, because in block-compressed formats it
        // spans a row of blocks instead of a row of pixels.
        return pitch > 0 && codec_level_to_rgba(format, bits, pitch, width, height, rgba);
    }
    // Rows shorter than the width would be read past their end. Zero and negative pitches are
    // turned down here too.
    if (pitch < width * l.bytes) {
        return false;
    }
    rgba.resize(static_cast<size_t>(width) * height * RGBA_BYTES);
    uint8_t* out = rgba.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t p = 0;
            // Little-endian pixels: the first byte is the lowest.
            for (int k = 0; k < l.bytes; ++k) {
                p |= static_cast<uint32_t>(row[x * l.bytes + k]) << (8 * k);
            }
            // Luminance formats copy this value to green and blue. Their own widths are 0 and must
            // not reach widen(), which would divide by zero; alpha is guarded in the same way
            // below.
            uint8_t r = widen(field(p, l.r_shift, l.r_bits), l.r_bits);
            *out++ = r;
            *out++ = l.luminance ? r : widen(field(p, l.g_shift, l.g_bits), l.g_bits);
            *out++ = l.luminance ? r : widen(field(p, l.b_shift, l.b_bits), l.b_bits);
            *out++ = l.a_bits ? widen(field(p, l.a_shift, l.a_bits), l.a_bits) : 255;
        }
    }
    return true;
}

// How many vertices a draw of `count` primitives reads: two triangles take 6 as a list but 4 as a
// strip or fan. The 64-bit type keeps a large UINT count from wrapping when multiplied by 3.
uint64_t primitive_vertex_count(D3DPRIMITIVETYPE type, uint64_t count)
{
    // Tested first, because the strip and fan formulas would give 1 or 2 vertices for an empty
    // draw.
    if (count == 0) {
        return 0;
    }
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
    }
}

// `texture_id` may be empty; the log then numbers the textures itself.
DrawLog::DrawLog(std::FILE* out, std::string texture_dir, TextureIdFunction texture_id)
    : out_(out), texture_dir_(std::move(texture_dir)), texture_id_function_(std::move(texture_id))
{
}

// Starts a JSON object in `line_` and leaves it open. A handler then appends its members, each
// with a leading comma, and calls end_line(). The method name is not escaped, so it must hold no
// quotes or backslashes.
void DrawLog::begin_line(const char* method)
{
    line_.clear();
    line_ += "{\"frame\":";
    append_json_uint(line_, frame_);
    line_ += ",\"method\":\"";
    line_ += method;
    line_ += '"';
}

// Closes the object and writes the finished line in one call, so one JSON object stands on each
// line.
void DrawLog::end_line()
{
    line_ += "}\n";
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

// The colour is logged as one unsigned number with alpha in the top byte: opaque black,
// 0xFF000000, reads 4278190080.
void DrawLog::on_clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    begin_line("Clear");
    line_ += ",\"flags\":";
    append_json_uint(line_, flags);
    line_ += ",\"color\":";
    append_json_uint(line_, color);
    line_ += ",\"z\":";
    append_json_float(line_, z);
    line_ += ",\"stencil\":";
    append_json_uint(line_, stencil);
    end_line();
}

void DrawLog::on_begin_scene()
{
    begin_line("BeginScene");
    end_line();
}

void DrawLog::on_end_scene()
{
    begin_line("EndScene");
    end_line();
}

// The result is written as a signed number, so failures are negative: E_FAIL, 0x80004005, reads
// -2147467259.
void DrawLog::on_present(HRESULT result)
{
    begin_line("Present");
    line_ += ",\"result\":";
    append_json_int(line_, result);
    end_line();
}

void DrawLog::on_reset(HRESULT result)
{
    begin_line("Reset");
    line_ += ",\"result\":";
    append_json_int(line_, result);
    end_line();
}

void DrawLog::on_set_render_state(D3DRENDERSTATETYPE state, DWORD value)
{
    begin_line("SetRenderState");
    line_ += ",\"state\":";
    append_json_uint(line_, static_cast<uint32_t>(state));
    line_ += ",\"value\":";
    append_json_uint(line_, value);
    end_line();
}

void DrawLog::on_set_texture_stage_state(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    begin_line("SetTextureStageState");
    line_ += ",\"stage\":";
    append_json_uint(line_, stage);
    line_ += ",\"type\":";
    append_json_uint(line_, static_cast<uint32_t>(type));
    line_ += ",\"value\":";
    append_json_uint(line_, value);
    end_line();
}

// Writes the sixteen elements row by row, so m[r][c] is at index r * 4 + c. Direct3D keeps a
// translation in the last row, at indices 12 to 14.
void DrawLog::on_set_transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix)
{
    begin_line("SetTransform");
    line_ += ",\"state\":";
    append_json_uint(line_, static_cast<uint32_t>(state));
    line_ += ",\"matrix\":[";
    for (int r = 0; r < MATRIX_SIDE; ++r) {
        for (int c = 0; c < MATRIX_SIDE; ++c) {
            // The sum is 0 only for the first element, the one that takes no comma before it.
            if (r + c > 0) {
                line_ += ',';
            }
            append_json_float(line_, matrix.m[r][c]);
        }
    }
    line_ += ']';
    end_line();
}

// Direct3D 8 passes either a vertex format code or a shader handle here; the number is logged as
// it came.
void DrawLog::on_set_vertex_shader(DWORD handle)
{
    begin_line("SetVertexShader");
    line_ += ",\"handle\":";
    append_json_uint(line_, handle);
    end_line();
}

// Gives the id of a texture, known by its pointer. The first time a pointer is seen, its
// description and pictures are written as well; later calls only look up the id.
int DrawLog::texture_id(IDirect3DBaseTexture8* texture)
{
    auto it = ids_.find(texture);
    if (it != ids_.end()) {
        return it->second;
    }
    int id = texture_id_function_ ? texture_id_function_(texture) : -1;
    // A negative answer, or no function to ask, means that the log picks the next free number.
    if (id < 0) {
        id = next_free_id_;
    }
    // Keeps the log's own numbers above the ids handed out so far: after an id of 7 from the
    // function, the next own number is at least 8.
    next_free_id_ = std::max(next_free_id_, id + 1);
    ids_[texture] = id;
    describe_texture(id, texture);
    return id;
}

// Writes the texture's line, then a PNG for each level that can be read. The text is built in a
// local string, so `line_` is left alone.
void DrawLog::describe_texture(int id, IDirect3DBaseTexture8* texture)
{
    const DWORD levels = texture->GetLevelCount();
    // Only two-dimensional textures are described in full. Cube and volume textures get a line
    // with zero size and format, and no pictures.
    const bool plain = texture->GetType() == D3DRTYPE_TEXTURE;
    auto* texture2d = plain ? static_cast<IDirect3DTexture8*>(texture) : nullptr;
    D3DSURFACE_DESC top{};
    bool described = texture2d && levels > 0 && SUCCEEDED(texture2d->GetLevelDesc(0, &top));

    std::string line = "{\"frame\":";
    append_json_uint(line, frame_);
    line += ",\"texture\":{\"id\":";
    append_json_int(line, id);
    line += ",\"width\":";
    append_json_uint(line, described ? top.Width : 0);
    line += ",\"height\":";
    append_json_uint(line, described ? top.Height : 0);
    line += ",\"levels\":";
    append_json_uint(line, levels);
    line += ",\"format\":";
    append_json_uint(line, described ? static_cast<uint32_t>(top.Format) : 0);
    line += "}}\n";
    std::fwrite(line.data(), 1, line.size(), out_);

    for (DWORD level = 0; described && level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        // The lock comes last in this chain, so a level skipped by an earlier test is never left
        // locked.
        if (FAILED(texture2d->GetLevelDesc(level, &desc)) || desc.Width == 0 || desc.Height == 0 ||
            desc.Width > MAX_TEXTURE_SIDE || desc.Height > MAX_TEXTURE_SIDE ||
            FAILED(texture2d->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
            continue;
        }
        std::vector<uint8_t> rgba;
        bool converted = texture_level_to_rgba(desc.Format, locked.pBits, locked.Pitch, static_cast<int>(desc.Width),
                                               static_cast<int>(desc.Height), rgba);
        // Unlocked before the outcome is looked at, so a failed conversion releases the level too.
        // The file is written from the converted copy.
        texture2d->UnlockRect(level);
        std::string path = texture_dir_ + "/texture-" + std::to_string(id) + "-level-" + std::to_string(level) + ".png";
        std::string error;
        if (!converted) {
            error = path + ": texture format " + std::to_string(static_cast<uint32_t>(desc.Format)) +
                    " cannot be written as a picture";
        } else if (write_png_rgba(path, static_cast<int>(desc.Width), static_cast<int>(desc.Height), rgba, error)) {
            continue;
        }
        // Only the first error is kept. A level that fails does not stop the levels after it.
        if (error_.empty()) {
            error_ = error;
        }
    }
}

void DrawLog::on_set_texture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    // The texture's description comes first, so that a reader knows an id before it is used.
    int id = texture ? texture_id(texture) : -1;
    begin_line("SetTexture");
    line_ += ",\"stage\":";
    append_json_uint(line_, stage);
    line_ += ",\"texture\":";
    // An empty stage is logged as null, so a reader cannot take it for an id.
    if (texture) {
        append_json_int(line_, id);
    } else {
        line_ += "null";
    }
    end_line();
}

void DrawLog::on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride)
{
    begin_line("DrawPrimitiveUP");
    line_ += ",\"type\":";
    append_json_uint(line_, static_cast<uint32_t>(type));
    line_ += ",\"count\":";
    append_json_uint(line_, count);
    line_ += ",\"stride\":";
    append_json_uint(line_, stride);
    line_ += ",\"vertices\":[";
    // With no vertices, a stride too short for the scene vertex or an unknown primitive type, the
    // array stays empty, while type, count and stride are still logged.
    const uint64_t n = vertices && stride >= SCENE_VERTEX_BYTES ? primitive_vertex_count(type, count) : 0;
    const uint8_t* base = static_cast<const uint8_t*>(vertices);
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* v = base + i * stride;
        float xyz[3];
        DWORD diffuse;
        float uv[2];
        // Copied byte by byte because the caller's buffer need not be aligned for floats.
        std::memcpy(xyz, v, sizeof xyz);
        std::memcpy(&diffuse, v + 12, sizeof diffuse);
        std::memcpy(uv, v + 16, sizeof uv);
        // Each vertex is an array of six numbers in the order x, y, z, diffuse, u, v.
        line_ += i > 0 ? ",[" : "[";
        append_json_float(line_, xyz[0]);
        line_ += ',';
        append_json_float(line_, xyz[1]);
        line_ += ',';
        append_json_float(line_, xyz[2]);
        line_ += ',';
        append_json_uint(line_, diffuse);
        line_ += ',';
        append_json_float(line_, uv[0]);
        line_ += ',';
        append_json_float(line_, uv[1]);
        line_ += ']';
    }
    line_ += ']';
    end_line();
}

}  // namespace qv::replay

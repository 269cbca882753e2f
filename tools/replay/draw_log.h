// The draw log: every device call of the chosen frames as one JSON object a line, and each texture bound in
// them described once and written level by level as texture-ID-level-L.png. Device calls in, lines and PNGs out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "d3d8/software_device.h"

namespace qv::replay {

// Converts one locked texture level to 8-bit RGBA rows: the 8-, 16- and 32-bit RGB, alpha and luminance
// layouts directly, every other format with a codec through the texture library; false for the rest
// (palettised formats, whose palette a texture does not carry).
bool texture_level_to_rgba(D3DFORMAT format, const void* bits, int pitch, int width, int height,
                           std::vector<uint8_t>& rgba);

// The number of vertices a DrawPrimitiveUP call of this type and primitive count reads (0 for unknown types).
uint64_t primitive_vertex_count(D3DPRIMITIVETYPE type, uint64_t primitive_count);

class DrawLog : public d3d8::DeviceObserver {
public:
    // Maps a texture to its id (the game's texture slot, say); -1 leaves the numbering to the log.
    using TextureIdFunction = std::function<int(IDirect3DBaseTexture8*)>;

    // `out` receives the lines (not owned); textures go to `texture_dir`.
    DrawLog(std::FILE* out, std::string texture_dir, TextureIdFunction texture_id = {});

    // The frame number written into the following lines.
    void set_frame(uint64_t frame) { frame_ = frame; }
    // The first failure to write a texture picture, if any.
    const std::string& error() const { return error_; }

    void on_clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    void on_begin_scene() override;
    void on_end_scene() override;
    void on_present(HRESULT result) override;
    void on_reset(HRESULT result) override;
    void on_set_render_state(D3DRENDERSTATETYPE state, DWORD value) override;
    void on_set_texture_stage_state(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    void on_set_transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override;
    void on_set_vertex_shader(DWORD handle) override;
    void on_set_texture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    void on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override;

private:
    void begin_line(const char* method);
    void end_line();
    int texture_id(IDirect3DBaseTexture8* texture);
    void describe_texture(int id, IDirect3DBaseTexture8* texture);

    std::FILE* out_;
    std::string texture_dir_;
    TextureIdFunction texture_id_function_;
    uint64_t frame_ = 0;
    std::string line_;
    std::map<IDirect3DBaseTexture8*, int> ids_;
    int next_free_id_ = 0;
    std::string error_;
};

}  // namespace qv::replay

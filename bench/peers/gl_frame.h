// Mesa's software renderer (llvmpipe through OSMesa) as the peer of our device: a logged frame replayed
// through fixed-function OpenGL with the same states, matrices, textures and a 16-bit depth buffer.
// In: a DrawLog; out: the picture, top row first, bytes B, G, R, A.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compare/draw_log.h"

namespace qv::peers {

class GlFrameRenderer {
public:
    // Takes the thread count from LP_NUM_THREADS, which must be set before the first context is made.
    GlFrameRenderer(int width, int height);
    ~GlFrameRenderer();
    GlFrameRenderer(const GlFrameRenderer&) = delete;
    GlFrameRenderer& operator=(const GlFrameRenderer&) = delete;

    bool ok() const { return context_ != nullptr; }
    std::string renderer_name() const;
    // Uploads every level of every texture of the log.
    void upload_textures(const bench::DrawLog& log);
    // Replays the frame's calls and waits for the picture to be finished.
    void draw(const bench::LoggedFrame& frame);
    // The finished picture, top row first.
    std::vector<uint8_t> picture() const;

private:
    void apply_render_state(uint32_t state, uint32_t value);
    void apply_stage_state(uint32_t stage, uint32_t type, uint32_t value);
    void apply_transform(uint32_t state, const float* matrix);
    void prepare_draw();

    int width_, height_;
    void* context_ = nullptr;
    std::vector<uint8_t> buffer_;
    std::map<int, unsigned> textures_;    // logged id -> GL name
    float view_[16]{}, world_[16]{};
    int bound_texture_ = -1;
    uint32_t min_filter_ = 0, mag_filter_ = 0, mip_filter_ = 0;
    bool filters_dirty_ = true;
    uint32_t color_op_ = 0;
    uint32_t src_blend_ = 0, dest_blend_ = 0;
};

}  // namespace qv::peers

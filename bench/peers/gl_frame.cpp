// Replays a logged Direct3D 8 frame through OSMesa's fixed-function OpenGL. Two conventions differ and are mapped
// in the projection: D3D's clip depth runs 0..w (GL's -w..w), and D3D samples pixels at integer screen positions
// (GL at half-integers). OSMesa's rows are stored bottom first and are turned over when the picture is read.
#include "gl_frame.h"

#include <cstring>

#include "d3d8/types.h"
// After the device's types: both define APIENTRY, and GL's header keeps a definition it finds.
#include <GL/gl.h>
#include <GL/osmesa.h>

namespace qv::peers {
namespace {

constexpr GLint DEPTH_BITS = 16;

// Unlisted values become GL_ONE. That includes the 0 both blend members start with, so the
// constructor's first blend call passes a valid pair before the second factor is known.
GLenum gl_blend(uint32_t blend) {
    switch (blend) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

// D3DCMP_ALWAYS has no case of its own and is served by the default, as is any unlisted value.
GLenum gl_compare(uint32_t compare) {
    switch (compare) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLenum gl_primitive(uint32_t type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLE_FAN;
    }
}

// GL packs D3D's separate min and mip filters into one value. Linear min with point mip gives
// GL_LINEAR_MIPMAP_NEAREST, and with no mip filter only level 0 is sampled. Anisotropic counts as
// linear.
GLint gl_min_filter(uint32_t min, uint32_t mip) {
    const bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    if (mip == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

}  // namespace

// context_ is set only once the context exists and is current, so ok() reports both steps. No
// other method makes the context current again: they rely on running on this thread while it still
// is.
GlFrameRenderer::GlFrameRenderer(int width, int height)
    : width_(width), height_(height), buffer_(static_cast<size_t>(width) * height * 4) {
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, DEPTH_BITS, 0, 0, nullptr);
    if (!context) return;
    // OSMesa draws straight into buffer_, so the vector must not be resized or reallocated while
    // the context lives. At 640 x 480 it holds 1,228,800 bytes.
    if (!OSMesaMakeCurrent(context, buffer_.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        return;
    }
    context_ = context;
    glViewport(0, 0, width, height);
    // GL starts with dithering enabled, which may alter colours that are to be compared.
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    // The three arrays stay enabled for good, so each draw must set all three pointers, even when
    // it is untextured.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The device's defaults, which the game's frames rely on for what they do not set.
    apply_render_state(D3DRS_ZENABLE, 1);
    apply_render_state(D3DRS_ZWRITEENABLE, 1);
    apply_render_state(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    apply_render_state(D3DRS_CULLMODE, D3DCULL_CCW);
    apply_render_state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    apply_render_state(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    apply_render_state(D3DRS_ALPHABLENDENABLE, 0);
    apply_stage_state(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    apply_stage_state(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    apply_stage_state(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    apply_stage_state(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Both matrices must be filled before the world transform below, which loads the product of
    // the two into GL.
    std::memcpy(view_, IDENTITY, sizeof view_);
    std::memcpy(world_, IDENTITY, sizeof world_);
    // Goes through apply_transform even for an identity, because the depth and half-pixel
    // correction has to be in GL's projection from the start.
    apply_transform(D3DTS_PROJECTION, IDENTITY);
    apply_transform(D3DTS_WORLD, IDENTITY);
}

GlFrameRenderer::~GlFrameRenderer() {
    if (!context_) return;
    // The names belong to the context, so they are deleted while it still exists.
    for (const auto& [id, name] : textures_) glDeleteTextures(1, &name);
    OSMesaDestroyContext(static_cast<OSMesaContext>(context_));
}

// Empty when the constructor failed to make a context.
std::string GlFrameRenderer::renderer_name() const {
    const GLubyte* name = context_ ? glGetString(GL_RENDERER) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

// Call after construction and before draw: SetTexture calls find their textures by logged id in
// the map filled here. GL must have a current context, so check ok() first.
void GlFrameRenderer::upload_textures(const bench::DrawLog& log) {
    for (const auto& [id, texture] : log.textures) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        for (size_t level = 0; level < texture.levels.size(); ++level) {
            const bench::LoggedLevel& l = texture.levels[level];
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, l.width, l.height, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, l.bgra.data());
        }
        // A chain that stops short of 1 x 1 is still complete for mip mapping.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.levels.size()) - 1);
        // Wrapping belongs to the texture object in GL, and apply_stage_state handles no
        // addressing state, so every uploaded texture repeats in both directions.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        textures_[id] = name;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Matches the unbind above. A stale id here would make draw skip the bind when a frame selects
    // that same texture first.
    bound_texture_ = -1;
    glDisable(GL_TEXTURE_2D);
}

// Changes go straight into the GL context and stay there, across draws and frames, until another
// call replaces them.
void GlFrameRenderer::apply_render_state(uint32_t state, uint32_t value) {
    switch (state) {
        case D3DRS_ZENABLE: value ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); break;
        case D3DRS_ZWRITEENABLE: glDepthMask(value ? GL_TRUE : GL_FALSE); break;
        case D3DRS_ZFUNC: glDepthFunc(gl_compare(value)); break;
        case D3DRS_ALPHABLENDENABLE: value ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
        // D3D sets the two factors one at a time but glBlendFunc takes both, so each is remembered
        // and sent again with the other.
        case D3DRS_SRCBLEND: src_blend_ = value; glBlendFunc(gl_blend(src_blend_), gl_blend(dest_blend_)); break;
        case D3DRS_DESTBLEND: dest_blend_ = value; glBlendFunc(gl_blend(src_blend_), gl_blend(dest_blend_)); break;
        case D3DRS_ALPHATESTENABLE: value ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST); break;
        case D3DRS_SHADEMODE: glShadeModel(value == 1 ? GL_FLAT : GL_SMOOTH); break;
        case D3DRS_CULLMODE:
            // Both APIs wind as the viewer sees the screen; D3D's front faces are the clockwise ones.
            if (value == D3DCULL_NONE) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glFrontFace(GL_CW);
                // With clockwise faces as front, D3DCULL_CCW removes the back faces and D3DCULL_CW
                // the front ones.
                glCullFace(value == D3DCULL_CCW ? GL_BACK : GL_FRONT);
            }
            break;
        default: break;  // lighting stays off (the frames carry no normals); the rest keep GL's equivalents
    }
}

// Only records the values; prepare_draw passes them to GL. Filters are a stage setting in D3D but
// a texture object's setting in GL, so they have to wait until the texture for the draw is bound.
// Stages above 0 are ignored.
void GlFrameRenderer::apply_stage_state(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage != 0) return;
    switch (type) {
        case D3DTSS_MINFILTER: min_filter_ = value; filters_dirty_ = true; break;
        case D3DTSS_MAGFILTER: mag_filter_ = value; filters_dirty_ = true; break;
        case D3DTSS_MIPFILTER: mip_filter_ = value; filters_dirty_ = true; break;
        case D3DTSS_COLOROP: color_op_ = value; break;
        default: break;  // arguments: the game's stage is texture x diffuse, which GL_MODULATE is
    }
}

// The projection is loaded at once. View and world arrive separately but share GL's one modelview
// matrix, so both are stored and their product is rebuilt when either changes. Other transform
// states are ignored.
void GlFrameRenderer::apply_transform(uint32_t state, const float* matrix) {
    // D3D's row-major row-vector matrices read as GL's column-major column-vector ones unchanged.
    if (state == D3DTS_PROJECTION) {
        // Column-major: x += w / width and y -= w / height (half a pixel each), z = 2 z - w.
        const float to_gl[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0,
                                 1.0f / width_, -1.0f / height_, -1, 1};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(to_gl);
        // GL multiplies on the right, so a vertex meets D3D's projection first and the correction
        // second. Depth 0 becomes -w and depth w stays w. At width 640 the x shift is 1/640 after
        // the divide, half a pixel because 640 pixels span -1 to 1.
        glMultMatrixf(matrix);
        return;
    }
    if (state == D3DTS_VIEW) std::memcpy(view_, matrix, sizeof view_);
    else if (state == D3DTS_WORLD) std::memcpy(world_, matrix, sizeof world_);
    else return;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view_);
    // View times world: the vertex is taken to world space first, then to the eye.
    glMultMatrixf(world_);
}

// Run before every draw, since texture, colour operation and filters may have changed in any order
// since the last one.
void GlFrameRenderer::prepare_draw() {
    // SELECTARG2 keeps only the diffuse colour, given the texture and diffuse arguments assumed
    // here, so it is drawn as untextured.
    const bool textured = bound_texture_ >= 0 && color_op_ != D3DTOP_DISABLE && color_op_ != D3DTOP_SELECTARG2;
    if (!textured) {
        // Returns with filters_dirty_ untouched, so pending filter changes still reach the next
        // textured draw.
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, color_op_ == D3DTOP_SELECTARG1 ? GL_REPLACE : GL_MODULATE);
    // glTexParameteri acts on the bound texture, so this depends on draw having bound it already.
    if (filters_dirty_) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_min_filter(min_filter_, mip_filter_));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter_ == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        filters_dirty_ = false;
    }
}

// Replays calls strictly in logged order, as each draw uses the state left by those before it.
// State also carries over from one frame to the next, so replaying frames out of order can change
// the picture.
void GlFrameRenderer::draw(const bench::LoggedFrame& frame) {
    using bench::CallKind;
    for (const bench::LoggedCall& call : frame.calls) {
        switch (call.kind) {
            case CallKind::Clear: {
                GLbitfield mask = 0;
                if (call.a & D3DCLEAR_TARGET) {
                    const uint32_t c = call.b;
                    // Unpacks a D3DCOLOR, alpha in the top byte: 0xFF336699 gives red 0.2, green
                    // 0.4, blue 0.6 and alpha 1.
                    glClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                                 (c >> 24) / 255.0f);
                    mask |= GL_COLOR_BUFFER_BIT;
                }
                if (call.a & D3DCLEAR_ZBUFFER) {
                    glClearDepth(call.z);
                    mask |= GL_DEPTH_BUFFER_BIT;
                }
                glClear(mask);
                break;
            }
            case CallKind::RenderState: apply_render_state(call.a, call.b); break;
            case CallKind::StageState: apply_stage_state(call.a, call.b, call.c); break;
            case CallKind::Transform: apply_transform(call.a, call.matrix); break;
            case CallKind::SetTexture: {
                if (call.a != 0) break;
                const auto found = textures_.find(static_cast<int>(call.b));
                // An id that was not uploaded becomes -1, which unbinds the texture and makes
                // prepare_draw turn texturing off.
                const int id = found == textures_.end() ? -1 : found->first;
                if (id != bound_texture_) {
                    glBindTexture(GL_TEXTURE_2D, id >= 0 ? found->second : 0);
                    bound_texture_ = id;
                    // The newly bound object still carries its own old filters, so the stage's
                    // current ones must be sent again.
                    filters_dirty_ = true;
                }
                break;
            }
            case CallKind::Draw: {
                prepare_draw();
                // The pointers start at the call's first vertex, which is why glDrawArrays begins
                // at 0.
                const auto* base = reinterpret_cast<const uint8_t*>(&frame.vertices[call.first_vertex]);
                constexpr GLsizei STRIDE = sizeof(bench::LoggedVertex);
                glVertexPointer(3, GL_FLOAT, STRIDE, base);
                // GL_BGRA as the size reads the four bytes as B, G, R, A, the order a D3DCOLOR has
                // in little-endian memory.
                glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, STRIDE, base + offsetof(bench::LoggedVertex, diffuse));
                glTexCoordPointer(2, GL_FLOAT, STRIDE, base + offsetof(bench::LoggedVertex, u));
                glDrawArrays(gl_primitive(call.a), 0, static_cast<GLsizei>(call.vertex_count));
                break;
            }
            default: break;
        }
    }
    // Waits until rendering is complete, because picture() reads buffer_ directly without asking
    // GL.
    glFinish();
}

// Returns a copy, so later draws do not change it. Output row 0 comes from the last stored row:
// with height 480, row 0 is read from row 479 and row 479 from row 0.
std::vector<uint8_t> GlFrameRenderer::picture() const {
    const size_t pitch = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> out(buffer_.size());
    for (int y = 0; y < height_; ++y)
        std::memcpy(&out[pitch * y], &buffer_[pitch * (height_ - 1 - y)], pitch);
    return out;
}

}  // namespace qv::peers

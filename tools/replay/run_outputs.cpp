// The replay's outputs: a captured frame is written as frame-NNNNNN.png the moment it is presented; only the
// captured frames and those --draw names are drawn, only the captured ones logged; the trace sees every frame.
#include "replay/run_outputs.h"

#include <cstdio>
#include <new>

#include "replay/png_file.h"

namespace qv::replay {

namespace {

std::string frame_file_name(uint64_t frame)
{
    char name[48];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

}  // namespace

RunOutputs::RunOutputs(const ReplayOptions& options, std::function<void(TraceFrame&)> snapshot, std::FILE* trace,
                       DrawLog* draw_log, std::string out_dir)
    : options_(options), trace_(trace, std::move(snapshot), TraceStream::Flushing{}), draw_log_(draw_log),
      out_dir_(std::move(out_dir))
{
    logging_ = draw_log_ && options_.capture.contains(0);
}

void RunOutputs::on_srand(unsigned int seed)
{
    trace_.on_srand(seed);
}

void RunOutputs::on_message_box(const platform::MessageBoxRecord& record)
{
    trace_.on_message_box(record.caption, record.text);
}

void RunOutputs::on_picture(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    const uint64_t frame = trace_.frame();
    if (!options_.capture.contains(frame)) {
        return;
    }
    std::string error;
    // A capture is a whole picture's copy: under a tight memory limit it may not be had, and that is this
    // frame's failure, not a reason to abort the run.
    try {
        if (!write_png_rgb(out_dir_ + "/" + frame_file_name(frame), rgb_from_xrgb(pixels, width, height, pitch_bytes),
                           error)) {
            note_error(error);
        }
    } catch (const std::bad_alloc&) {
        note_error("not enough memory to capture frame " + std::to_string(frame));
    }
}

void RunOutputs::on_clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (logging_) draw_log_->on_clear(flags, color, z, stencil);
}

void RunOutputs::on_begin_scene()
{
    if (logging_) draw_log_->on_begin_scene();
}

void RunOutputs::on_end_scene()
{
    if (logging_) draw_log_->on_end_scene();
}

void RunOutputs::on_set_render_state(D3DRENDERSTATETYPE state, DWORD value)
{
    if (logging_) draw_log_->on_set_render_state(state, value);
}

void RunOutputs::on_set_texture_stage_state(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (logging_) draw_log_->on_set_texture_stage_state(stage, type, value);
}

void RunOutputs::on_set_transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix)
{
    if (logging_) draw_log_->on_set_transform(state, matrix);
}

void RunOutputs::on_set_vertex_shader(DWORD handle)
{
    if (logging_) draw_log_->on_set_vertex_shader(handle);
}

void RunOutputs::on_set_texture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    if (logging_) draw_log_->on_set_texture(stage, texture);
}

void RunOutputs::on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride)
{
    trace_.on_draw_primitive_up(type, count, vertices, stride);
    if (logging_) draw_log_->on_draw_primitive_up(type, count, vertices, stride);
}

void RunOutputs::on_present(HRESULT result)
{
    if (logging_) draw_log_->on_present(result);
    trace_.on_present(result);
    const uint64_t next = trace_.frame();
    last_logged_ = logging_;
    logging_ = draw_log_ && options_.capture.contains(next);
    if (draw_log_) {
        draw_log_->set_frame(next);
    }
    // Only captured pictures are ever looked at; the others need no pixels drawn.
    d3d8::set_draw_rasterization(options_.capture.contains(next) || options_.draw.contains(next));
}

void RunOutputs::on_reset(HRESULT result)
{
    const uint64_t frame = trace_.frame();
    if (last_logged_ && frame > 0) {
        draw_log_->set_frame(frame - 1);
        draw_log_->on_reset(result);
        draw_log_->set_frame(frame);
    }
}

void RunOutputs::note_error(const std::string& error)
{
    if (error_.empty()) {
        error_ = error;
    }
}

}  // namespace qv::replay

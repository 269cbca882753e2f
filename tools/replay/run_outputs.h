// Everything one replay run writes: the trace, the captured pictures and the draw log. Fed by the device
// observer, the headless backend's picture and box callbacks and the seed hook; files out, the first failure kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "backends/headless/headless_backend.h"
#include "d3d8/software_device.h"
#include "replay/draw_log.h"
#include "replay/replay_options.h"
#include "replay/trace.h"
#include "replay/trace_stream.h"

namespace qv::replay {

class RunOutputs : public d3d8::DeviceObserver {
public:
    // `trace` and `draw_log` may be null (not written); captures go to `out_dir`. Neither is owned.
    RunOutputs(const ReplayOptions& options, std::function<void(TraceFrame&)> snapshot, std::FILE* trace,
               DrawLog* draw_log, std::string out_dir);

    // The frame in progress: the number of frames presented so far.
    uint64_t frame() const { return trace_.frame(); }
    // The first capture that could not be written, if any.
    const std::string& error() const { return error_; }
    // Flushes the trace; false when any of it could not be written.
    bool finish_trace() { return trace_.finish(); }

    void on_srand(unsigned int seed);
    void on_message_box(const platform::MessageBoxRecord& record);
    void on_picture(const uint32_t* pixels, int width, int height, int pitch_bytes);

    void on_clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    void on_begin_scene() override;
    void on_end_scene() override;
    void on_set_render_state(D3DRENDERSTATETYPE state, DWORD value) override;
    void on_set_texture_stage_state(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    void on_set_transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override;
    void on_set_vertex_shader(DWORD handle) override;
    void on_set_texture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    void on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override;
    // The end of a frame: its trace line, then what the next frame logs and draws.
    void on_present(HRESULT result) override;
    // A reset follows a failed present and still belongs to the frame that presented.
    void on_reset(HRESULT result) override;

private:
    void note_error(const std::string& error);

    const ReplayOptions& options_;
    TraceStream trace_;
    DrawLog* draw_log_;
    std::string out_dir_;
    bool logging_ = false;      // the frame in progress is logged
    bool last_logged_ = false;  // the frame presented last was
    std::string error_;
};

}  // namespace qv::replay

// The live trace: counts draws through the device observer, writes a frame's line when it is presented, and a
// seed or box line when the game seeds the generator or opens a box. Lines go out as they are made, flushed
// with each box and every second of frames, so a run that is killed keeps its trace up to then.
#include "replay/live_trace.h"

#include <cerrno>
#include <cstring>

#include "d3d8/software_device.h"
#include "win32/types.h"

namespace qv::replay {

namespace {

constexpr uint64_t FLUSH_EVERY_FRAMES = 32;

class LiveTrace;
LiveTrace* active_trace = nullptr;
void srand_hook(unsigned int seed);

class LiveTrace : public launch::TraceWriter, public d3d8::DeviceObserver {
public:
    LiveTrace(platform::Backend& inner, std::FILE* file, std::string path, std::function<void(TraceFrame&)> snapshot)
        : TraceWriter(inner), file_(file), path_(std::move(path)), snapshot_fn_(std::move(snapshot))
    {
        active_trace = this;
        crt::set_srand_hook(srand_hook);
        d3d8::set_device_observer(this);
    }

    ~LiveTrace() override
    {
        std::string ignored;
        finish(ignored);
    }

    bool finish(std::string& error) override
    {
        if (file_ == nullptr) {
            return !failed_;
        }
        if (active_trace == this) {
            d3d8::set_device_observer(nullptr);
            crt::set_srand_hook(nullptr);
            active_trace = nullptr;
        }
        failed_ = std::fflush(file_) != 0 || std::ferror(file_) || failed_;
        if (file_ != stdout) {
            failed_ = std::fclose(file_) != 0 || failed_;
        }
        file_ = nullptr;
        if (failed_) {
            error = "cannot write the trace " + path_;
        }
        return !failed_;
    }

    void on_srand(unsigned int seed)
    {
        line_.clear();
        append_trace_srand(line_, frame_, seed);
        write_line();
    }

    // The one backend call it watches; every other goes through unchanged.
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        line_.clear();
        append_trace_box(line_, frame_, caption_utf8, text_utf8);
        write_line();
        std::fflush(file_);
        inner().message_box(caption_utf8, text_utf8, style);
    }

    // Device calls, watched.
    void on_draw_primitive_up(D3DPRIMITIVETYPE, UINT count, const void*, UINT) override
    {
        ++draws_;
        triangles_ += count;
    }
    void on_present(HRESULT) override
    {
        snapshot_.draws = draws_;
        snapshot_.triangles = triangles_;
        if (snapshot_fn_) {
            snapshot_fn_(snapshot_);
        }
        line_.clear();
        append_trace_frame(line_, frame_, snapshot_);
        write_line();
        ++frame_;
        draws_ = 0;
        triangles_ = 0;
        if (frame_ % FLUSH_EVERY_FRAMES == 0) {
            std::fflush(file_);
        }
    }

private:
    void write_line()
    {
        if (file_ != nullptr && std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) {
            failed_ = true;
        }
    }

    std::FILE* file_;
    std::string path_;
    std::function<void(TraceFrame&)> snapshot_fn_;
    TraceFrame snapshot_;
    std::string line_;
    uint64_t frame_ = 0;
    uint64_t draws_ = 0;
    uint64_t triangles_ = 0;
    bool failed_ = false;
};

void srand_hook(unsigned int seed)
{
    if (active_trace != nullptr) {
        active_trace->on_srand(seed);
    }
}

}  // namespace

std::unique_ptr<launch::TraceWriter> make_live_trace(platform::Backend& inner, const std::string& path,
                                                       std::function<void(TraceFrame&)> snapshot, std::string& error)
{
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<LiveTrace>(inner, file, path, std::move(snapshot));
}

}  // namespace qv::replay

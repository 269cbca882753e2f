// The live trace: the replay's trace stream over the game's own run, watching the device for draws and
// presents, the C runtime for seeds and the backend for boxes. Lines go out as they are made, flushed with each
// box and every 32 frames (about a second), so a run that is killed keeps its trace up to then.
#include "replay/live_trace.h"

#include <cerrno>
#include <cstring>

#include "d3d8/software_device.h"
#include "replay/trace_stream.h"
#include "win32/types.h"

namespace qv::replay {

namespace {

constexpr uint64_t FLUSH_EVERY_FRAMES = 32;

TraceStream* active_stream = nullptr;

void srand_hook(unsigned int seed)
{
    if (active_stream != nullptr) {
        active_stream->on_srand(seed);
    }
}

class LiveTrace : public launch::TraceWriter {
public:
    LiveTrace(platform::Backend& inner, std::FILE* file, std::string path, std::function<void(TraceFrame&)> snapshot)
        : TraceWriter(inner), file_(file), path_(std::move(path)),
          stream_(file, std::move(snapshot), TraceStream::Flushing{FLUSH_EVERY_FRAMES, true})
    {
        active_stream = &stream_;
        crt::set_srand_hook(srand_hook);
        d3d8::set_device_observer(&stream_);
    }

    // Covers a trace that was never finished explicitly; after an earlier finish() this second
    // call finds no file and does nothing.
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
        if (active_stream == &stream_) {
            d3d8::set_device_observer(nullptr);
            crt::set_srand_hook(nullptr);
            active_stream = nullptr;
        }
        failed_ = !stream_.finish();
        if (file_ != stdout) {
            failed_ = std::fclose(file_) != 0 || failed_;
        }
        file_ = nullptr;
        if (failed_) {
            error = "cannot write the trace " + path_;
        }
        return !failed_;
    }

    // The one backend call it watches; every other goes through unchanged.
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        stream_.on_message_box(caption_utf8, text_utf8);
        inner().message_box(caption_utf8, text_utf8, style);
    }

private:
    std::FILE* file_;
    std::string path_;
    TraceStream stream_;
    bool failed_ = false;
};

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

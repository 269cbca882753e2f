// Trace lines written as they are made: each goes out whole with one write, and a failed write is remembered
// for finish() to report rather than stopping the run.
#include "replay/trace_stream.h"

namespace qv::replay {

// Draws add to two counters until a present writes them with the game's state and starts the next
// frame; seeds and boxes in between get their own lines under the same frame number. After
// finish() events still count but write nothing.
TraceStream::TraceStream(std::FILE* file, std::function<void(TraceFrame&)> snapshot, Flushing flushing)
    : file_(file), snapshot_fn_(std::move(snapshot)), flushing_(flushing)
{
}

void TraceStream::on_srand(unsigned int seed)
{
    if (file_ == nullptr) {
        return;
    }
    line_.clear();
    append_trace_srand(line_, frame_, seed);
    write_line();
}

void TraceStream::on_message_box(const std::string& caption_utf8, const std::string& text_utf8)
{
    if (file_ == nullptr) {
        return;
    }
    line_.clear();
    append_trace_box(line_, frame_, caption_utf8, text_utf8);
    write_line();
    if (flushing_.after_boxes) {
        flush();
    }
}

void TraceStream::on_draw_primitive_up(D3DPRIMITIVETYPE, UINT count, const void*, UINT)
{
    ++draws_;
    triangles_ += count;
}

void TraceStream::on_present(HRESULT)
{
    if (file_ != nullptr) {
        // Set before the callback, which may overwrite them. snapshot_ persists, so a field the
        // callback leaves alone repeats its last value.
        snapshot_.draws = draws_;
        snapshot_.triangles = triangles_;
        if (snapshot_fn_) {
            snapshot_fn_(snapshot_);
        }
        line_.clear();
        append_trace_frame(line_, frame_, snapshot_);
        write_line();
    }
    ++frame_;
    draws_ = 0;
    triangles_ = 0;
    // frame_ has already advanced: with every_frames = 60 the first flush follows the line
    // numbered 59.
    if (flushing_.every_frames != 0 && frame_ % flushing_.every_frames == 0) {
        flush();
    }
}

bool TraceStream::finish()
{
    if (file_ == nullptr) {
        return !failed_;
    }
    // fflush comes first so that it runs even after an earlier failure, which failed_ then
    // preserves.
    failed_ = std::fflush(file_) != 0 || std::ferror(file_) || failed_;
    file_ = nullptr;
    return !failed_;
}

// Needs a non-null file_; callers check it.
void TraceStream::write_line()
{
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) {
        failed_ = true;
    }
}

void TraceStream::flush()
{
    if (file_ != nullptr && std::fflush(file_) != 0) {
        failed_ = true;
    }
}

}  // namespace qv::replay

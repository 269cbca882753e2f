// The trace of a run as it is made, shared by the replay and the live game: counts the draws of the frame in
// progress and writes each line as it comes (a seed, a box, a frame's state at its present) to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "d3d8/software_device.h"
#include "replay/trace.h"

namespace qv::replay {

class TraceStream : public d3d8::DeviceObserver {
public:
    // When lines go to disk besides the C library's own buffering: a live run flushes as it goes so that a
    // run that is killed keeps its trace up to then; a replay leaves it to the library.
    struct Flushing {
        uint64_t every_frames = 0;  // after each frame whose number is a multiple of this; 0 = never
        bool after_boxes = false;   // after each box line (a box may stay open for minutes)
    };

    // Writes to `file` (not owned), or only counts frames when it is null; `snapshot` copies the game's state
    // into each frame's line.
    TraceStream(std::FILE* file, std::function<void(TraceFrame&)> snapshot, Flushing flushing);

    // The frame in progress: the number of frames presented so far.
    uint64_t frame() const { return frame_; }

    void on_srand(unsigned int seed);
    void on_message_box(const std::string& caption_utf8, const std::string& text_utf8);
    void on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override;
    // The end of a frame: its line, then the next frame's counters.
    void on_present(HRESULT result) override;

    // Flushes what is written and stops writing; false when any write failed.
    bool finish();

private:
    void write_line();
    void flush();

    std::FILE* file_;
    std::function<void(TraceFrame&)> snapshot_fn_;
    Flushing flushing_;
    TraceFrame snapshot_;
    std::string line_;
    uint64_t frame_ = 0;
    uint64_t draws_ = 0;
    uint64_t triangles_ = 0;
    bool failed_ = false;
};

}  // namespace qv::replay

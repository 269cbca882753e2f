// The replay trace: one JSON object a line for each random seed, each message box and each frame's end state.
// A snapshot of the game in, text lines out; other tools read these lines, so their form is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv::replay {

constexpr int TRACE_KEY_COUNT = 8;
constexpr int TRACE_CREATURE_COUNT = 60;

struct TraceCreature {
    float x = 0, y = 0, z = 0, heading = 0;
    int frame = 0, step = 0, turn = 0, move = 0, mode = 0, kind = 0;
};

// The game's state as a frame left it, copied from the game context at present time.
struct TraceFrame {
    int state = 0;
    // up, down, left, right, shift, lbutton, numpad0, enter
    std::array<int, TRACE_KEY_COUNT> keys{};
    int mouse_x = 0, mouse_y = 0;
    float player_x = 0, player_y = 0, player_z = 0, player_heading = 0;
    int player_frame = 0, player_step = 0;
    float jump_speed = 0;
    int on_ground = 0;
    float eye_x = 0, eye_y = 0, eye_z = 0;
    float target_x = 0, target_y = 0, target_z = 0;
    int64_t seconds = 0;
    int64_t fps = 0;
    int64_t idle = 0;
    uint64_t draws = 0;      // DrawPrimitiveUP calls in the frame
    uint64_t triangles = 0;  // primitives those calls drew
    std::array<TraceCreature, TRACE_CREATURE_COUNT> creatures{};
};

// Each appends one line, newline included.
void append_trace_frame(std::string& out, uint64_t frame, const TraceFrame& state);
void append_trace_srand(std::string& out, uint64_t frame, unsigned int seed);
void append_trace_box(std::string& out, uint64_t frame, const std::string& caption_utf8,
                      const std::string& text_utf8);

}  // namespace qv::replay

// Trace lines in the order and spelling other tools expect; floats use the shortest form that reads back exactly.
#include "replay/trace.h"

#include "replay/json_line.h"

namespace qv::replay {

namespace {

// Appends the values separated by commas, each written by `append_one`.
template <typename T>
void append_list(std::string& out, std::initializer_list<T> values, void (*append_one)(std::string&, T))
{
    // The comma goes before each value except the first, so none trails and an empty list writes
    // nothing.
    bool first = true;
    for (T v : values) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_one(out, v);
    }
}

void append_floats(std::string& out, std::initializer_list<float> values)
{
    append_list(out, values, append_json_float);
}

void append_ints(std::string& out, std::initializer_list<int64_t> values)
{
    // The braced lists convert their members to int64_t, so integers of different types can share
    // one call.
    append_list(out, values, append_json_int);
}

}  // namespace

// Appends one complete JSON object and its newline to `out`, keeping what is already there. The
// order inside the arrays is a contract: pick_story_frames reads values by position, so a field
// moved or inserted there changes what it sees.
void append_trace_frame(std::string& out, uint64_t frame, const TraceFrame& s)
{
    out += "{\"frame\":";
    append_json_uint(out, frame);
    out += ",\"state\":";
    append_json_int(out, s.state);
    out += ",\"keys\":[";
    for (int i = 0; i < TRACE_KEY_COUNT; ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_int(out, s.keys[i]);
    }
    out += "],\"mouse\":[";
    append_ints(out, {s.mouse_x, s.mouse_y});
    // One flat array of eight numbers: position, heading, frame, step, jump speed, on_ground. The
    // story reader takes the first three as x, y and z.
    out += "],\"player\":[";
    append_floats(out, {s.player_x, s.player_y, s.player_z, s.player_heading});
    out += ',';
    append_ints(out, {s.player_frame, s.player_step});
    out += ',';
    append_json_float(out, s.jump_speed);
    out += ',';
    append_json_int(out, s.on_ground);
    out += "],\"eye\":[";
    append_floats(out, {s.eye_x, s.eye_y, s.eye_z});
    out += "],\"target\":[";
    append_floats(out, {s.target_x, s.target_y, s.target_z});
    out += "],\"seconds\":";
    append_json_int(out, s.seconds);
    out += ",\"fps\":";
    append_json_int(out, s.fps);
    out += ",\"idle\":";
    append_json_int(out, s.idle);
    out += ",\"draws\":";
    append_json_uint(out, s.draws);
    out += ",\"triangles\":";
    append_json_uint(out, s.triangles);
    // Ten numbers a creature, with the kind last. The story reader flattens the nested arrays, so
    // creature 2 starts at index 20 and its kind is at 29. It refuses the line unless the total is
    // TRACE_CREATURE_COUNT times ten.
    out += ",\"creatures\":[";
    for (int i = 0; i < TRACE_CREATURE_COUNT; ++i) {
        const TraceCreature& c = s.creatures[i];
        out += i > 0 ? ",[" : "[";
        append_floats(out, {c.x, c.y, c.z, c.heading});
        out += ',';
        append_ints(out, {c.frame, c.step, c.turn, c.move, c.mode, c.kind});
        out += ']';
    }
    out += "]}\n";
}

// This line has neither a "state" nor a "box" key, which is how pick_story_frames knows to pass
// over it.
void append_trace_srand(std::string& out, uint64_t frame, unsigned int seed)
{
    out += "{\"frame\":";
    append_json_uint(out, frame);
    out += ",\"srand\":";
    append_json_uint(out, seed);
    out += "}\n";
}

// The "box" key marks the line for the story reader, which then needs only the frame number and
// does not look for a state.
void append_trace_box(std::string& out, uint64_t frame, const std::string& caption_utf8, const std::string& text_utf8)
{
    out += "{\"frame\":";
    append_json_uint(out, frame);
    out += ",\"box\":{\"caption\":";
    append_json_string(out, caption_utf8);
    out += ",\"text\":";
    append_json_string(out, text_utf8);
    out += "}}\n";
}

}  // namespace qv::replay

// A captured frame of the game as a list of device calls, read from quorvane-replay's --draw-log, with the
// texture levels it wrote. In: the log file and its folder; out: frames both renderers can replay.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::bench {

// The game's vertex as it is handed to DrawPrimitiveUP (stride 24).
struct LoggedVertex {
    float x, y, z;
    uint32_t diffuse;  // D3DCOLOR: bytes B, G, R, A in memory
    float u, v;
};
static_assert(sizeof(LoggedVertex) == 24, "the game's vertex stride");

enum class CallKind { Clear, BeginScene, EndScene, Present, RenderState, StageState, Transform, VertexShader,
                      SetTexture, Draw };

struct LoggedCall {
    CallKind kind = CallKind::BeginScene;
    uint32_t a = 0;      // render state, stage, transform state, clear flags, primitive type
    uint32_t b = 0;      // value, stage state type, texture id (NO_TEXTURE: none), clear colour, primitive count
    uint32_t c = 0;      // stage state value, clear stencil
    float z = 1.0f;      // clear depth
    float matrix[16]{};  // row-major, row vectors
    size_t first_vertex = 0;
    size_t vertex_count = 0;
};

constexpr uint32_t NO_TEXTURE = 0xFFFFFFFFu;

struct LoggedFrame {
    int number = 0;
    std::vector<LoggedCall> calls;
    std::vector<LoggedVertex> vertices;
    int draw_calls = 0;
};

// One level of a bound texture: A8R8G8B8 rows (bytes B, G, R, A), no padding.
struct LoggedLevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

struct LoggedTexture {
    int id = 0;
    std::vector<LoggedLevel> levels;
};

struct DrawLog {
    std::map<int, LoggedFrame> frames;
    std::map<int, LoggedTexture> textures;
};

// Reads the log and the texture-ID-level-L.png files beside it (in `texture_dir`); false with a message.
bool read_draw_log(const std::string& path, const std::string& texture_dir, DrawLog& out, std::string& error);

// The frames of a replay trace: number, game state and how many creatures the camera sees near it.
struct TraceFrame {
    int number = 0;
    int state = 0;
    int creatures_near = 0;     // creatures whose card centre the camera sees, nearer than NEAR_DISTANCE
    double creature_area = 0;   // their cards' summed screen area, in units of a card at distance 1
    int draws = 0;
};
constexpr double NEAR_DISTANCE = 60.0;
bool read_trace(const std::string& path, std::vector<TraceFrame>& out, std::string& error);

}  // namespace qv::bench

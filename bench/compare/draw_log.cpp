// Reading quorvane-replay's draw log: one JSON object a line, either a device call of a captured frame or the
// description of a texture when it is first bound, whose levels lie beside the log as texture-ID-level-L.png.
#include "draw_log.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include <png.h>

#include "json.h"

namespace qv::bench {
namespace {

constexpr int MATRIX_ELEMENTS = 16;
constexpr size_t VERTEX_FIELDS = 6;

// A missing or non-numeric field reads as 0. A negative number goes through int64_t first because
// converting it straight to unsigned is undefined; this way it wraps, so -1 becomes 0xFFFFFFFF.
// Numbers from 0 to 4294967295 convert directly, which covers colours with the top bit set.
uint32_t as_u32(const JsonValue& value) {
    if (!value.is_number()) return 0;
    const double n = value.number;
    return n < 0 ? static_cast<uint32_t>(static_cast<int64_t>(n)) : static_cast<uint32_t>(n);
}

// A PNG level as B, G, R, A rows; false when it cannot be read.
bool read_png_bgra(const std::string& path, LoggedLevel& level) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set between the two read calls: libpng converts whatever the file holds
    // to it, and PNG_IMAGE_SIZE below depends on it. The row stride of 0 passed to the second call
    // means rows with no padding.
    image.format = PNG_FORMAT_BGRA;
    level.width = static_cast<int>(image.width);
    level.height = static_cast<int>(image.height);
    level.bgra.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, level.bgra.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Turns one log line into a call at the end of the frame. The push comes last, so a line that
// fails adds no call, and an unknown method succeeds without adding one. Error texts carry no
// position; read_draw_log puts the path and line number in front.
bool read_call(const JsonValue& line, LoggedFrame& frame, std::string& error) {
    const std::string& method = line["method"].text;
    LoggedCall call;
    if (method == "Clear") {
        call.kind = CallKind::Clear;
        call.a = as_u32(line["flags"]);
        call.b = as_u32(line["color"]);
        call.c = as_u32(line["stencil"]);
        call.z = static_cast<float>(line["z"].number);
    } else if (method == "BeginScene") {
        call.kind = CallKind::BeginScene;
    } else if (method == "EndScene") {
        call.kind = CallKind::EndScene;
    } else if (method == "Present") {
        call.kind = CallKind::Present;
    } else if (method == "SetRenderState") {
        call.kind = CallKind::RenderState;
        call.a = as_u32(line["state"]);
        call.b = as_u32(line["value"]);
    } else if (method == "SetTextureStageState") {
        call.kind = CallKind::StageState;
        call.a = as_u32(line["stage"]);
        call.b = as_u32(line["type"]);
        call.c = as_u32(line["value"]);
    } else if (method == "SetTransform") {
        call.kind = CallKind::Transform;
        call.a = as_u32(line["state"]);
        const JsonValue& matrix = line["matrix"];
        // The comma sets the message and then yields false as the return value. The count is
        // checked before the loop indexes the elements.
        if (matrix.items.size() != MATRIX_ELEMENTS) return error = "a matrix without 16 elements", false;
        for (int i = 0; i < MATRIX_ELEMENTS; ++i) call.matrix[i] = static_cast<float>(matrix.items[i].number);
    } else if (method == "SetVertexShader") {
        call.kind = CallKind::VertexShader;
        call.a = as_u32(line["handle"]);
    } else if (method == "SetTexture") {
        call.kind = CallKind::SetTexture;
        call.a = as_u32(line["stage"]);
        // A null or absent texture unbinds the stage. It needs its own value because as_u32 would
        // turn it into 0, which could be mistaken for a texture id.
        call.b = line["texture"].is_number() ? as_u32(line["texture"]) : NO_TEXTURE;
    } else if (method == "DrawPrimitiveUP") {
        call.kind = CallKind::Draw;
        call.a = as_u32(line["type"]);
        call.b = as_u32(line["count"]);
        // An index rather than a pointer, since the frame's shared vertex array may move as it
        // grows. With 4 vertices already stored, a draw of 6 gets first_vertex 4 and vertex_count
        // 10 - 4 = 6.
        call.first_vertex = frame.vertices.size();
        for (const JsonValue& v : line["vertices"].items) {
            if (v.items.size() != VERTEX_FIELDS) return error = "a vertex without 6 fields", false;
            frame.vertices.push_back({static_cast<float>(v.items[0].number), static_cast<float>(v.items[1].number),
                                      static_cast<float>(v.items[2].number), as_u32(v.items[3]),
                                      static_cast<float>(v.items[4].number), static_cast<float>(v.items[5].number)});
        }
        call.vertex_count = frame.vertices.size() - call.first_vertex;
        ++frame.draw_calls;
    } else {
        return true;  // Reset and anything newer play no part in drawing the picture
    }
    frame.calls.push_back(call);
    return true;
}

double component(const JsonValue& vector, size_t index) { return vector.at(index).number; }

// Creatures whose card centre (2 units above the foot) lies inside the camera's view, a little within its edges,
// and nearer than NEAR_DISTANCE, and their summed screen area. The camera looks from the eye to the target, y up.
void creatures_in_view(const JsonValue& line, TraceFrame& frame) {
    constexpr double CARD_CENTRE_HEIGHT = 2.0;
    constexpr double TAN_HALF_HEIGHT = 0.577 * 0.9;  // tan(30 degrees), the game's half field of view
    // The factor 0.9 gives the margin inside the edges: the limits are about 0.519 upwards and
    // 0.691 sideways per unit of depth, so at depth 10 a centre may lie up to 5.2 above or below
    // the axis and 6.9 to either side.
    constexpr double TAN_HALF_WIDTH = TAN_HALF_HEIGHT * 1.33;
    const JsonValue& eye = line["eye"];
    const JsonValue& target = line["target"];
    double forward[3], side[3], up[3];
    for (int i = 0; i < 3; ++i) forward[i] = component(target, i) - component(eye, i);
    const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    // An eye that sits on its target has no direction to normalise; the frame keeps its zero count
    // and area.
    if (length == 0) return;
    for (double& f : forward) f /= length;
    // side = (0, 1, 0) x forward, up = forward x side.
    const double flat = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    // Looking straight up or down leaves no horizontal part to build the side vector from.
    if (flat == 0) return;
    // Dividing by the horizontal length makes side a unit vector, and up then is one too. Looking
    // along +z, forward (0, 0, 1) gives side (1, 0, 0) and up (0, 1, 0).
    side[0] = forward[2] / flat, side[1] = 0, side[2] = -forward[0] / flat;
    up[0] = forward[1] * side[2] - forward[2] * side[1];
    up[1] = forward[2] * side[0] - forward[0] * side[2];
    up[2] = forward[0] * side[1] - forward[1] * side[0];
    for (const JsonValue& creature : line["creatures"].items) {
        const double d[3] = {component(creature, 0) - component(eye, 0),
                             component(creature, 1) + CARD_CENTRE_HEIGHT - component(eye, 1),
                             component(creature, 2) - component(eye, 2)};
        const double z = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
        // The y term is left out because side[1] is always 0.
        const double x = d[0] * side[0] + d[2] * side[2];
        const double y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
        // Depth above 1 drops creatures behind the eye or almost at it, and keeps a single card's
        // area below 1. Comparing with z times the tangent avoids a division.
        if (z > 1 && z < NEAR_DISTANCE && std::fabs(x) < z * TAN_HALF_WIDTH && std::fabs(y) < z * TAN_HALF_HEIGHT) {
            ++frame.creatures_near;
            // Area falls with the square of depth: a card at 10 adds 0.01, one at 20 only 0.0025.
            frame.creature_area += 1.0 / (z * z);
        }
    }
}

}  // namespace

bool read_draw_log(const std::string& path, const std::string& texture_dir, DrawLog& out, std::string& error) {
    std::ifstream file(path);
    if (!file) return error = path + ": cannot be opened", false;
    std::string text;
    int line_number = 0;
    while (std::getline(file, text)) {
        ++line_number;
        if (text.empty()) continue;
        JsonValue line;
        if (!parse_json(text, line)) return error = path + ":" + std::to_string(line_number) + ": not JSON", false;
        const JsonValue& texture = line["texture"];
        // An object here describes a texture and its levels; in a SetTexture call the same key
        // holds a plain id, so this test must come before the line is treated as a call.
        if (texture.kind == JsonValue::Kind::Object) {
            LoggedTexture logged;
            logged.id = static_cast<int>(texture["id"].number);
            const int levels = static_cast<int>(texture["levels"].number);
            for (int level = 0; level < levels; ++level) {
                LoggedLevel picture;
                const std::string png = texture_dir + "/texture-" + std::to_string(logged.id) + "-level-" +
                                        std::to_string(level) + ".png";
                if (!read_png_bgra(png, picture)) return error = png + ": cannot be read", false;
                logged.levels.push_back(std::move(picture));
            }
            out.textures[logged.id] = std::move(logged);
            continue;
        }
        if (line["method"].kind != JsonValue::Kind::String) continue;
        // Creates the frame at its first call; later lines with the same number append to it, so
        // calls keep their order in the log.
        LoggedFrame& frame = out.frames[static_cast<int>(line["frame"].number)];
        frame.number = static_cast<int>(line["frame"].number);
        if (!read_call(line, frame, error)) {
            error = path + ":" + std::to_string(line_number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool read_trace(const std::string& path, std::vector<TraceFrame>& out, std::string& error) {
    std::ifstream file(path);
    if (!file) return error = path + ": cannot be opened", false;
    std::string text;
    while (std::getline(file, text)) {
        JsonValue line;
        // Unlike the draw log, a trace may hold lines that are not JSON or have no numeric state;
        // they are skipped without an error. The rest stay in file order, which pick_frames relies
        // on when it compares neighbouring frames.
        if (text.empty() || !parse_json(text, line) || !line["state"].is_number()) continue;
        TraceFrame frame;
        frame.number = static_cast<int>(line["frame"].number);
        frame.state = static_cast<int>(line["state"].number);
        frame.draws = static_cast<int>(line["draws"].number);
        creatures_in_view(line, frame);
        out.push_back(frame);
    }
    return true;
}

}  // namespace qv::bench

// Story frames from a trace: frame lines parsed for their state, player, camera and creatures; a creature's
// visibility tested against the camera's view and the player's own card, which hides what is behind it.
#include "replay/story.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "replay/trace.h"

namespace qv::replay {
namespace {

constexpr int STATE_TITLE_WAIT = 0, STATE_TITLE = 1, STATE_PLAYING = 2, STATE_GAME_OVER = 3;
constexpr int KIND_IMP = 0;
constexpr int CREATURE_FIELDS = 10;  // x, y, z, heading, frame, step, turn, move, mode, kind
// A character card: 3.6 wide and 4 tall, standing on its bottom edge.
constexpr double CARD_HALF_WIDTH = 1.8, CARD_HEIGHT = 4.0;
// The game's projection: 60 degrees of height, aspect 1.33; a little margin keeps half-cut cards out.
constexpr double TAN_HALF_HEIGHT = 0.57735 * 0.9, TAN_HALF_WIDTH = TAN_HALF_HEIGHT * 1.33;
constexpr double NEAR_Z = 1.0;

struct Frame {
    int number = -1, state = -1;
    double player[3]{}, eye[3]{}, target[3]{};
    std::vector<double> creatures;  // CREATURE_FIELDS a creature
    bool has_box = false;
};

// The numbers after "key": a number, or an array (nested arrays are flattened in order).
bool numbers_after(const std::string& line, const char* key, std::vector<double>& out)
{
    out.clear();
    const std::string quoted = std::string("\"") + key + "\":";
    const size_t at = line.find(quoted);
    if (at == std::string::npos) return false;
    size_t i = at + quoted.size();
    int depth = 0;
    do {
        const char c = i < line.size() ? line[i] : '\0';
        if (c == '[') {
            ++depth, ++i;
        } else if (c == ']') {
            --depth, ++i;
        } else if (c == ',' || c == ' ') {
            ++i;
        } else {
            char* end = nullptr;
            const double v = std::strtod(line.c_str() + i, &end);
            if (end == line.c_str() + i) return false;  // not a number (null, a string, the line's end)
            out.push_back(v);
            i = static_cast<size_t>(end - line.c_str());
        }
    } while (depth > 0);
    return true;
}

bool read_frame(const std::string& line, Frame& f)
{
    std::vector<double> v;
    if (!numbers_after(line, "frame", v) || v.size() != 1) return false;
    f.number = static_cast<int>(v[0]);
    if (line.find("\"box\":") != std::string::npos) return f.has_box = true;
    if (!numbers_after(line, "state", v) || v.size() != 1) return false;
    f.state = static_cast<int>(v[0]);
    struct {
        const char* key;
        double* into;
    } vectors[] = {{"player", f.player}, {"eye", f.eye}, {"target", f.target}};
    for (const auto& vec : vectors) {
        if (!numbers_after(line, vec.key, v) || v.size() < 3) return false;
        for (int k = 0; k < 3; ++k) vec.into[k] = v[k];
    }
    if (!numbers_after(line, "creatures", f.creatures) ||
        f.creatures.size() != static_cast<size_t>(TRACE_CREATURE_COUNT * CREATURE_FIELDS))
        return false;
    return true;
}

// A point in camera space: side (right), up, depth.
struct Viewed {
    double x, y, z;
};

Viewed view(const Frame& f, const double p[3], double lift)
{
    double forward[3];
    for (int k = 0; k < 3; ++k) forward[k] = f.target[k] - f.eye[k];
    const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    if (length == 0) return {0, 0, -1};
    for (double& c : forward) c /= length;
    const double flat = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    if (flat == 0) return {0, 0, -1};
    const double side[3] = {forward[2] / flat, 0, -forward[0] / flat};
    const double up[3] = {forward[1] * side[2] - forward[2] * side[1], forward[2] * side[0] - forward[0] * side[2],
                          forward[0] * side[1] - forward[1] * side[0]};
    const double d[3] = {p[0] - f.eye[0], p[1] + lift - f.eye[1], p[2] - f.eye[2]};
    return {d[0] * side[0] + d[2] * side[2], d[0] * up[0] + d[1] * up[1] + d[2] * up[2],
            d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2]};
}

// A card's box on the screen (in units of depth 1): left, right, bottom, top.
struct ScreenBox {
    double l, r, b, t;
};

ScreenBox card_on_screen(const Frame& f, const double p[3])
{
    const Viewed bottom = view(f, p, 0), top = view(f, p, CARD_HEIGHT);
    return {(bottom.x - CARD_HALF_WIDTH) / bottom.z, (bottom.x + CARD_HALF_WIDTH) / bottom.z, bottom.y / bottom.z,
            top.y / top.z};
}

// Whether the camera sees the whole of the creature's card, in front of the player's card or beside it.
bool creature_seen(const Frame& f, const double imp[3])
{
    const Viewed centre = view(f, imp, CARD_HEIGHT / 2);
    if (centre.z < NEAR_Z || !(std::fabs(centre.x) < centre.z * TAN_HALF_WIDTH) ||
        !(std::fabs(centre.y) < centre.z * TAN_HALF_HEIGHT))
        return false;
    const Viewed player = view(f, f.player, CARD_HEIGHT / 2);
    if (player.z < NEAR_Z || centre.z < player.z) return true;
    const ScreenBox a = card_on_screen(f, imp), b = card_on_screen(f, f.player);
    return a.r < b.l || a.l > b.r || a.t < b.b || a.b > b.t;
}

}  // namespace

bool pick_story_frames(std::istream& trace, StoryFrames& story, std::string& error)
{
    story = StoryFrames{};
    std::vector<Frame> frames;
    std::string line;
    for (int line_number = 1; std::getline(trace, line); ++line_number) {
        if (line.find("\"state\":") == std::string::npos && line.find("\"box\":") == std::string::npos) continue;
        Frame f;
        if (!read_frame(line, f)) {
            error = "line " + std::to_string(line_number) + ": not a frame of a quorvane-replay trace";
            return false;
        }
        if (f.has_box) {
            if (story.box < 0) story.box = f.number;
            continue;
        }
        frames.push_back(std::move(f));
    }
    if (frames.empty()) {
        error = "no frames in the trace";
        return false;
    }
    auto titled = [](int state) { return state == STATE_TITLE_WAIT || state == STATE_TITLE; };
    // A frame's state is the one it left; a frame began in the state the one before left.
    auto began = [&](size_t i) { return i > 0 ? frames[i - 1].state : STATE_TITLE_WAIT; };
    auto creature = [](const Frame& f, int c) { return &f.creatures[static_cast<size_t>(c) * CREATURE_FIELDS]; };
    auto distance = [](const Frame& f, const double* c) { return std::hypot(c[0] - f.player[0], c[2] - f.player[2]); };
    size_t contact_index = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (story.title < 0 && titled(began(i)) && titled(frames[i].state)) story.title = frames[i].number;
        if (contact_index == frames.size() && began(i) == STATE_PLAYING && frames[i].state == STATE_GAME_OVER)
            contact_index = i;
    }
    // The creature that made contact is the one nearest the player in that frame.
    int catcher = -1;
    if (contact_index < frames.size()) {
        const Frame& f = frames[contact_index];
        story.contact = f.number;
        for (int c = 0; c < TRACE_CREATURE_COUNT; ++c)
            if (catcher < 0 || distance(f, creature(f, c)) < distance(f, creature(f, catcher))) catcher = c;
    }
    // Its nearest moment the camera shows it whole, up to the contact; any imp when it is never seen so.
    for (int pass = 0; pass < 2 && story.near < 0; ++pass) {
        double nearest = -1;
        for (size_t i = 0; i < frames.size() && i <= contact_index; ++i) {
            const Frame& f = frames[i];
            if (began(i) != STATE_PLAYING) continue;
            for (int c = 0; c < TRACE_CREATURE_COUNT; ++c) {
                const double* cr = creature(f, c);
                const bool wanted = pass == 0 ? c == catcher : static_cast<int>(cr[9]) == KIND_IMP;
                if (!wanted || !creature_seen(f, cr)) continue;
                if (nearest < 0 || distance(f, cr) < nearest) {
                    nearest = distance(f, cr);
                    story.near = f.number;
                    story.near_distance = static_cast<float>(nearest);
                }
            }
        }
    }
    return true;
}
}  // namespace qv::replay

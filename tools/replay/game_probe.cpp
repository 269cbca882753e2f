// Copies the game context into a trace snapshot: keys in trace order, the player, the camera, the counters and
// the sixty creatures in slot order.
#include "replay/game_probe.h"

#include <cstdio>
#include <iterator>

#include "game/game_context.h"

namespace qv::replay {

void snapshot_game(TraceFrame& t)
{
    t.state = game.game_state;
    t.keys = {game.key_up, game.key_down, game.key_left, game.key_right,
              game.key_shift, game.key_lbutton, game.key_numpad0, game.key_enter};
    t.mouse_x = game.mouse_x;
    t.mouse_y = game.mouse_y;
    t.player_x = game.player_x;
    t.player_y = game.player_y;
    t.player_z = game.player_z;
    t.player_heading = game.player_heading;
    t.player_frame = game.player_frame;
    t.player_step = game.player_step;
    t.jump_speed = game.jump_speed;
    t.on_ground = game.on_ground;
    t.eye_x = game.eye_x;
    t.eye_y = game.eye_y;
    t.eye_z = game.eye_z;
    t.target_x = game.target_x;
    t.target_y = game.target_y;
    t.target_z = game.target_z;
    t.seconds = game.seconds_survived;
    t.fps = game.frames_per_second;
    t.idle = game.idle_count;
    static_assert(std::size(game.creatures) == TRACE_CREATURE_COUNT);
    for (int i = 0; i < TRACE_CREATURE_COUNT; ++i) {
        const auto& c = game.creatures[i];
        t.creatures[i] = {c.x, c.y, c.z, c.heading, c.frame, c.step, c.turn, c.move, c.mode, c.kind};
    }
}

int game_texture_slot(IDirect3DBaseTexture8* texture)
{
    for (size_t slot = 0; slot < std::size(game.textures); ++slot) {
        if (texture && static_cast<IDirect3DBaseTexture8*>(game.textures[slot]) == texture) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

}  // namespace qv::replay

namespace qv::replay {

std::vector<std::string> game_texture_files()
{
    // Slot 0 is the title; slot n + 1 is image n, named by n in two lower-case hexadecimal digits.
    std::vector<std::string> names{"t.qmd"};
    for (size_t image = 0; image + 1 < std::size(game.textures); ++image) {
        char name[16];
        std::snprintf(name, sizeof name, "%02zx.qmd", image);
        names.push_back(name);
    }
    return names;
}

void release_game_objects()
{
    const auto release = [](auto*& object) {
        if (object != nullptr) {
            object->Release();
            object = nullptr;
        }
    };
    for (IDirect3DTexture8*& texture : game.textures) {
        release(texture);
    }
    release(game.device);
    release(game.d3d);
}

}  // namespace qv::replay

// The one record of all game state, its enumerations and the creature record. Zero at start; every part of the
// game reads and writes the fields directly on the program's one thread. Each group names the code that writes it.
#pragma once

#include <cstdint>

#include "d3d8/types.h"

// Edge state of one polled key (app/input).
enum KeyState : int32_t {
    KEY_IDLE = 0,      // up now, and up or just released at the previous poll
    KEY_PRESSED = 1,   // down now, idle at the previous poll
    KEY_RELEASED = 2,  // up now, down at the previous poll
    KEY_HELD = 3,      // down now, not idle at the previous poll
};

enum GameState : int8_t {
    STATE_TITLE_WAIT = 0,  // title shown; waiting until Enter is seen idle
    STATE_TITLE = 1,       // title shown; the next fresh Enter starts a run
    STATE_PLAYING = 2,
    STATE_GAME_OVER = 3,   // the run has ended; the next frame shows the game-over box
};

// Index into the texture table. Character image n is slot n + 1.
enum TextureSlot : int {
    TEXTURE_TITLE = 0,  // "t.qmd"
    TEXTURE_TERRAIN = 1,  // "00.qmd"
    TEXTURE_SKY = 2,      // "01.qmd"
    TEXTURE_FIRST_CHARACTER = 3,
    TEXTURE_SLOT_COUNT = 15,
};
constexpr int CHARACTER_IMAGE_SLOT_OFFSET = 1;

enum CreatureMode : int8_t {
    MODE_SPAWN = 0,      // placed anew at its next update
    MODE_WANDER = 1,
    MODE_CHASE = 2,      // steers towards the player
    MODE_INTERCEPT = 3,  // steers towards the point 60 units ahead of the player
};
enum CreatureTurn : int8_t { TURN_NONE = 0, TURN_LEFT = 1, TURN_RIGHT = 2 };
enum CreatureMove : int8_t { MOVE_STOP = 0, MOVE_FORWARD = 1, MOVE_BACK = 2 };

constexpr int CREATURE_COUNT = 60;

// Written by game/creatures (placement, behaviour, movement); mode also by the game reset.
struct Creature {
    float x;
    float y;        // feet, from the terrain every frame
    float z;
    float heading;  // radians, never wrapped
    int8_t frame;   // walk frame 0..3
    int8_t step;    // walk accumulator
    int8_t turn;    // CreatureTurn
    int8_t move;    // CreatureMove
    int8_t mode;    // CreatureMode
    int8_t kind;    // 0, 1 or 2
};

struct GameContext {
    // Written by app/winmain: the Direct3D objects and the texture table it owns, the window, the quit flag.
    IDirect3D8* d3d;
    IDirect3DDevice8* device;
    HWND window;
    uint32_t adapter;
    D3DPRESENT_PARAMETERS present_params;  // as filled before device creation; reused by Reset
    IDirect3DTexture8* textures[TEXTURE_SLOT_COUNT];
    int32_t quit_requested;
    // Written by window_proc on WM_MOUSEMOVE: client pixels.
    int32_t mouse_x;
    int32_t mouse_y;

    // Written by update_key (app/input), as the frame driver polls them.
    KeyState key_up;
    KeyState key_down;
    KeyState key_left;
    KeyState key_right;
    KeyState key_shift;
    KeyState key_lbutton;
    KeyState key_numpad0;
    KeyState key_enter;

    // Written by the title step (game/states), update_creatures and the game-over box.
    GameState game_state;
    uint8_t reset_pending;

    // Written by update_player (game/player) and the game reset.
    float player_x;
    float player_y;  // feet height
    float player_z;
    float player_heading;
    int8_t player_frame;
    int8_t player_step;
    float jump_speed;
    uint8_t on_ground;  // not touched by the reset

    // Written by update_camera (game/player) and the game reset.
    float eye_x;
    float eye_y;
    float eye_z;
    float target_x;
    float target_y;
    float target_z;

    Creature creatures[CREATURE_COUNT];

    // Written by count_frame and pace_frame (app/pacing); the score is also zeroed by the game reset.
    int32_t seconds_survived;
    uint16_t frames_this_second;
    uint16_t frames_per_second;
    int32_t last_second;  // calendar seconds, held in 32 bits
    uint16_t idle_count;
    uint8_t idle_spin;
    int32_t last_frame_time;  // milliseconds
};

// The one instance, zero-filled before WinMain runs.
extern GameContext game;

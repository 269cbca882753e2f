// Creature behaviour over the game record. Every event's own draw is made whether or not it acts, because the
// draws are one sequence shared by all slots and frames; a draw inside an event's action only when it acts.
#include "game/creatures.h"

#include <cmath>
#include <cstdlib>

#include "game/player.h"
#include "win32/types.h"
#include "world/scene.h"
#include "world/sprite.h"
#include "world/terrain.h"

// Kind 2 covers 0.6 a frame forward, more than the player's 0.55, but turns only one degree; kinds
// 0 and 1 cover 0.4.
const int8_t CREATURE_KIND_PACE[3][3] = {{4, 2, 2}, {4, 2, 3}, {6, 1, 1}};

namespace {
enum PaceIndex { PACE_FORWARD = 0, PACE_BACK = 1, PACE_TURN = 2 };
constexpr double PACE_UNIT = 0.1;  // a pace of 1 moves a tenth of a unit
constexpr int DEGREES_PER_TURN = 360;
constexpr int8_t CREATURE_FIRST_IMAGE = 5;
constexpr int IMAGES_PER_KIND = 3;
constexpr float CONTACT_DISTANCE = 2.5f;
constexpr int CONTACT_HEIGHT = 3;
// An event "1 in N" happens when its draw is 1 modulo N.
constexpr int EVENT_HIT = 1;

// The kind that only ever wanders, and the one that intercepts.
constexpr int8_t KIND_INTERCEPTOR = 0;
constexpr int8_t KIND_WANDERER = 1;

bool event(int one_in)
{
    return crt::rand() % one_in == EVENT_HIT;
}

// The cast drops the fraction towards zero, so gaps of 2.9 and -2.9 both give 2.
float truncated_gap(float a, float b)
{
    return (float)std::abs((int)(a - b));
}

void wander_events(Creature& c)
{
    if (event(80)) {
        c.turn = (int8_t)(crt::rand() % 3);
    }
    if (event(80)) {
        c.move = (int8_t)(crt::rand() % 3);
    }
    // The draw stands left of the kind test on purpose: swapped, && would skip it for a wanderer
    // and shift every later draw.
    if (event(800) && c.kind != KIND_WANDERER) {
        c.mode = MODE_CHASE;
    }
    // Tested last, so it wins when both mode events hit in one frame.
    if (event(900) && c.kind == KIND_INTERCEPTOR) {
        c.mode = MODE_INTERCEPT;
    }
}

// Leaves turn alone, since steer_towards has just set it. When stop and forward hit together, the
// later forward stands.
void chase_events(Creature& c)
{
    if (event(200)) {
        c.move = MOVE_STOP;
    }
    if (event(50)) {
        c.move = MOVE_FORWARD;
    }
    if (event(800)) {
        c.mode = MODE_WANDER;
    }
    if (event(700) && c.kind == KIND_INTERCEPTOR) {
        c.mode = MODE_INTERCEPT;
    }
}

void intercept_events(Creature& c)
{
    if (event(100)) {
        c.move = MOVE_STOP;
    }
    if (event(40)) {
        c.move = MOVE_FORWARD;
    }
    if (event(600)) {
        c.mode = MODE_CHASE;
    }
}

void decide(Creature& c)
{
    switch (c.mode) {
    case MODE_SPAWN:
        spawn_creature(c);
        break;
    case MODE_WANDER:
        wander_events(c);
        break;
    case MODE_CHASE:
        steer_towards(c, game.player_x, game.player_z);
        chase_events(c);
        break;
    case MODE_INTERCEPT:
        // Heading 0 faces +z, so a player at (10, 20) with that heading gives the target (10, 80).
        steer_towards(c, game.player_x + INTERCEPT_LEAD * sinf(game.player_heading),
                      game.player_z + INTERCEPT_LEAD * cosf(game.player_heading));
        intercept_events(c);
        break;
    default:
        break;
    }
}

void move_creature(Creature& c)
{
    // The kind is the row index, so it must stay 0 to 2, as spawn_creature draws it.
    const int8_t* pace = CREATURE_KIND_PACE[c.kind];
    if (c.turn == TURN_LEFT) {
        c.heading = c.heading - (float)(pace[PACE_TURN] * DEGREE);
        c.step += pace[PACE_TURN];
    } else if (c.turn == TURN_RIGHT) {
        c.heading = c.heading + (float)(pace[PACE_TURN] * DEGREE);
        c.step += pace[PACE_TURN];
    }
    if (c.move == MOVE_FORWARD) {
        c.x = c.x + (float)(sinf(c.heading) * PACE_UNIT) * pace[PACE_FORWARD];
        c.z = c.z + (float)(cosf(c.heading) * PACE_UNIT) * pace[PACE_FORWARD];
        c.step += pace[PACE_FORWARD];
    } else if (c.move == MOVE_BACK) {
        c.x = c.x - (float)(sinf(c.heading) * PACE_UNIT) * pace[PACE_BACK];
        c.z = c.z - (float)(cosf(c.heading) * PACE_UNIT) * pace[PACE_BACK];
        c.step += pace[PACE_BACK];
    }
    // The excess over one step length carries into the next walk frame.
    if (c.step > WALK_STEP_LENGTH) {
        c.step -= WALK_STEP_LENGTH;
        c.frame += 1;
        if (c.frame >= WALK_FRAME_COUNT) {
            c.frame = 0;
        }
    }
    // Clamping comes first so that the ground is looked up at the final position.
    c.x = clamp_to_island(c.x);
    c.z = clamp_to_island(c.z);
    c.y = terrain_height(c.x, c.z);
}
}  // namespace

void spawn_creature(Creature& c)
{
    c.mode = MODE_WANDER;
    c.x = (float)(crt::rand() % SPAWN_SPAN - SPAWN_SPAN / 2);
    c.z = (float)(crt::rand() % SPAWN_SPAN - SPAWN_SPAN / 2);
    // Only a placeholder: a slot that stays placed gets its ground height from move_creature in
    // the same update.
    c.y = 0;
    c.heading = (float)((crt::rand() % DEGREES_PER_TURN) * DEGREE);
    c.frame = 0;
    c.step = 0;
    c.turn = TURN_NONE;
    c.move = MOVE_STOP;
    c.kind = (int8_t)(crt::rand() % CREATURE_KIND_COUNT);
    // On the unclamped place: too near, and the slot tries again next frame.
    if (approx_distance(truncated_gap(game.player_x, c.x), truncated_gap(game.player_z, c.z)) < VIEW_RANGE) {
        c.mode = MODE_SPAWN;
    }
}

// With z reversed in the difference, the angle less a quarter turn points directly away from the
// target. Taking the heading off leaves under half a turn when the target lies to the left. From
// the origin at heading 0, target (10, 10) gives -45, then -135, which wraps to 225 degrees:
// right.
void steer_towards(Creature& c, float tx, float tz)
{
    const float dx = tx - c.x;
    const float dz = c.z - tz;
    float b = dx != 0 && dz != 0 ? atan2f(dz, dx) : 0;
    b = b - QUARTER_TURN;
    // The heading in whole degrees; the remainder keeps the dividend's sign.
    const int hd = (int)(float)(c.heading / DEGREE) % DEGREES_PER_TURN;
    float rel = (float)((float)((float)(b / DEGREE) - hd) * DEGREE);
    wrap_angle(rel);
    c.turn = rel < HALF_TURN ? TURN_LEFT : TURN_RIGHT;
}

bool creature_touches_player(const Creature& c)
{
    const float d = approx_distance(truncated_gap(game.player_x, c.x), truncated_gap(game.player_z, c.z));
    // A height gap of 2.9 still counts and 3.0 does not, so a jump, which rises about 6.3 from
    // level ground, can clear a creature.
    return d < CONTACT_DISTANCE && std::abs((int)(game.player_y - c.y)) < CONTACT_HEIGHT;
}

void update_creatures()
{
    for (Creature& c : game.creatures) {
        decide(c);
        // A slot whose placement failed is not moved, drawn or tested for contact this frame.
        if (c.mode == MODE_SPAWN) {
            continue;
        }
        move_creature(c);
        // Kind 2 on walk frame 3 gives 2 + 3 * 2 + 5 = 13, which is slot 14, the last in the
        // texture table.
        draw_sprite(c.x, c.y, c.z, 0, c.heading,
                    (int8_t)(FRAME_IMAGE_OFFSET[c.frame & (WALK_FRAME_COUNT - 1)] + IMAGES_PER_KIND * c.kind +
                             CREATURE_FIRST_IMAGE));
        if (creature_touches_player(c)) {
            // The loop goes on, so the remaining slots still make their draws and appear in this
            // frame.
            game.game_state = STATE_GAME_OVER;
        }
    }
}

// Creatures against a reference model of their random draws (a generator of the same recurrence, written here):
// spawn places and the spawn distance, the order of draws per mode, kind 1 never chasing; steering the shorter
// way against geometry, and worked by hand where its rounding and wrap decide; contact by truncated
// differences; the contact frame still drawing every slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/creatures.h"
#include "game/game_context.h"
#include "recording_device.h"
#include "win32/types.h"
#include "world/scene.h"

namespace {

// The recurrence the game relies on, written out independently.
struct ReferenceRandom {
    uint32_t state;
    int next()
    {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7fff);
    }
};

class Creatures : public ::testing::Test {
protected:
    RecordingDevice device;
    void SetUp() override
    {
        game = GameContext{};
        game.device = &device;
        game.game_state = STATE_PLAYING;
    }
    void TearDown() override { game = GameContext{}; }
};

// The modes, turns and moves the draws give, slot by slot, frame by frame, with the player standing at the
// origin: spawn (4 draws), wander (4, plus one inside each of the first two events when it happens), chase (4),
// intercept (3).
struct ReferenceSlot {
    int mode = MODE_SPAWN, kind = 0, move = 0;
};

void reference_frame(ReferenceRandom& r, ReferenceSlot (&slots)[CREATURE_COUNT])
{
    for (ReferenceSlot& s : slots) {
        switch (s.mode) {
        case MODE_SPAWN: {
            const int x = r.next() % 400 - 200, z = r.next() % 400 - 200;
            r.next();  // heading
            s.kind = r.next() % 3;
            s.move = 0;
            const int big = std::max(std::abs(x), std::abs(z)), small = std::min(std::abs(x), std::abs(z));
            s.mode = 2 * big + small >= 240 ? MODE_WANDER : MODE_SPAWN;  // max + min / 2 >= 120
            break;
        }
        case MODE_WANDER:
            if (r.next() % 80 == 1) r.next();  // the turn
            if (r.next() % 80 == 1) s.move = r.next() % 3;
            if (r.next() % 800 == 1 && s.kind != 1) s.mode = MODE_CHASE;
            if (r.next() % 900 == 1 && s.kind == 0) s.mode = MODE_INTERCEPT;
            break;
        case MODE_CHASE:
            if (r.next() % 200 == 1) s.move = MOVE_STOP;
            if (r.next() % 50 == 1) s.move = MOVE_FORWARD;
            if (r.next() % 800 == 1) s.mode = MODE_WANDER;
            if (r.next() % 700 == 1 && s.kind == 0) s.mode = MODE_INTERCEPT;
            break;
        case MODE_INTERCEPT:
            if (r.next() % 100 == 1) s.move = MOVE_STOP;
            if (r.next() % 40 == 1) s.move = MOVE_FORWARD;
            if (r.next() % 600 == 1) s.mode = MODE_CHASE;
            break;
        }
    }
}

TEST_F(Creatures, DrawsFollowTheReferenceOrderAndKindOneNeverChases)
{
    device.record_calls = false;
    const uint32_t seed = 1234567;
    crt::srand(seed);
    ReferenceRandom reference{seed};
    ReferenceSlot slots[CREATURE_COUNT];
    int chased = 0, intercepted = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        game.player_y = 1000;  // out of reach: only the draws matter here
        update_creatures();
        reference_frame(reference, slots);
        for (int i = 0; i < CREATURE_COUNT; ++i) {
            const Creature& c = game.creatures[i];
            ASSERT_EQ(c.mode, slots[i].mode) << "slot " << i << " frame " << frame;
            ASSERT_EQ(c.move, slots[i].move) << "slot " << i << " frame " << frame;
            if (c.mode == MODE_WANDER) {
                ASSERT_EQ(c.kind, slots[i].kind);
            }
            if (c.kind == 1) {
                ASSERT_TRUE(c.mode == MODE_WANDER || c.mode == MODE_SPAWN) << "kind 1 never chases";
            }
            chased += c.mode == MODE_CHASE;
            intercepted += c.mode == MODE_INTERCEPT;
            ASSERT_LE(std::fabs(c.x), 180.0f);
            ASSERT_LE(std::fabs(c.z), 180.0f);
        }
        ASSERT_EQ(crt::rand(), reference.next()) << "same number of draws in frame " << frame;
    }
    EXPECT_GT(chased, 0);
    EXPECT_GT(intercepted, 0);
}

TEST_F(Creatures, SpawnPlacesAndTheDistanceTest)
{
    const uint32_t seed = 99;
    ReferenceRandom r{seed};
    const int x = r.next() % 400 - 200, z = r.next() % 400 - 200;
    const float heading = (float)((r.next() % 360) * 0.01745277777777778);
    const int kind = r.next() % 3;

    struct Case {
        float player_x, player_z;
        int mode;
    };
    const Case cases[] = {
        {(float)(x + 120), (float)z, MODE_WANDER},        // estimate exactly 120: accepted
        {(float)(x - 119), (float)(z + 1), MODE_SPAWN},   // 119.5: tried again
        {(float)(x + 80), (float)(z - 80), MODE_WANDER},  // 120
        {(float)(x + 0.5f), (float)(z + 119.9f), MODE_SPAWN},  // truncated: 119
    };
    for (const Case& c : cases) {
        crt::srand(seed);
        game.player_x = c.player_x;
        game.player_z = c.player_z;
        Creature creature{};
        creature.turn = TURN_LEFT;
        creature.move = MOVE_BACK;
        creature.frame = 3;
        spawn_creature(creature);
        EXPECT_EQ(creature.mode, c.mode) << c.player_x << ", " << c.player_z;
        EXPECT_EQ(creature.x, (float)x);
        EXPECT_EQ(creature.z, (float)z);
        EXPECT_EQ(creature.y, 0.0f);
        EXPECT_EQ(creature.heading, heading);
        EXPECT_EQ(creature.kind, kind);
        EXPECT_EQ(creature.turn, TURN_NONE);
        EXPECT_EQ(creature.move, MOVE_STOP);
        EXPECT_EQ(creature.frame, 0);
    }
}

TEST_F(Creatures, SpawnedBeyondTheBorderStandsOnIt)
{
    device.record_calls = false;
    // Every slot spawns with four draws; the reference tells which land beyond 180 and are accepted.
    const uint32_t seed = 4242;
    crt::srand(seed);
    ReferenceRandom r{seed};
    update_creatures();
    int beyond = 0;
    for (const Creature& c : game.creatures) {
        const int x = r.next() % 400 - 200, z = r.next() % 400 - 200;
        r.next();
        r.next();
        if (c.mode == MODE_SPAWN) continue;
        EXPECT_EQ(c.x, (float)std::clamp(x, -180, 180));
        EXPECT_EQ(c.z, (float)std::clamp(z, -180, 180));
        beyond += std::abs(x) > 180 || std::abs(z) > 180;
    }
    EXPECT_GT(beyond, 0);
}

// The shorter way by geometry: the signed angle from the heading to the bearing of the target.
TEST_F(Creatures, SteeringTurnsTheShorterWay)
{
    struct Case {
        float x, z, heading, tx, tz;
    };
    const Case cases[] = {
        {0, 0, 0, 10, 1},        // target to the right (+x): heading grows
        {0, 0, 0, -10, 1},       // to the left
        {0, 0, 0, 3, -10},       // behind, a little right
        {0, 0, 0, -3, -10},      // behind, a little left
        {5, 5, 2.0f, -40, 30},
        {-50, 20, -7.5f, 60, -33},  // a heading far below zero
        {100, -100, 13.0f, 20, 30},
        {0, 0, 4.0f, 1, 9},
    };
    for (const Case& c : cases) {
        Creature creature{};
        creature.x = c.x;
        creature.z = c.z;
        creature.heading = c.heading;
        steer_towards(creature, c.tx, c.tz);
        const double bearing = std::atan2(c.tx - c.x, c.tz - c.z);  // heading h faces (sin h, cos h)
        double diff = std::remainder(bearing - c.heading, 2 * M_PI);
        EXPECT_EQ(creature.turn, diff > 0 ? TURN_RIGHT : TURN_LEFT)
            << c.x << "," << c.z << " heading " << c.heading << " to " << c.tx << "," << c.tz;
    }
    // On a shared axis (dx or dz exactly zero) it turns towards heading 1.57075, wherever the target is.
    Creature ahead{};
    steer_towards(ahead, 0, 10);
    EXPECT_EQ(ahead.turn, TURN_RIGHT);
    Creature facing_back{};
    facing_back.heading = 3.0f;
    steer_towards(facing_back, 0, -10);
    EXPECT_EQ(facing_back.turn, TURN_LEFT);
}

// Steering where its arithmetic decides the turn, worked by hand for a creature at the origin. Each result is a
// float; DEGREE is the double 3.1415 / 180; the heading is cut to whole degrees after it is rounded to a float,
// and the remainder keeps the dividend's sign; rel is wrapped into [0, 6.283) by steps of 6.283 and compared
// with the double 3.1415.
TEST_F(Creatures, SteeringWorkedByHandAtItsRoundingAndWrapEdges)
{
    struct Case {
        const char* what;
        float heading, tx, tz;
        int8_t turn;
    };
    const double degree = 0.01745277777777778;
    const Case cases[] = {
        // Heading 90 degrees as a float, 1.5707499980926514: / DEGREE = 89.99999989, the float 90, so hd = 90 (cut
        // from the double, 89). Target (100, 0.8726868): atan2(-0.8726868, 100) = -0.0087266463; b = that -
        // 1.57075 = -1.5794766, / DEGREE = -90.500015; rel = (-90.500015 - 90) x DEGREE = -3.1502266, wrapped
        // once: 3.1327734 < 3.1415, left (with hd = 89 it would be 3.1502266, right). The target lies half a
        // degree to the heading's left.
        {"heading rounded before it is cut", 1.57075f, 100, 0.8726868f, TURN_LEFT},
        // Heading -270 degrees as a float, -4.712250232696533: / DEGREE = -270.0000133, the float -270, hd =
        // -270. The target on the x axis makes dx 0, so b = 0 - 1.57075, / DEGREE = -90 exactly (as a float);
        // rel = 180 x DEGREE = 3.1415000000000006, the float 3.1414999961853027, below the double 3.1415: left
        // (compared as floats, 3.1415 against itself, it would be right).
        {"exactly half a turn, by the float", (float)(-270 * degree), 0, 10, TURN_LEFT},
        // Heading 300 degrees (5.235833168029785, hd 300), target (100, 17.6327): atan2(-17.6327, 100) =
        // -0.17453295, b = -1.7452829, -100.00029 degrees; rel = -400.00031 x DEGREE = -6.9811163, wrapped
        // twice: -0.6981163, then 5.5848837 >= 3.1415, right. (The target bears 80 degrees, 140 clockwise from
        // 300; wrapped once, rel would stay negative and turn left.)
        {"wrapped up twice", (float)(300 * degree), 100, 17.6327f, TURN_RIGHT},
        // Heading -300 degrees (hd -300), target (-100, -17.6327): atan2(17.6327, -100) = 2.9670596, b =
        // 1.3963096, 80.005005 degrees; rel = 380.005 x DEGREE = 6.632143, wrapped down once: 0.34914303 < 3.1415,
        // left. (The target bears 260 degrees, 160 anticlockwise from the heading's 60; unwrapped, right.)
        {"wrapped down", (float)(-300 * degree), -100, -17.6327f, TURN_LEFT},
    };
    for (const Case& c : cases) {
        Creature creature{};
        creature.heading = c.heading;
        steer_towards(creature, c.tx, c.tz);
        EXPECT_EQ(creature.turn, c.turn) << c.what;
    }
}

TEST_F(Creatures, ContactByTruncatedDifferences)
{
    struct Case {
        float dx, dy, dz;
        bool touches;
    };
    const Case cases[] = {
        {0, 0, 0, true},      {2.9f, 0, 0.9f, true},   {0.9f, 0, 2.9f, true},  {-2.9f, 0, -0.9f, true},
        {1.5f, 0, 1.9f, true}, {2.0f, 0, 2.0f, false}, {2.0f, 0, 1.0f, false}, {3.0f, 0, 0, false},
        {0, 2.9f, 0, true},   {0, 3.0f, 0, false},     {0, -3.0f, 0, false},   {0, -2.99f, 0, true},
    };
    for (const Case& c : cases) {
        game.player_x = 10;
        game.player_y = 4;
        game.player_z = -20;
        Creature creature{};
        creature.x = 10 + c.dx;
        creature.y = 4 + c.dy;
        creature.z = -20 + c.dz;
        EXPECT_EQ(creature_touches_player(creature), c.touches) << c.dx << ", " << c.dy << ", " << c.dz;
    }
}

TEST_F(Creatures, ContactEndsTheRunOnceAndEverySlotIsStillDrawn)
{
    crt::srand(7);
    for (int i = 0; i < CREATURE_COUNT; ++i) {
        Creature& c = game.creatures[i];
        c.mode = MODE_WANDER;
        c.kind = (int8_t)(i % 3);
        c.x = (float)(i % 8) * 5 - 20;  // all within sight of the eye at the origin
        c.z = (float)(i / 8) * 5 - 20;
    }
    game.creatures[3].x = game.creatures[40].x = 0.5f;  // two on the player
    game.creatures[3].z = game.creatures[40].z = 0.5f;
    update_creatures();
    EXPECT_EQ(game.game_state, STATE_GAME_OVER);
    EXPECT_EQ(device.count(Call::DrawPrimitiveUP), 2u * CREATURE_COUNT);
}

TEST_F(Creatures, ForwardPaceAndTurnPaceOfEachKind)
{
    crt::srand(5);
    struct Case {
        int kind;
        int8_t turn, move;
        float turned_degrees, moved;
        int step;
    };
    const Case cases[] = {
        {0, TURN_RIGHT, MOVE_FORWARD, 2, 0.4f, 6},  {1, TURN_LEFT, MOVE_BACK, -3, -0.2f, 5},
        {2, TURN_RIGHT, MOVE_FORWARD, 1, 0.6f, 7},  {2, TURN_NONE, MOVE_BACK, 0, -0.1f, 1},
    };
    for (const Case& c : cases) {
        for (Creature& other : game.creatures) {
            other = Creature{};
            other.mode = MODE_WANDER;
            other.x = 170;
            other.z = 170;
        }
        Creature& probe = game.creatures[0];
        probe.x = 0;
        probe.z = 100;
        probe.heading = 1.0f;
        probe.kind = (int8_t)c.kind;
        probe.turn = c.turn;
        probe.move = c.move;
        // Keep the probe's own events from acting: replay the draws and retry with another seed if one would.
        for (uint32_t seed = 1;; ++seed) {
            ReferenceRandom r{seed};
            const bool quiet = r.next() % 80 != 1 && r.next() % 80 != 1 && r.next() % 800 != 1 && r.next() % 900 != 1;
            if (quiet) {
                crt::srand(seed);
                break;
            }
        }
        update_creatures();
        const float heading = 1.0f + (float)(c.turned_degrees * 0.01745277777777778);
        EXPECT_NEAR(probe.heading, heading, 1e-6f);
        EXPECT_NEAR(probe.x, c.moved * sinf(heading), 1e-5f);
        EXPECT_NEAR(probe.z, 100 + c.moved * cosf(heading), 1e-5f);
        EXPECT_EQ(probe.step, c.step);
    }
}

// A chasing kind 0 creature walking forward, with its own move and mode events silent (a seed chosen by the
// reference draws), moves 0.4 a frame on a heading that swings 2 degrees a frame and reaches a standing player.
TEST_F(Creatures, AChaserWhoseEventsStaySilentReachesAStandingPlayer)
{
    device.record_calls = false;
    constexpr int FRAMES = 400;
    auto place = [] {
        for (int i = 0; i < CREATURE_COUNT; ++i) {
            Creature& c = game.creatures[i];
            c = Creature{};
            c.mode = MODE_CHASE;
            c.move = MOVE_FORWARD;
            c.kind = 1;  // the others: chase without intercepting, too far off to arrive in time
            c.x = i % 2 ? 179.0f : -179.0f;
            c.z = 179;
        }
        Creature& probe = game.creatures[0];
        probe.kind = 0;
        probe.x = 0;
        probe.z = 30;
        probe.heading = 0;  // facing away from the player at the origin
    };
    // Find a seed under which slot 0 keeps chasing forward for the whole test.
    uint32_t seed = 0;
    for (uint32_t candidate = 1; seed == 0; ++candidate) {
        ReferenceRandom r{candidate};
        ReferenceSlot slots[CREATURE_COUNT];
        for (ReferenceSlot& slot : slots) {
            slot.mode = MODE_CHASE;
            slot.move = MOVE_FORWARD;
            slot.kind = 1;
        }
        slots[0].kind = 0;
        bool silent = true;
        for (int f = 0; f < FRAMES && silent; ++f) {
            const uint32_t before = r.state;
            ReferenceRandom probe_draws{before};
            silent = probe_draws.next() % 200 != 1;
            probe_draws.next();
            silent = silent && probe_draws.next() % 800 != 1 && probe_draws.next() % 700 != 1;
            reference_frame(r, slots);
        }
        if (silent) seed = candidate;
    }
    place();
    crt::srand(seed);
    const Creature& probe = game.creatures[0];
    int frames = 0;
    while (game.game_state == STATE_PLAYING && frames < FRAMES) {
        const float x = probe.x, z = probe.z, heading = probe.heading;
        update_creatures();
        ++frames;
        ASSERT_EQ(probe.mode, MODE_CHASE);
        EXPECT_NEAR(std::fabs(probe.heading - heading), 2 * 0.01745277777777778, 1e-6) << frames;
        EXPECT_NEAR(std::hypot(probe.x - x, probe.z - z), 0.4, 1e-5) << frames;
    }
    ASSERT_EQ(game.game_state, STATE_GAME_OVER) << "not reached in " << FRAMES << " frames";
    EXPECT_TRUE(creature_touches_player(probe));
    // Turning round takes 90 frames at 2 degrees; then the way back is about 30 units at 0.4.
    EXPECT_GT(frames, 90);
    EXPECT_LT(frames, 250);
}

}  // namespace

// Frame counters and the frame wait. Reads the calendar clock (crt::time) and the millisecond clock
// (timeGetTime); writes the counters of the game record. The wait never sleeps: its spin count measures spare time.
#include "app/pacing.h"

#include "game/game_context.h"
#include "win32/types.h"

void count_frame()
{
    const int32_t now = (int32_t)crt::time(nullptr);
    game.frames_this_second += 1;
    if (now != game.last_second) {
        game.last_second = now;
        game.frames_per_second = game.frames_this_second;
        game.frames_this_second = 0;
        game.seconds_survived += 1;
    }
}

void pace_frame()
{
    game.idle_count = 0;
    for (;;) {
        const int32_t now = (int32_t)timeGetTime();
        // The due time wraps like the clock does.
        const int32_t due = (int32_t)((uint32_t)game.last_frame_time + (uint32_t)FRAME_INTERVAL_MS);
        if (now >= due || now < game.last_frame_time) {
            game.last_frame_time = now;
            return;
        }
        game.idle_spin += 1;
        if (game.idle_spin > IDLE_SPINS_PER_COUNT) {
            game.idle_spin = 0;
            game.idle_count += 1;
        }
    }
}

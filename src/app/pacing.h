// The end of every frame: count it against the calendar second (frames per second and the score), then hold
// it back by a busy wait until 30 ms of the millisecond clock have passed since the previous wait ended.
#pragma once

constexpr int FRAME_INTERVAL_MS = 30;
// idle_spin carries into idle_count when it passes this.
constexpr int IDLE_SPINS_PER_COUNT = 100;

// Counts the frame; a frame that sees a new calendar second closes the count and adds 1 to seconds_survived.
void count_frame();

// Returns once the clock is 30 ms past the previous wait's end, or has wrapped or stepped back.
void pace_frame();

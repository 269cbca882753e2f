// The frames that tell a replayed run's story, read from its trace: the title, the creature that will catch
// the player closing in where the camera sees it, the contact and the game-over box. Trace lines in, frame numbers out;
// picked from the trace so that they stay true when the game or its demo script changes.
#pragma once

#include <istream>
#include <string>

namespace qv::replay {

struct StoryFrames {
    int title = -1;    // the first frame that began and ended on the title
    // The playing frame, up to the contact, in which the creature that makes contact is nearest the player
    // while the camera sees its whole card (any imp if that one is never seen so; -1: none seen).
    int near = -1;
    int contact = -1;  // the frame in which a creature reached the player (-1: no contact)
    int box = -1;      // the frame that showed the game-over box
    float near_distance = 0;  // that creature's distance from the player in `near`
};

// Reads a trace (the lines of `quorvane-replay --trace`). False with a message when it holds no frame or a
// frame line cannot be read.
bool pick_story_frames(std::istream& trace, StoryFrames& story, std::string& error);

}  // namespace qv::replay

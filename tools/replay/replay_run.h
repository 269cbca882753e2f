// One replay: the options, the script and the game entry in; a headless run with its trace, captured pictures
// and draw log out. The game runs unchanged on the headless backend and cannot tell.
#pragma once

#include <functional>
#include <vector>

#include "replay/draw_log.h"
#include "replay/replay_options.h"
#include "replay/script.h"
#include "replay/trace.h"

namespace qv::replay {

// The replay tool's exit code besides the game's own (0) and a usage error: a file could not be read or
// written, or the script is malformed.
constexpr int EXIT_RUN_FAILED = 1;

// What a run needs from the game: its entry, a copy of its state for the trace, and (optionally) a texture's slot.
struct GameHooks {
    std::function<int()> entry;
    std::function<void(TraceFrame&)> snapshot;
    DrawLog::TextureIdFunction texture_id;
};

// Runs the game over the headless backend with these events; returns the exit code. Messages go to standard error.
int run_replay(const ReplayOptions& options, const std::vector<ScriptEvent>& events, const GameHooks& hooks);

}  // namespace qv::replay

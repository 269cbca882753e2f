// One replay: the command line, the script and the game entry in; a headless run with its trace, captured
// pictures and draw log out. The game runs unchanged on the headless backend and cannot tell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "replay/draw_log.h"
#include "replay/frame_set.h"
#include "replay/script.h"
#include "replay/trace.h"

namespace qv::replay {

// Exit codes of the replay tool besides the game's own (0).
constexpr int EXIT_RUN_FAILED = 1;  // a file could not be read or written, or the script is malformed
constexpr int EXIT_USAGE = 2;       // the command line is wrong

// Without --frames and without a close event in the script, a run ends before this frame.
constexpr uint64_t DEFAULT_FRAME_LIMIT = 100000;

struct ReplayOptions {
    std::string script_path;                // "-" = standard input
    std::optional<uint64_t> frames;         // --frames
    std::string trace_path;                 // empty = no trace; "-" = standard output
    FrameSet capture;                       // --capture
    std::string out_dir = ".";              // --out
    std::string assets_dir;                 // --assets; empty = the current folder
    int64_t epoch_seconds = 1000000000;     // --epoch
    uint32_t work_ms = 5;                   // --work-ms
    std::string draw_log_path;              // --draw-log
    int render_scale = 1;                   // --render-scale: captures at N x 640 by N x 480
    FrameSet draw;                          // --draw: frames drawn although not captured
    int threads = 0;                        // --threads; 0 = the device's default
    std::string journal_path;               // --journal: a recorded run instead of a script
};

enum class CommandLine { Run, Help, Version, Error };

// Reads the arguments (without the program name); on Error, `error` says what is wrong.
CommandLine parse_command_line(const std::vector<std::string>& args, ReplayOptions& options, std::string& error);
const char* usage_text();

// What a run needs from the game: its entry, a copy of its state for the trace, and (optionally) a texture's slot.
struct GameHooks {
    std::function<int()> entry;
    std::function<void(TraceFrame&)> snapshot;
    DrawLog::TextureIdFunction texture_id;
};

// Reads and parses the script; prints the error (with its line number) to standard error and returns false.
bool load_script(const std::string& path, std::vector<ScriptEvent>& events);

// Runs the game over the headless backend with these events; returns the exit code. Messages go to standard error.
int run_replay(const ReplayOptions& options, const std::vector<ScriptEvent>& events, const GameHooks& hooks);

}  // namespace qv::replay

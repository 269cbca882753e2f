// The replay tool's command line: the options of one run, read from the arguments, and the usage text that
// names them. Arguments in, options or the reason they are wrong out; nothing is opened or checked on disk here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replay/frame_set.h"

namespace qv::replay {

constexpr int EXIT_USAGE = 2;  // the command line is wrong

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

// The rendering threads the device can start. A threaded WebAssembly build takes them from the pool of workers it
// loads before main (a thread asked for beyond it would stop the program); one without threads has the calling
// thread alone.
#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr int MAX_REPLAY_THREADS = QV_WEB_THREAD_POOL;
#elif defined(__EMSCRIPTEN__)
constexpr int MAX_REPLAY_THREADS = 1;
#else
constexpr int MAX_REPLAY_THREADS = 256;
#endif

enum class CommandLine { Run, Help, Version, Error };

// Reads the arguments (without the program name); on Error, `error` says what is wrong.
CommandLine parse_command_line(const std::vector<std::string>& args, ReplayOptions& options, std::string& error);
const char* usage_text();

}  // namespace qv::replay

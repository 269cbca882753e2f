// The comparison tasks: each measures one of our hot paths beside its peer and appends rows to the results.
// In: the options of the run; out: ResultRows (a task that cannot run says why on stderr and adds none).
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace qv::bench {

struct Options {
    bool smoke = false;        // one run of each case at a tiny size: checks that everything still runs
    int size = 1024;           // side of the test pictures
    int runs = 15;             // timed runs of each case (the median is reported)
    int frame_runs = 15;
    std::string draw_log;      // quorvane-replay --draw-log output; frames are skipped without it
    std::string texture_dir;   // where the draw log's texture levels lie (default: the log's folder)
    int title_frame = -1;
    int playing_frame = -1;
    std::string assets;        // folder with the game's fifteen texture files (for startup-textures)
    std::string out = "build/bench/results.json";
    std::string pictures;      // folder for the two renderers' pictures of the playing frame (optional)
    std::string only;          // run only the tasks whose names start with this (for profiling one task)
    std::string replay;        // quorvane-replay, for replay-10000-drawn and replay-cpu-ratio-8
    std::string baseline;        // the accepted figures to hold this run against (none: no comparison)
    std::string write_baseline;  // where to write this run's figures as the new baseline (none: nowhere)

    // Whether the task is to run.
    bool wanted(const std::string& task) const { return task.compare(0, only.size(), only) == 0; }
    // Whether any task whose name starts with the prefix is to run.
    bool wanted_group(const std::string& prefix) const {
        return wanted(prefix) || only.compare(0, prefix.size(), prefix) == 0;
    }
};

void run_frame_tasks(const Options& options, std::vector<ResultRow>& rows);
void run_decode_tasks(const Options& options, std::vector<ResultRow>& rows);
void run_resample_tasks(const Options& options, std::vector<ResultRow>& rows);
void run_dxt_tasks(const Options& options, std::vector<ResultRow>& rows);
void run_startup_task(const Options& options, std::vector<ResultRow>& rows);
void run_frame_thread_tasks(const Options& options, std::vector<ResultRow>& rows);
// This machine's write bandwidth on each thread count the playing-frame rows have, and those rows over the
// floor it sets; reads the frame rows already in `rows`, so it runs after the frame tasks.
void run_floor_tasks(const Options& options, std::vector<ResultRow>& rows);
// The child run of the thread tasks: our device on `threads` threads at render scale `scale` beside llvmpipe at
// the same target size (or alone, PEER then 0); prints "title OURS PEER" and "playing OURS PEER" (seconds);
// exit code.
int run_frame_child(const Options& options, int threads, int scale, bool with_peer);

// Chooses a title frame and a playing frame with creatures near from a replay trace; false when it has none.
bool pick_frames(const std::string& trace, int& title_frame, int& playing_frame, std::string& error);

}  // namespace qv::bench

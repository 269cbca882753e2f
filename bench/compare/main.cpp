// qv_bench_compare: our frame, decoding, resampling, DXT and start-up paths against the peers a user would
// pick, each pair interleaved in this one process; prints one table and writes results.json.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baseline.h"
#include "tasks.h"

namespace {

// Turns the command line into one Options, runs the task groups in a fixed order over a shared
// list of rows, then prints and saves that list. Each group appends its own rows, while failures
// and skips are counted in the harness and read back for the closing line and the exit code. Two
// modes leave early: picking frames from a trace, and the child run of the thread tasks. A
// baseline is compared with or written only after the results file has been written.
constexpr int SMOKE_SIZE = 64;

void usage() {
    std::fprintf(stderr,
                 "usage: qv_bench_compare [--smoke] [--runs N] [--size N] [--draw-log FILE [--textures DIR]\n"
                 "                        --title-frame N --playing-frame N] [--assets DIR] [--out FILE]\n"
                 "                        [--pictures DIR] [--only TASK-PREFIX] [--replay QUORVANE-REPLAY]\n"
                 "                        [--baseline FILE] [--write-baseline FILE]\n"
                 "         --baseline: ends with the rows whose ratio moved the wrong way against FILE by more\n"
                 "                     than this run's spread; --write-baseline: this run's figures become FILE\n"
                 "       qv_bench_compare --pick-frames TRACE     prints a title frame and a playing frame\n");
}

}  // namespace

// Returns 0 when no task failed, 1 when a task, the frame picking or a write failed, and 2 for
// arguments it refuses. Skipped tasks leave the code at 0.
int main(int argc, char** argv) {
    using namespace qv::bench;
    Options options;
    // Remembers an explicit --runs, so that --smoke lowers the count only when none was given,
    // whichever comes first.
    bool runs_given = false;
    int child_threads = 0, child_scale = 1;
    bool child_peer = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches no branch below and so ends in the usage text and
        // exit code 2.
        const bool has_value = i + 1 < argc;
        if (arg == "--help") {
            usage();
            return 0;
        } else if (arg == "--smoke") {
            options.smoke = true;
        } else if (arg == "--pick-frames" && has_value) {
            // Answers at once, so options after the trace are not read. Stdout gets just the two
            // numbers; errors go to stderr.
            int title = -1, playing = -1;
            std::string error;
            if (!pick_frames(argv[++i], title, playing, error)) {
                std::fprintf(stderr, "qv_bench_compare: %s\n", error.c_str());
                return 1;
            }
            std::printf("%d %d\n", title, playing);
            return 0;
        } else if (arg == "--runs" && has_value) {
            // One number sets both counts. Text that is no number becomes 0 through atoi and is
            // refused by the range check further down.
            options.runs = options.frame_runs = std::atoi(argv[++i]);
            runs_given = true;
        } else if (arg == "--size" && has_value) {
            options.size = std::atoi(argv[++i]);
        } else if (arg == "--draw-log" && has_value) {
            options.draw_log = argv[++i];
        } else if (arg == "--textures" && has_value) {
            options.texture_dir = argv[++i];
        } else if (arg == "--title-frame" && has_value) {
            options.title_frame = std::atoi(argv[++i]);
        } else if (arg == "--playing-frame" && has_value) {
            options.playing_frame = std::atoi(argv[++i]);
        } else if (arg == "--assets" && has_value) {
            options.assets = argv[++i];
        } else if (arg == "--out" && has_value) {
            options.out = argv[++i];
        } else if (arg == "--only" && has_value) {
            options.only = argv[++i];
        } else if (arg == "--pictures" && has_value) {
            options.pictures = argv[++i];
        } else if (arg == "--replay" && has_value) {
            options.replay = argv[++i];
        } else if (arg == "--baseline" && has_value) {
            options.baseline = argv[++i];
        } else if (arg == "--write-baseline" && has_value) {
            options.write_baseline = argv[++i];
        } else if ((arg == "--frame-child" || arg == "--frame-child-alone") && i + 2 < argc) {
            // Internal: the thread tasks' child (THREADS RENDER-SCALE), with llvmpipe or without; runs after the
            // rest is read.
            child_peer = arg == "--frame-child";
            child_threads = std::atoi(argv[++i]);
            child_scale = std::atoi(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    // Applied after the whole line is read, so the smoke size wins over --size in either order.
    if (options.smoke) {
        options.size = SMOKE_SIZE;
        if (!runs_given) options.runs = options.frame_runs = 1;
        set_minimum_timed_seconds(0);
    }
    if (options.smoke && !options.write_baseline.empty()) {
        std::fprintf(stderr, "qv_bench_compare: a smoke run measures no spread; it cannot be a baseline\n");
        return 2;
    }
    // Both size tests are needed: 6 fails because 6 % 4 is 2, while -8 passes the remainder test
    // and is stopped by the lower bound. The DXT5 encoder needs sides that are multiples of 4.
    if (options.runs < 1 || options.size < 4 || options.size % 4 != 0) {
        std::fprintf(stderr, "qv_bench_compare: runs must be at least 1 and the size a multiple of 4\n");
        return 2;
    }
    // "logs/frames.jsonl" gives "logs"; a bare "frames.jsonl" gives ".".
    if (options.texture_dir.empty() && !options.draw_log.empty()) {
        const size_t slash = options.draw_log.find_last_of('/');
        options.texture_dir = slash == std::string::npos ? "." : options.draw_log.substr(0, slash);
    }

    // 0 threads means this is no child. A child returns here, before the table and the results
    // file, so it does not overwrite the file at options.out.
    if (child_threads > 0) {
        return run_frame_child(options, child_threads, child_scale, child_peer);
    }

    std::vector<ResultRow> rows;
    // The floor tasks read the frame rows already in the list, so they must stay after the frame
    // tasks.
    run_frame_tasks(options, rows);
    run_frame_thread_tasks(options, rows);
    run_floor_tasks(options, rows);
    run_decode_tasks(options, rows);
    run_resample_tasks(options, rows);
    run_dxt_tasks(options, rows);
    run_startup_task(options, rows);

    print_table(rows);
    if (!write_results_json(rows, options.out)) {
        std::fprintf(stderr, "qv_bench_compare: cannot write %s\n", options.out.c_str());
        return 1;
    }
    std::printf("results: %s\n", options.out.c_str());
    // "Passed" counts rows, not tasks. With no rows and no failures the line is left out, even if
    // tasks were skipped.
    if (!rows.empty() || failed_tasks() > 0)
        std::printf("compare: %zu passed, %d failed, %d skipped\n", rows.size(), failed_tasks(), skipped_tasks());
    // Last, so that the run ends with what moved.
    if (!options.baseline.empty()) {
        Baseline baseline;
        std::string error;
        if (read_baseline(options.baseline, baseline, error))
            report_against_baseline(rows, baseline, options.baseline, options.only.empty());
        else
            std::printf("\nbench: no baseline to compare with (%s); 'make bench-baseline' makes one\n", error.c_str());
    }
    if (!options.write_baseline.empty()) {
        std::string error;
        if (!write_baseline(rows, options.write_baseline, error)) {
            std::fprintf(stderr, "qv_bench_compare: %s\n", error.c_str());
            return 1;
        }
        std::printf("bench: %s now holds this run's figures\n", options.write_baseline.c_str());
    }
    return failed_tasks() == 0 ? 0 : 1;
}

// frame-title-mt, frame-playing-mt, frame-playing-scale3, frame-playing-threads-N and replay-10000-drawn: our
// device on N rendering threads beside llvmpipe on N (LP_NUM_THREADS), each pair interleaved in one process.
// llvmpipe reads its thread count once per process, so each count runs in a child of this program. Ours alone:
// frame-playing-speedup-8 (threads-1 over threads-8), frame-playing-scale4-4t (render scale 4 on 4 threads) and
// replay-cpu-ratio-8 (the drawn replay's processor time on 8 threads over that on 1).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "compare/our_device.h"
#include "d3d8/software_device.h"
#include "peers/gl_frame.h"
#include "tasks.h"

namespace qv::bench {
namespace {

namespace fs = std::filesystem;

constexpr int FRAME_WIDTH = 640;
constexpr int FRAME_HEIGHT = 480;
constexpr int RENDER_SCALE = 3;       // the device's render scale 3: 1920 x 1440 target pixels
constexpr int MT_THREADS = 8;
constexpr int CURVE_THREADS[] = {1, 2, 4, 8, 16};
// A 4K screen's render scale (2560 x 1920 target pixels) on a 4-core laptop's threads.
constexpr int LAPTOP_SCALE = 4;
constexpr int LAPTOP_THREADS = 4;
constexpr int REPLAY_FRAMES = 10000;
// The replay benchmark's run: started at once, walking and turning, restarted after each contact, so that
// the playing scene is drawn throughout.
constexpr const char* REPLAY_SCRIPT =
    "1 down RETURN\n3 up RETURN\n5 down UP\n"
    "100 down LEFT\n160 up LEFT\n400 down RIGHT\n430 up RIGHT\n"
    "2000 down RETURN\n2002 up RETURN\n4000 down RETURN\n4002 up RETURN\n"
    "6000 down RETURN\n6002 up RETURN\n8000 down RETURN\n8002 up RETURN\n";

// A shell word for a path or number of ours.
std::string quoted(const std::string& text) {
    // Single quotes stop the shell from expanding anything inside. A quote in the text closes the
    // word, adds an escaped quote and opens the word again, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string self_path() {
    std::error_code error;
    // The link names the running executable whatever argv[0] or the working directory is. On an
    // error the empty result makes run_child give up with ok still false.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// The times are in seconds and count only when ok is true, which needs both frames read and a
// clean exit of the child.
struct ChildTimes {
    bool ok = false;
    MedianPair title, playing;
};

// Runs this program as a child drawing both frames with `threads` threads at a render scale; without the peer,
// its figures are 0.
ChildTimes run_child(const Options& options, int threads, int scale, bool with_peer = true) {
    ChildTimes result;
    const std::string self = self_path();
    if (self.empty()) return result;
    std::string command = quoted(self) + (with_peer ? " --frame-child " : " --frame-child-alone ") +
                          std::to_string(threads) + " " + std::to_string(scale) +
                          " --runs " + std::to_string(options.frame_runs) +
                          " --draw-log " + quoted(options.draw_log) + " --textures " + quoted(options.texture_dir) +
                          " --title-frame " + std::to_string(options.title_frame) + " --playing-frame " +
                          std::to_string(options.playing_frame);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char line[256];
    int found = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char task[64];
        double ours = 0, peer = 0, ratio_noise = 0, ours_noise = 0;
        const int fields = std::sscanf(line, "%63s %lf %lf %lf %lf", task, &ours, &peer, &ratio_noise, &ours_noise);
        if (fields < 3) continue;
        MedianPair times;
        times.ours = ours;
        times.peer = peer;
        times.runs = options.frame_runs;
        // The child's own spreads, where it could measure them (negative: it could not).
        if (fields == 5 && ratio_noise >= 0) times.ratio_noise = ratio_noise;
        if (fields == 5 && ours_noise >= 0) times.ours_noise = ours_noise;
        const std::string name = task;
        if (name == "title") result.title = times, ++found;
        if (name == "playing") result.playing = times, ++found;
    }
    const int status = pclose(pipe);
    result.ok = found == 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string peer_name(int threads) {
    return "llvmpipe (" + std::to_string(threads) + (threads == 1 ? " thread)" : " threads)");
}

// User plus system processor time of this process's waited-for children so far, in seconds.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct ReplayRun {
    bool ok = false;
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds of the replay process
};

// The drawn replay on `threads` rendering threads, as a child process.
ReplayRun run_replay(const Options& options, const fs::path& script, int threads) {
    const int frames = options.smoke ? 50 : REPLAY_FRAMES;
    std::string command = quoted(options.replay) + " --frames " + std::to_string(frames) + " --draw 0-" +
                          std::to_string(frames) + " --threads " + std::to_string(threads) +
                          (options.assets.empty() ? std::string() : " --assets " + quoted(options.assets)) + " " +
                          quoted(script.string()) + " >/dev/null";
    ReplayRun run;
    const double cpu_before = children_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = children_cpu_seconds() - cpu_before;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void replay_tasks(const Options& options, std::vector<ResultRow>& rows) {
    const std::string wall_task = "replay-10000-drawn", ratio_task = "replay-cpu-ratio-8";
    if (!options.wanted(wall_task) && !options.wanted(ratio_task)) return;
    if (options.replay.empty() || !fs::exists(options.replay)) {
        report_skip("replay-*", "no quorvane-replay given (--replay)");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("qv-bench-replay-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "run.qvs") << REPLAY_SCRIPT;
    const ReplayRun threaded = run_replay(options, dir / "run.qvs", MT_THREADS);
    // The same frames on one thread give the work the threads share: what they spend beyond it is the cost of
    // sharing it (moving tiles between caches, waking and waiting).
    ReplayRun alone;
    if (threaded.ok && options.wanted(ratio_task)) alone = run_replay(options, dir / "run.qvs", 1);
    fs::remove_all(dir);
    if (!threaded.ok) {
        report_failure("replay-*", "quorvane-replay failed");
        return;
    }
    if (options.wanted(wall_task)) {
        ResultRow row;
        row.task = wall_task;
        row.ours = threaded.wall;
        row.unit = "s";
        rows.push_back(row);
    }
    if (!options.wanted(ratio_task)) return;
    if (!alone.ok || alone.cpu <= 0) {
        report_failure(ratio_task, "the replay on one thread failed");
        return;
    }
    ResultRow row;
    row.task = ratio_task;
    row.ours = threaded.cpu / alone.cpu;
    row.unit = "x cpu";
    rows.push_back(row);
    std::printf("replay: %d frames drawn, %.2f s of processor time on %d threads (%.2f s wall), %.2f s on 1 "
                "(%.2f s wall)\n", options.smoke ? 50 : REPLAY_FRAMES, threaded.cpu, MT_THREADS, threaded.wall,
                alone.cpu, alone.wall);
}

}  // namespace

int run_frame_child(const Options& options, int threads, int scale, bool with_peer) {
    const std::string count = std::to_string(threads);
    setenv("LP_NUM_THREADS", count.c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    d3d8::set_render_threads(threads);
    // Ours as the game runs it at that scale: a 640 x 480 back buffer drawn into the larger target; llvmpipe
    // draws the same calls into a target of that size.
    d3d8::set_render_scale(scale);
    DrawLog log;
    std::string error;
    if (!read_draw_log(options.draw_log, options.texture_dir, log, error)) {
        std::fprintf(stderr, "frame child: %s\n", error.c_str());
        return 1;
    }
    OurDevice ours(FRAME_WIDTH, FRAME_HEIGHT);
    d3d8::set_render_scale(1);
    std::unique_ptr<peers::GlFrameRenderer> peer;
    if (with_peer) peer = std::make_unique<peers::GlFrameRenderer>(FRAME_WIDTH * scale, FRAME_HEIGHT * scale);
    if (!ours.ok() || d3d8::device_render_scale(ours.device()) != scale || !ours.upload_textures(log) ||
        (peer != nullptr && !peer->ok())) {
        std::fprintf(stderr, "frame child: no device or no OSMesa context\n");
        return 1;
    }
    if (peer != nullptr) peer->upload_textures(log);
    const struct {
        const char* name;
        int frame;
    } cases[] = {{"title", options.title_frame}, {"playing", options.playing_frame}};
    for (const auto& c : cases) {
        const auto found = log.frames.find(c.frame);
        if (found == log.frames.end()) return 1;
        MedianPair times;
        std::optional<double> ratio_noise, ours_noise;
        if (peer != nullptr) {
            times = time_interleaved(options.frame_runs, [&] { ours.draw(found->second); },
                                     [&] { peer->draw(found->second); });
            ratio_noise = ratio_spread(times, false);
            ours_noise = interquartile_range(times.ours_runs);
        } else {
            double spread = NAN;
            times.ours = time_alone(options.frame_runs, [&] { ours.draw(found->second); }, &spread);
            if (std::isfinite(spread)) ours_noise = spread;
        }
        // Medians, then the spreads of ours / peer and of ours over the runs (-1 when too few to tell or, alone,
        // for the ratio).
        std::printf("%s %.9f %.9f %.9f %.9f\n", c.name, times.ours, times.peer, ratio_noise.value_or(-1),
                    ours_noise.value_or(-1));
    }
    return 0;
}

void run_frame_thread_tasks(const Options& options, std::vector<ResultRow>& rows) {
    replay_tasks(options, rows);
    if (!options.wanted_group("frame-")) return;
    if (options.draw_log.empty()) {
        report_skip("frame-*-mt", "no draw log given (--draw-log)");
        return;
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int n = std::max(1, std::min(MT_THREADS, cores));
    if (options.wanted("frame-title-mt") || options.wanted("frame-playing-mt")) {
        const ChildTimes mt = run_child(options, n, 1);
        if (!mt.ok) {
            report_failure("frame-*-mt", "the child run with " + std::to_string(n) + " threads failed");
        } else {
            if (options.wanted("frame-title-mt")) rows.push_back(time_row("frame-title-mt", mt.title, peer_name(n)));
            if (options.wanted("frame-playing-mt"))
                rows.push_back(time_row("frame-playing-mt", mt.playing, peer_name(n)));
        }
    }
    if (options.wanted("frame-playing-scale3")) {
        const ChildTimes big = run_child(options, n, RENDER_SCALE);
        if (!big.ok)
            report_failure("frame-playing-scale3", "the child run at 1920 x 1440 failed");
        else
            rows.push_back(time_row("frame-playing-scale3", big.playing, peer_name(n) + " 1920x1440"));
    }
    if (options.wanted("frame-playing-scale4-4t")) {
        const ChildTimes laptop = run_child(options, LAPTOP_THREADS, LAPTOP_SCALE, false);
        if (!laptop.ok) {
            report_failure("frame-playing-scale4-4t", "the child run at 2560 x 1920 failed");
        } else {
            ResultRow row = time_row("frame-playing-scale4-4t", laptop.playing, "");
            row.peer.reset();
            row.ratio.reset();
            row.noise = row.ours_noise;  // judged by ours alone
            rows.push_back(row);
        }
    }
    // The scaling curve: the playing frame at each thread count, both renderers given the same count.
    const bool curve = options.wanted("frame-playing-threads") || options.wanted("frame-playing-speedup-8");
    if (curve && !options.smoke) {
        MedianPair one, eight;
        for (const int threads : CURVE_THREADS) {
            const ChildTimes point = run_child(options, threads, 1);
            const std::string task = "frame-playing-threads-" + std::to_string(threads);
            if (!point.ok) {
                report_failure(task, "the child run failed");
                continue;
            }
            if (options.wanted(task)) rows.push_back(time_row(task, point.playing, peer_name(threads)));
            if (threads == 1) one = point.playing;
            if (threads == MT_THREADS) eight = point.playing;
        }
        // How many times faster 8 threads draw the frame than one (ours alone; higher is better).
        if (options.wanted("frame-playing-speedup-8") && one.ours > 0 && eight.ours > 0) {
            ResultRow row;
            row.task = "frame-playing-speedup-8";
            row.ours = one.ours / eight.ours;
            row.unit = "x";
            row.runs = options.frame_runs;
            // The two times' relative spreads add, to first order.
            if (one.ours_noise && eight.ours_noise)
                row.noise = row.ours_noise = row.ours * (*one.ours_noise / one.ours + *eight.ours_noise / eight.ours);
            row.higher_is_better = true;
            rows.push_back(row);
        }
    }
}

}  // namespace qv::bench

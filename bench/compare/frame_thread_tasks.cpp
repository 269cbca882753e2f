// frame-title-mt, frame-playing-mt, frame-playing-scale3, frame-playing-threads-N and replay-10000-drawn: our
// device on N rendering threads beside llvmpipe on N (LP_NUM_THREADS), each pair interleaved in one process.
// llvmpipe reads its thread count once per process, so each count runs in a child of this program.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string self_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

struct ChildTimes {
    bool ok = false;
    MedianPair title, playing;
};

// Runs this program as a child drawing both frames with `threads` threads at a render scale.
ChildTimes run_child(const Options& options, int threads, int scale) {
    ChildTimes result;
    const std::string self = self_path();
    if (self.empty()) return result;
    std::string command = quoted(self) + " --frame-child " + std::to_string(threads) + " " + std::to_string(scale) +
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

void replay_task(const Options& options, std::vector<ResultRow>& rows) {
    const std::string task = "replay-10000-drawn";
    if (!options.wanted(task)) return;
    if (options.replay.empty() || !fs::exists(options.replay)) {
        report_skip(task, "no quorvane-replay given (--replay)");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("qv-bench-replay-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "run.qvs") << REPLAY_SCRIPT;
    const int frames = options.smoke ? 50 : REPLAY_FRAMES;
    std::string command = quoted(options.replay) + " --frames " + std::to_string(frames) + " --draw 0-" +
                          std::to_string(frames) + " --threads " + std::to_string(MT_THREADS) +
                          (options.assets.empty() ? std::string() : " --assets " + quoted(options.assets)) + " " +
                          quoted((dir / "run.qvs").string()) + " >/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(dir);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report_failure(task, "quorvane-replay failed");
        return;
    }
    ResultRow row;
    row.task = task;
    row.ours = seconds;
    row.unit = "s";
    rows.push_back(row);
}

}  // namespace

int run_frame_child(const Options& options, int threads, int scale) {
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
    peers::GlFrameRenderer peer(FRAME_WIDTH * scale, FRAME_HEIGHT * scale);
    if (!ours.ok() || d3d8::device_render_scale(ours.device()) != scale || !ours.upload_textures(log) ||
        !peer.ok()) {
        std::fprintf(stderr, "frame child: no device or no OSMesa context\n");
        return 1;
    }
    peer.upload_textures(log);
    const struct {
        const char* name;
        int frame;
    } cases[] = {{"title", options.title_frame}, {"playing", options.playing_frame}};
    for (const auto& c : cases) {
        const auto found = log.frames.find(c.frame);
        if (found == log.frames.end()) return 1;
        const MedianPair times = time_interleaved(options.frame_runs, [&] { ours.draw(found->second); },
                                                  [&] { peer.draw(found->second); });
        // Medians, then the spreads of ours / peer and of ours over the runs (-1 when too few to tell).
        const std::optional<double> ratio_noise = ratio_spread(times, false);
        const std::optional<double> ours_noise = interquartile_range(times.ours_runs);
        std::printf("%s %.9f %.9f %.9f %.9f\n", c.name, times.ours, times.peer, ratio_noise.value_or(-1),
                    ours_noise.value_or(-1));
    }
    return 0;
}

void run_frame_thread_tasks(const Options& options, std::vector<ResultRow>& rows) {
    replay_task(options, rows);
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
    // The scaling curve: the playing frame at each thread count, both renderers given the same count.
    if (options.wanted("frame-playing-threads") && !options.smoke) {
        for (const int threads : CURVE_THREADS) {
            const ChildTimes point = run_child(options, threads, 1);
            const std::string task = "frame-playing-threads-" + std::to_string(threads);
            if (!point.ok)
                report_failure(task, "the child run failed");
            else
                rows.push_back(time_row(task, point.playing, peer_name(threads)));
        }
    }
}

}  // namespace qv::bench

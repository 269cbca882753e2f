// frame-title, frame-playing, frame-playing-psnr: the game's own logged frames drawn by our software device and
// by llvmpipe on one thread, interleaved, then the two pictures of the playing frame compared.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <png.h>

#include "compare/our_device.h"
#include "d3d8/software_device.h"
#include "peers/gl_frame.h"
#include "tasks.h"

namespace qv::bench {
namespace {

constexpr int FRAME_WIDTH = 640;   // the game's client area
constexpr int FRAME_HEIGHT = 480;
constexpr const char* PEER_NAME = "llvmpipe (1 thread)";
// Two independent renderers of the same frame agree at least this well unless one of them is wrong somewhere.
constexpr double EXPECTED_PSNR = 35.0;

void save_bgra(const std::string& path, const std::vector<uint8_t>& bgrx) {
    std::vector<uint8_t> opaque(bgrx);
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = FRAME_WIDTH;
    image.height = FRAME_HEIGHT;
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr))
        std::fprintf(stderr, "frames: cannot write %s\n", path.c_str());
}

// The picture the replay saved of that frame as the game presented it, if it saved one (B, G, R, A rows).
std::vector<uint8_t> replayed_capture(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, (dir + name).c_str())) return pixels;
    image.format = PNG_FORMAT_BGRA;
    if (image.width == FRAME_WIDTH && image.height == FRAME_HEIGHT) {
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    }
    png_image_free(&image);
    return pixels;
}

int differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int count = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count;
}

}  // namespace

void run_frame_tasks(const Options& options, std::vector<ResultRow>& rows) {
    if (!options.wanted_group("frame-")) return;
    if (options.draw_log.empty()) {
        report_skip("frame-*", "no draw log given (--draw-log)");
        return;
    }
    // llvmpipe reads these when its first context is made: rasterise on the calling thread alone.
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // And ours on the calling thread alone, with no worker.
    d3d8::set_render_threads(1);

    DrawLog log;
    std::string error;
    if (!read_draw_log(options.draw_log, options.texture_dir, log, error)) {
        report_failure("frame-*", error);
        return;
    }
    OurDevice ours(FRAME_WIDTH, FRAME_HEIGHT);
    peers::GlFrameRenderer peer(FRAME_WIDTH, FRAME_HEIGHT);
    if (!ours.ok() || !ours.upload_textures(log)) {
        report_failure("frame-*", "our device could not be made or given the logged textures");
        return;
    }
    if (!peer.ok()) {
        report_failure("frame-*", "no OSMesa context");
        return;
    }
    if (peer.renderer_name().find("llvmpipe") == std::string::npos)
        std::fprintf(stderr, "frames: OSMesa renders with \"%s\", not llvmpipe\n", peer.renderer_name().c_str());
    peer.upload_textures(log);

    const struct {
        const char* task;
        int frame;
    } cases[] = {{"frame-title", options.title_frame}, {"frame-playing", options.playing_frame}};
    for (const auto& c : cases) {
        if (!options.wanted(c.task)) continue;
        const auto found = log.frames.find(c.frame);
        if (found == log.frames.end()) {
            report_failure(c.task, "frame " + std::to_string(c.frame) + " is not in the draw log");
            continue;
        }
        const LoggedFrame& frame = found->second;
        const MedianPair times =
            time_interleaved(options.frame_runs, [&] { ours.draw(frame); }, [&] { peer.draw(frame); });
        rows.push_back(time_row(c.task, times, PEER_NAME));
    }

    const auto playing = log.frames.find(options.playing_frame);
    if (playing == log.frames.end() || !options.wanted("frame-playing-psnr")) return;
    const std::vector<uint8_t> our_picture = ours.picture(playing->second);
    peer.draw(playing->second);
    const std::vector<uint8_t> peer_picture = peer.picture();
    ResultRow psnr;
    psnr.task = "frame-playing-psnr";
    psnr.ours = psnr_rgb(our_picture, peer_picture);
    psnr.peer_name = PEER_NAME;
    psnr.unit = "dB";
    psnr.higher_is_better = true;
    psnr.noise = psnr.ours_noise = 0.0;  // both renderers draw the logged calls deterministically
    psnr.runs = 1;
    rows.push_back(psnr);
    // The logged calls replayed on our device should give exactly the picture the game presented.
    const std::vector<uint8_t> presented = replayed_capture(options.texture_dir, options.playing_frame);
    if (!presented.empty() && differing_pixels(presented, our_picture) > 0)
        std::fprintf(stderr, "frame-playing: the replayed log differs from the game's own picture in %d pixels\n",
                     differing_pixels(presented, our_picture));
    if (psnr.ours < EXPECTED_PSNR)
        std::fprintf(stderr, "frame-playing-psnr: %.1f dB, below the %.0f dB two renderers of one frame should reach;"
                             " compare the pictures (--pictures)\n", psnr.ours, EXPECTED_PSNR);
    if (!options.pictures.empty()) {
        save_bgra(options.pictures + "/frame-playing-ours.png", our_picture);
        save_bgra(options.pictures + "/frame-playing-llvmpipe.png", peer_picture);
    }
}

bool pick_frames(const std::string& trace, int& title_frame, int& playing_frame, std::string& error) {
    constexpr int STATE_TITLE_WAIT = 0, STATE_TITLE = 1, STATE_PLAYING = 2;
    std::vector<TraceFrame> frames;
    if (!read_trace(trace, frames, error)) return false;
    auto titled = [&](size_t i) { return frames[i].state == STATE_TITLE_WAIT || frames[i].state == STATE_TITLE; };
    title_frame = playing_frame = -1;
    double best_area = -1;
    for (size_t i = 1; i < frames.size(); ++i) {
        // A frame's state is the one it left: a frame started in a state when the one before left it there.
        if (titled(i - 1) && titled(i) && title_frame < 0 && i + 1 < frames.size() &&
            frames[i + 1].state == STATE_PLAYING)
            title_frame = frames[i].number;
        // The playing frame in which the creatures the camera sees cover the most of the screen.
        if (frames[i - 1].state == STATE_PLAYING && frames[i].state == STATE_PLAYING &&
            frames[i].creature_area > best_area) {
            best_area = frames[i].creature_area;
            playing_frame = frames[i].number;
        }
    }
    if (title_frame < 0) {  // no run started: any frame that began and ended on the title
        for (size_t i = 1; i < frames.size() && title_frame < 0; ++i)
            if (titled(i - 1) && titled(i)) title_frame = frames[i].number;
    }
    if (title_frame < 0 || playing_frame < 0) {
        error = trace + ": no title frame or no playing frame";
        return false;
    }
    return true;
}

}  // namespace qv::bench

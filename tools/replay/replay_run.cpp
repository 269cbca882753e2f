// The replay run: queues the script's events on a headless backend (or plays a journal over it), runs the game
// with the run's outputs watching the device, and puts every process-wide hook and setting back when it ends.
#include "replay/replay_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "backends/headless/headless_backend.h"
#include "d3d8/software_device.h"
#include "journal/hashes.h"
#include "journal/player.h"
#include "replay/run_outputs.h"
#include "win32/types.h"

namespace qv::replay {

namespace {

namespace fs = std::filesystem;

constexpr const char* STANDARD_STREAM = "-";

// The script treats the left mouse button as one more key, but the backend has separate button
// events, so VK_LBUTTON is split off here. The position is filled in only for mouse moves.
platform::Event to_backend_event(const ScriptEvent& e)
{
    platform::Event event;
    switch (e.action) {
    case ScriptAction::KeyDown:
        event.kind = e.virtual_key == VK_LBUTTON ? platform::EventKind::ButtonDown : platform::EventKind::KeyDown;
        event.virtual_key = e.virtual_key;
        break;
    case ScriptAction::KeyUp:
        event.kind = e.virtual_key == VK_LBUTTON ? platform::EventKind::ButtonUp : platform::EventKind::KeyUp;
        event.virtual_key = e.virtual_key;
        break;
    case ScriptAction::MouseMove:
        event.kind = platform::EventKind::MouseMove;
        event.x = e.x;
        event.y = e.y;
        break;
    case ScriptAction::Close:
        event.kind = platform::EventKind::Close;
        break;
    }
    return event;
}

// Standard output is left open because the trace and the draw log may both name it and other code
// still prints to it. A failed fopen needs no test, as unique_ptr does not call its deleter on
// null.
struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != stdout) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opening a named file empties it at once, even if the run fails later. Binary mode keeps line
// ends the same on every platform.
File open_output(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        return File(stdout);
    }
    return File(std::fopen(path.c_str(), "wb"));
}

// The seed hook is a bare function that receives only the seed, so it finds the current run
// through this pointer. RunScope sets and clears it, which allows one run at a time.
RunOutputs* active_outputs = nullptr;

void srand_hook(unsigned int seed)
{
    if (active_outputs) {
        active_outputs->on_srand(seed);
    }
}

// The process-wide hooks and device settings of one run: installed together, and put back to their defaults
// together however the run ends.
class RunScope {
public:
    RunScope(RunOutputs& outputs, const ReplayOptions& options, platform::Backend& backend)
    {
        active_outputs = &outputs;
        crt::set_srand_hook(srand_hook);
        d3d8::set_device_observer(&outputs);
        // Asks about frame 0 only, because the setting must be right before the first frame draws;
        // nothing in this constructor decides it for later frames.
        d3d8::set_draw_rasterization(options.capture.contains(0) || options.draw.contains(0));
        d3d8::set_render_scale(options.render_scale);
#if defined(__EMSCRIPTEN__)
        // The device's default (the cores less one) may be more than this build can start.
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        // With 8 cores and a limit of 4, the 7 wanted threads become 4. If the core count is
        // unknown, hardware_concurrency gives 0 and the resulting -1 is raised to 1.
        d3d8::set_render_threads(options.threads > 0 ? options.threads
                                                     : std::clamp(cores - 1, 1, MAX_REPLAY_THREADS));
#else
        d3d8::set_render_threads(options.threads);
#endif
        platform::set_backend(&backend);
    }
    // Writes fixed defaults rather than the values found at the start, so a scope opened inside
    // another would strip the outer one's settings. The seed hook is removed before the pointer it
    // reads is cleared.
    ~RunScope()
    {
        platform::set_backend(nullptr);
        d3d8::set_render_scale(1);
        d3d8::set_draw_rasterization(true);
        d3d8::set_render_threads(0);
        d3d8::set_device_observer(nullptr);
        crt::set_srand_hook(nullptr);
        active_outputs = nullptr;
    }
    // A copy's destructor would remove the hooks while the first scope still needed them.
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// The working folder of the game while it runs, when --assets names one: entered before the run and left
// however it ends.
class AssetsFolder {
public:
    AssetsFolder() = default;
    ~AssetsFolder() { leave(); }
    AssetsFolder(const AssetsFolder&) = delete;
    AssetsFolder& operator=(const AssetsFolder&) = delete;

    // Enters `path` (an empty one stays where it is); false with `ec` when it cannot be entered.
    bool enter(const std::string& path, std::error_code& ec)
    {
        if (path.empty()) {
            return true;
        }
        const fs::path start = fs::current_path(ec);
        fs::current_path(path, ec);
        if (ec) {
            return false;
        }
        // Recorded only once the move has worked, so a failed enter leaves nothing for leave() to
        // undo.
        start_ = start;
        entered_ = true;
        return true;
    }
    // May be called repeatedly: the flag makes later calls do nothing. run_replay calls it once
    // the game returns, and the destructor covers early returns and exceptions. An error is
    // dropped because a destructor has no way to report it.
    void leave()
    {
        if (entered_) {
            std::error_code ignored;
            fs::current_path(start_, ignored);
            entered_ = false;
        }
    }

private:
    fs::path start_;
    bool entered_ = false;
};

}  // namespace

// Output paths and the journal are dealt with before the assets folder is entered, because
// relative names must resolve against the folder the tool was started in. The result is the game's
// own exit code unless the run or one of its outputs failed, which gives EXIT_RUN_FAILED.
int run_replay(const ReplayOptions& options, const std::vector<ScriptEvent>& script, const GameHooks& hooks)
{
    std::error_code ec;
    const bool writes_pictures = !options.capture.empty() || !options.draw_log_path.empty();
    if (!options.draw_log_path.empty() && options.capture.empty()) {
        std::cerr << "quorvane-replay: note: --draw-log logs only captured frames, and --capture names none\n";
    }
    // Made absolute now because the working folder may change before the path is used: "--out
    // shots" started in /work stays /work/shots even with "--assets /game".
    fs::path out_dir = fs::absolute(options.out_dir, ec);
    if (!ec && writes_pictures) {
        fs::create_directories(out_dir, ec);
    }
    if (ec) {
        std::cerr << "quorvane-replay: cannot make the folder " << options.out_dir << ": " << ec.message() << "\n";
        return EXIT_RUN_FAILED;
    }
    // A journal replaces the script: read (and checked) before the run moves into the assets folder.
    platform::Journal journal;
    if (!options.journal_path.empty()) {
        std::string reason;
        if (!platform::load_journal(options.journal_path, journal, reason)) {
            std::cerr << "quorvane-replay: " << reason << "\n";
            return EXIT_RUN_FAILED;
        }
        // A cut-off journal is still played; the user only gets a note.
        if (!journal.truncation.empty()) {
            std::cerr << "quorvane-replay: note: " << journal.truncation << "\n";
        }
    }
    File trace;
    if (!options.trace_path.empty()) {
        trace = open_output(options.trace_path);
        if (!trace) {
            std::cerr << "quorvane-replay: cannot write the trace " << options.trace_path << "\n";
            return EXIT_RUN_FAILED;
        }
    }
    // Declared before the draw log that writes through its raw pointer, so that it is destroyed,
    // and the file closed, after the log.
    File draw_log_file;
    std::unique_ptr<DrawLog> draw_log;
    if (!options.draw_log_path.empty()) {
        draw_log_file = open_output(options.draw_log_path);
        if (!draw_log_file) {
            std::cerr << "quorvane-replay: cannot write the draw log " << options.draw_log_path << "\n";
            return EXIT_RUN_FAILED;
        }
        draw_log = std::make_unique<DrawLog>(draw_log_file.get(), out_dir.string(), hooks.texture_id);
    }
    AssetsFolder assets;
    if (!assets.enter(options.assets_dir, ec)) {
        std::cerr << "quorvane-replay: cannot enter the assets folder " << options.assets_dir << ": " << ec.message()
                  << "\n";
        return EXIT_RUN_FAILED;
    }

    platform::HeadlessBackend::Options backend_options;
    backend_options.epoch_seconds = options.epoch_seconds;
    backend_options.work_ms = options.work_ms;
    platform::HeadlessBackend backend(backend_options);
    std::unique_ptr<platform::JournalPlayer> player;
    if (!options.journal_path.empty()) {
        // Differing textures do not stop the run; each one is only reported.
        for (const std::string& line : platform::journal_texture_differences(journal.header, "")) {
            std::cerr << "quorvane-replay: note: " << line << "; the run may not replay as recorded\n";
        }
        platform::JournalPlayer::Options play;
        // Here "--frames 0" and no --frames at all look the same to the player, unlike in a script
        // run.
        play.frame_limit = options.frames.value_or(0);
        // The player keeps working over the headless backend, which is declared earlier and so is
        // destroyed later.
        player = std::make_unique<platform::JournalPlayer>(journal, backend, play);
    }

    // Scripts come in frame order (parse_script refuses any other); a caller's own list is put in that order,
    // each frame's events keeping theirs.
    std::vector<ScriptEvent> events = script;
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    bool script_closes = false;
    for (const ScriptEvent& e : events) {
        backend.queue_event(e.frame, to_backend_event(e));
        script_closes = script_closes || e.action == ScriptAction::Close;
    }
    // Queues the event that ends a script run: "--frames 10" puts it at frame 10, and a script
    // with no close event gets it at frame 100000. A script that closes by itself, without
    // --frames, needs none. In a journal run the player's frame_limit takes this role.
    if (!player && (options.frames || !script_closes)) {
        backend.queue_event(options.frames.value_or(DEFAULT_FRAME_LIMIT), platform::Event{});
    }

    RunOutputs outputs(options, hooks.snapshot, trace.get(), draw_log.get(), out_dir.string());
    backend.set_capture([&outputs](uint64_t, const uint32_t* pixels, int width, int height, int pitch_bytes) {
        outputs.on_picture(pixels, width, height, pitch_bytes);
    });
    backend.set_message_box_hook(
        [&outputs](const platform::MessageBoxRecord& record) { outputs.on_message_box(record); });

    int exit_code = 0;
    {
        // The inner block puts the device settings and hooks back before any result is read, also
        // when the game throws. The cast gives both branches of the conditional the common type
        // Backend.
        const RunScope scope(outputs, options, player ? static_cast<platform::Backend&>(*player) : backend);
        exit_code = hooks.entry ? hooks.entry() : 0;
    }
    assets.leave();

    const auto& ranges = options.capture.ranges();
    // Frames count from 0, so a run of 100 frames ends with frame 99. With "0,90-120" the last
    // range reaches 120, and the note names frame 100, the larger of 100 and 90; with "0,150-160"
    // it names 150. This relies on the last range holding the highest frames.
    if (!ranges.empty() && ranges.back().second >= outputs.frame()) {
        std::cerr << "quorvane-replay: note: the run ended after " << outputs.frame()
                  << " frames, so captures listed from frame " << std::max(outputs.frame(), ranges.back().first)
                  << " on were not made\n";
    }

    // Only one message is printed. Among the first three sources the earliest wins, so a
    // divergence does not hide an error from the outputs; a failure to write the trace or draw
    // log, tested afterwards, replaces whatever was found.
    std::string error = outputs.error();
    if (error.empty() && player && !player->divergence().empty()) {
        error = player->divergence();
    }
    if (error.empty() && draw_log) {
        error = draw_log->error();
    }
    if (trace && !outputs.finish_trace()) {
        error = "cannot write the trace " + options.trace_path;
    }
    // Flushed here because FileCloser discards the result of fclose, so a full disk would
    // otherwise go unnoticed. ferror also catches a write that failed earlier in the run.
    if (draw_log_file && (std::fflush(draw_log_file.get()) != 0 || std::ferror(draw_log_file.get()))) {
        error = "cannot write the draw log " + options.draw_log_path;
    }
    if (!error.empty()) {
        std::cerr << "quorvane-replay: " << error << "\n";
        return EXIT_RUN_FAILED;
    }
    return exit_code;
}

}  // namespace qv::replay

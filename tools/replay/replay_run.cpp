// The replay run: queues the script's events on a headless backend, watches the device for draw counts, the
// draw log and the end of each frame, and writes the trace line of a frame when that frame is presented.
#include "replay/replay_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <thread>

#include "journal/journal_backends.h"
#include "cli/command_line.h"
#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "replay/png_file.h"
#include "win32/types.h"

namespace qv::replay {

namespace {

namespace fs = std::filesystem;

constexpr const char* STANDARD_STREAM = "-";
constexpr size_t SCRIPT_READ_CHUNK = 65536;

const char* const USAGE =
    "usage: quorvane-replay [options] SCRIPT      (SCRIPT \"-\" = standard input)\n"
    "       quorvane-replay [options] --journal FILE\n"
    "Runs the game headless, driven by a script of input events, with a virtual clock.\n"
    "  --frames N        stop after N frames (default: at the script's close, else after 100000)\n"
    "  --trace FILE      JSON Lines of seeds, message boxes and each frame's end state (\"-\" = standard output)\n"
    "  --capture LIST    frames whose presented picture is saved, e.g. 0,5,100-120\n"
    "  --out DIR         folder for captures, named frame-NNNNNN.png (default: .)\n"
    "  --assets DIR      working folder holding the texture files (default: the current folder)\n"
    "  --epoch SECONDS   calendar time at virtual clock 0 (default 1000000000)\n"
    "  --work-ms N       virtual milliseconds that each frame's own work takes (default 5)\n"
    "  --draw-log FILE   JSON Lines of every device call made in the captured frames; each texture bound in\n"
    "                    them is written once into the --out folder as texture-ID-level-L.png, where ID is\n"
    "                    its slot in the game's texture table (0 t.qmd, 1 00.qmd ... 14 0d.qmd)\n"
    "  --render-scale N  the device draws at N times the game's size, 1 to 4 (default 1); captures are\n"
    "                    then N x 640 by N x 480 pixels\n"
    "  --draw LIST       frames drawn although not captured (only captured ones are, otherwise), e.g. 0-9999\n"
    "  --threads N       rendering threads of the device, 1 to 256 (default: QV_THREADS, else the cores less one;\n"
    "                    built for WebAssembly: 1, or as many as the workers a threaded build loads)\n"
    "  --journal FILE    replay a run recorded with quorvane --record FILE instead of a script; its clocks\n"
    "                    are the recorded ones, so --epoch and --work-ms do not apply\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "Script: one event a line, \"FRAME down KEY\", \"FRAME up KEY\", \"FRAME mouse X Y\" or \"FRAME close\";\n"
    "KEY is UP DOWN LEFT RIGHT SHIFT LBUTTON NUMPAD0 RETURN; \"#\" starts a comment. An event of frame F is\n"
    "taken before frame F (counted from 0) runs.\n";

// The rendering threads the device can start. A threaded WebAssembly build takes them from the pool of workers it
// loads before main (a thread asked for beyond it would stop the program), one without threads has the calling
// thread alone.
#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr int MAX_THREADS = QV_WEB_THREAD_POOL;
#elif defined(__EMSCRIPTEN__)
constexpr int MAX_THREADS = 1;
#else
constexpr int MAX_THREADS = 256;
#endif

template <typename T>
bool parse_whole(const std::string& text, T& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.empty() || (text[0] == '+')) {
        return false;
    }
    auto [last, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && last == end;
}

std::string frame_file_name(uint64_t frame)
{
    char name[48];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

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

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != stdout) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_output(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        return File(stdout);
    }
    return File(std::fopen(path.c_str(), "wb"));
}

// Everything one run writes, fed by the device observer, the backend's callbacks and the srand hook.
class Run : public d3d8::DeviceObserver {
public:
    Run(const ReplayOptions& options, const GameHooks& hooks, std::FILE* trace, DrawLog* draw_log,
        std::string out_dir)
        : options_(options), hooks_(hooks), trace_(trace), draw_log_(draw_log), out_dir_(std::move(out_dir))
    {
        logging_ = draw_log_ && options_.capture.contains(0);
    }

    uint64_t frame() const { return frame_; }
    const std::string& error() const { return error_; }

    void on_srand(unsigned int seed)
    {
        if (trace_) {
            line_.clear();
            append_trace_srand(line_, frame_, seed);
            write_trace();
        }
    }

    void on_message_box(const platform::MessageBoxRecord& record)
    {
        if (trace_) {
            line_.clear();
            append_trace_box(line_, frame_, record.caption, record.text);
            write_trace();
        }
    }

    void on_picture(const uint32_t* pixels, int width, int height, int pitch_bytes)
    {
        if (!options_.capture.contains(frame_)) {
            return;
        }
        std::string error;
        // A capture is a whole picture's copy: under a tight memory limit it may not be had, and that is this
        // frame's failure, not a reason to abort the run.
        try {
            if (!write_png_rgb(out_dir_ + "/" + frame_file_name(frame_),
                               rgb_from_xrgb(pixels, width, height, pitch_bytes), error)) {
                note_error(error);
            }
        } catch (const std::bad_alloc&) {
            note_error("not enough memory to capture frame " + std::to_string(frame_));
        }
    }

    void on_clear(DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        if (logging_) draw_log_->on_clear(flags, color, z, stencil);
    }
    void on_begin_scene() override
    {
        if (logging_) draw_log_->on_begin_scene();
    }
    void on_end_scene() override
    {
        if (logging_) draw_log_->on_end_scene();
    }
    void on_set_render_state(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (logging_) draw_log_->on_set_render_state(state, value);
    }
    void on_set_texture_stage_state(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        if (logging_) draw_log_->on_set_texture_stage_state(stage, type, value);
    }
    void on_set_transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override
    {
        if (logging_) draw_log_->on_set_transform(state, matrix);
    }
    void on_set_vertex_shader(DWORD handle) override
    {
        if (logging_) draw_log_->on_set_vertex_shader(handle);
    }
    void on_set_texture(DWORD stage, IDirect3DBaseTexture8* texture) override
    {
        if (logging_) draw_log_->on_set_texture(stage, texture);
    }
    void on_draw_primitive_up(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override
    {
        ++draws_;
        triangles_ += count;
        if (logging_) draw_log_->on_draw_primitive_up(type, count, vertices, stride);
    }

    // The end of a frame: its trace line, then the next frame's counters.
    void on_present(HRESULT result) override
    {
        if (logging_) draw_log_->on_present(result);
        if (trace_) {
            snapshot_.draws = draws_;
            snapshot_.triangles = triangles_;
            if (hooks_.snapshot) {
                hooks_.snapshot(snapshot_);
            }
            line_.clear();
            append_trace_frame(line_, frame_, snapshot_);
            write_trace();
        }
        last_logged_ = logging_;
        ++frame_;
        draws_ = 0;
        triangles_ = 0;
        logging_ = draw_log_ && options_.capture.contains(frame_);
        if (draw_log_) {
            draw_log_->set_frame(frame_);
        }
        // Only captured pictures are ever looked at; the others need no pixels drawn.
        d3d8::set_draw_rasterization(options_.capture.contains(frame_) || options_.draw.contains(frame_));
    }

    // A reset follows a failed present and still belongs to the frame that presented.
    void on_reset(HRESULT result) override
    {
        if (last_logged_ && frame_ > 0) {
            draw_log_->set_frame(frame_ - 1);
            draw_log_->on_reset(result);
            draw_log_->set_frame(frame_);
        }
    }

private:
    void write_trace()
    {
        std::fwrite(line_.data(), 1, line_.size(), trace_);
    }

    void note_error(const std::string& error)
    {
        if (error_.empty()) {
            error_ = error;
        }
    }

    const ReplayOptions& options_;
    const GameHooks& hooks_;
    std::FILE* trace_;
    DrawLog* draw_log_;
    std::string out_dir_;
    uint64_t frame_ = 0;
    uint64_t draws_ = 0;
    uint64_t triangles_ = 0;
    bool logging_ = false;
    bool last_logged_ = false;
    TraceFrame snapshot_;
    std::string line_;
    std::string error_;
};

Run* active_run = nullptr;

void srand_hook(unsigned int seed)
{
    if (active_run) {
        active_run->on_srand(seed);
    }
}

}  // namespace

const char* usage_text()
{
    return USAGE;
}

namespace {

// One row per option: its name and how its value goes into the options; false (with `error`) for a bad value.
struct ReplayOption {
    const char* name;
    bool (*apply)(const std::string& value, ReplayOptions& options, std::string& error);
};

bool non_empty(const std::string& value, std::string& target)
{
    target = value;
    return !value.empty();
}

const ReplayOption REPLAY_OPTIONS[] = {
    {"frames", [](const std::string& v, ReplayOptions& o, std::string&) {
         uint64_t n = 0;
         const bool good = parse_whole(v, n);
         o.frames = n;
         return good;
     }},
    {"trace", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.trace_path); }},
    {"capture", [](const std::string& v, ReplayOptions& o, std::string& e) {
         if (o.capture.parse(v, e)) return true;
         e = "--capture: " + e;
         return false;
     }},
    {"out", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.out_dir); }},
    {"assets", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.assets_dir); }},
    {"epoch", [](const std::string& v, ReplayOptions& o, std::string&) { return parse_whole(v, o.epoch_seconds); }},
    {"work-ms", [](const std::string& v, ReplayOptions& o, std::string&) { return parse_whole(v, o.work_ms); }},
    {"draw-log", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.draw_log_path); }},
    {"render-scale", [](const std::string& v, ReplayOptions& o, std::string&) {
         return parse_whole(v, o.render_scale) && o.render_scale >= 1 && o.render_scale <= d3d8::MAX_RENDER_SCALE;
     }},
    {"draw", [](const std::string& v, ReplayOptions& o, std::string& e) {
         if (o.draw.parse(v, e)) return true;
         e = "--draw: " + e;
         return false;
     }},
    {"threads", [](const std::string& v, ReplayOptions& o, std::string&) {
         return parse_whole(v, o.threads) && o.threads >= 1 && o.threads <= MAX_THREADS;
     }},
    {"journal", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.journal_path); }},
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, ReplayOptions& options, std::string& error)
{
    std::vector<cli::ToolOption> table;
    for (const ReplayOption& option : REPLAY_OPTIONS) table.push_back({option.name, true});
    cli::ParsedArguments parsed;
    if (!cli::parse_arguments(args, table, parsed, error)) {
        return CommandLine::Error;
    }
    if (parsed.help) {
        return CommandLine::Help;
    }
    if (parsed.version) {
        return CommandLine::Version;
    }
    for (const auto& [name, value] : parsed.options) {
        for (const ReplayOption& option : REPLAY_OPTIONS) {
            if (name != option.name) continue;
            std::string why;
            if (!option.apply(value, options, why)) {
                error = why.empty() ? "bad value \"" + value + "\" for --" + name : why;
                return CommandLine::Error;
            }
        }
    }
    if (!parsed.positional.empty()) {
        options.script_path = parsed.positional[0];
    }
    if (parsed.positional.size() > 1) {
        error = "more than one script given (\"" + parsed.positional[0] + "\" and \"" + parsed.positional[1] + "\")";
        return CommandLine::Error;
    }
    if (!parsed.positional.empty() && !options.journal_path.empty()) {
        error = "a script and --journal given; a run follows one of them";
        return CommandLine::Error;
    }
    if (parsed.positional.empty() && options.journal_path.empty()) {
        error = "no script given";
        return CommandLine::Error;
    }
    return CommandLine::Run;
}

bool load_script(const std::string& path, std::vector<ScriptEvent>& events)
{
    std::string text;
    if (path == STANDARD_STREAM) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Read with the C library: a folder opens as a stream and then fails on the first read, and the
        // streams report that by throwing.
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::cerr << "quorvane-replay: the script " << path << " is a folder, not a file\n";
            return false;
        }
        File in(std::fopen(path.c_str(), "rb"));
        if (!in) {
            std::cerr << "quorvane-replay: cannot open script " << path << ": " << std::strerror(errno) << "\n";
            return false;
        }
        char buffer[SCRIPT_READ_CHUNK];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
        if (std::ferror(in.get())) {
            std::cerr << "quorvane-replay: cannot read script " << path << "\n";
            return false;
        }
    }
    ScriptParseResult parsed = parse_script(text);
    if (!parsed.ok) {
        std::cerr << (path == STANDARD_STREAM ? "<stdin>" : path) << ":" << parsed.error_line
                  << ": error: " << parsed.error << "\n";
        return false;
    }
    events = std::move(parsed.events);
    return true;
}

int run_replay(const ReplayOptions& options, const std::vector<ScriptEvent>& script, const GameHooks& hooks)
{
    std::error_code ec;
    const bool writes_pictures = !options.capture.empty() || !options.draw_log_path.empty();
    if (!options.draw_log_path.empty() && options.capture.empty()) {
        std::cerr << "quorvane-replay: note: --draw-log logs only captured frames, and --capture names none\n";
    }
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
    const fs::path start_dir = fs::current_path(ec);
    if (!options.assets_dir.empty()) {
        fs::current_path(options.assets_dir, ec);
        if (ec) {
            std::cerr << "quorvane-replay: cannot enter the assets folder " << options.assets_dir << ": "
                      << ec.message() << "\n";
            return EXIT_RUN_FAILED;
        }
    }

    platform::HeadlessBackend::Options backend_options;
    backend_options.epoch_seconds = options.epoch_seconds;
    backend_options.work_ms = options.work_ms;
    platform::HeadlessBackend backend(backend_options);
    std::unique_ptr<platform::JournalPlayer> player;
    if (!options.journal_path.empty()) {
        for (const std::string& line : platform::journal_texture_differences(journal.header, "")) {
            std::cerr << "quorvane-replay: note: " << line << "; the run may not replay as recorded\n";
        }
        platform::JournalPlayer::Options play;
        play.frame_limit = options.frames.value_or(0);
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
    if (!player && (options.frames || !script_closes)) {
        backend.queue_event(options.frames.value_or(DEFAULT_FRAME_LIMIT), platform::Event{});
    }

    Run run(options, hooks, trace.get(), draw_log.get(), out_dir.string());
    backend.set_capture([&run](uint64_t, const uint32_t* pixels, int width, int height, int pitch_bytes) {
        run.on_picture(pixels, width, height, pitch_bytes);
    });
    backend.set_message_box_hook([&run](const platform::MessageBoxRecord& record) { run.on_message_box(record); });

    active_run = &run;
    crt::set_srand_hook(srand_hook);
    d3d8::set_device_observer(&run);
    d3d8::set_draw_rasterization(options.capture.contains(0) || options.draw.contains(0));
    d3d8::set_render_scale(options.render_scale);
#if defined(__EMSCRIPTEN__)
    // The device's default (the cores less one) may be more than this build can start.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    d3d8::set_render_threads(options.threads > 0 ? options.threads : std::clamp(cores - 1, 1, MAX_THREADS));
#else
    d3d8::set_render_threads(options.threads);
#endif
    platform::set_backend(player ? static_cast<platform::Backend*>(player.get()) : &backend);
    int exit_code = hooks.entry ? hooks.entry() : 0;
    platform::set_backend(nullptr);
    d3d8::set_render_scale(1);
    d3d8::set_draw_rasterization(true);
    d3d8::set_render_threads(0);
    d3d8::set_device_observer(nullptr);
    crt::set_srand_hook(nullptr);
    active_run = nullptr;
    if (!options.assets_dir.empty()) {
        fs::current_path(start_dir, ec);
    }

    const auto& ranges = options.capture.ranges();
    if (!ranges.empty() && ranges.back().second >= run.frame()) {
        std::cerr << "quorvane-replay: note: the run ended after " << run.frame()
                  << " frames, so captures listed from frame " << std::max(run.frame(), ranges.back().first)
                  << " on were not made\n";
    }

    std::string error = run.error();
    if (error.empty() && player && !player->divergence().empty()) {
        error = player->divergence();
    }
    if (error.empty() && draw_log) {
        error = draw_log->error();
    }
    if (trace && (std::fflush(trace.get()) != 0 || std::ferror(trace.get()))) {
        error = "cannot write the trace " + options.trace_path;
    }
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

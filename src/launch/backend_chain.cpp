// The chain of a live run: window <- player <- recorder <- trace <- game. Each link is optional and none of
// them changes what the game sees from the one below it, except the player, which is the point of --play.
#include "launch/backend_chain.h"

#include <cstdio>

#include "journal/hashes.h"
#include "journal/player.h"
#include "journal/recorder.h"
#include "launch/data_search.h"

#ifndef QV_VERSION
// Fallback for a build that passes no version; the text ends up in the header of each recorded
// journal.
#define QV_VERSION "unknown"
#endif

namespace qv::launch {

using platform::Backend;
using platform::Journal;
using platform::JournalHeader;
using platform::JournalPlayer;
using platform::JournalRecorder;
using platform::JournalTextureHash;

namespace {
// Null until set_trace_factory runs; start() then refuses --trace with an error.
TraceFactory trace_factory = nullptr;
// The list is built on first call, so it can be filled even from another source file's static
// initialiser.
std::vector<std::string>& data_files()
{
    static std::vector<std::string> names;
    return names;
}

const char* scaling_name(ScalingFilter filter)
{
    return filter == ScalingFilter::Smooth ? "smooth" : "integer";
}
}  // namespace

void set_trace_factory(TraceFactory factory)
{
    trace_factory = factory;
}

void set_journal_data_files(const std::vector<std::string>& names)
{
    data_files() = names;
}

// Members are destroyed in reverse order, so each wrapper goes before the one it was built over,
// and the player before the journal it was given. Keep new links in chain order.
struct BackendChain::State {
    Backend* window = nullptr;
    Journal journal;
    std::unique_ptr<JournalPlayer> player;
    std::unique_ptr<JournalRecorder> recorder;
    std::unique_ptr<TraceWriter> trace;
    // Not owned: points at the window or at the newest wrapper held above.
    Backend* outer = nullptr;
};

BackendChain::BackendChain() : state_(std::make_unique<State>()) {}
BackendChain::~BackendChain() = default;

// Each requested link wraps the current outer and then becomes outer: with --play and --record it
// moves from window to player to recorder. A failing step returns before moving outer, but links
// already built stay in place.
bool BackendChain::start(Backend* window, const LaunchOptions& options, std::string& error)
{
    State& s = *state_;
    s.window = window;
    s.outer = window;
    const bool wanted = !options.play_file.empty() || !options.record_file.empty() || !options.trace_file.empty();
    if (window == nullptr || !wanted) {
        // Without a display the game only reaches its failure box: there is no run to play, record or trace.
        if (wanted) {
            std::fprintf(stderr, "quorvane: note: no display, so no run to play, record or trace\n");
        }
        return true;
    }
    if (!options.play_file.empty()) {
        if (!platform::load_journal(options.play_file, s.journal, error)) {
            return false;
        }
        if (!s.journal.truncation.empty()) {
            std::fprintf(stderr, "quorvane: note: %s\n", s.journal.truncation.c_str());
        }
        // Differing textures only produce notes; playback goes ahead.
        for (const std::string& line : platform::journal_texture_differences(s.journal.header, options.data_dir)) {
            std::fprintf(stderr, "quorvane: note: %s; the run may not play as recorded\n", line.c_str());
        }
        JournalPlayer::Options play;
        play.paced = true;
        s.player = std::make_unique<JournalPlayer>(s.journal, *s.outer, play);
        s.outer = s.player.get();
    }
    if (!options.record_file.empty()) {
        JournalHeader header;
        header.game_version = QV_VERSION;
        // Kept as text, with 0 written as "auto" for render-scale and threads: a render scale of 0
        // gives "auto", 2 gives "2".
        header.settings = {
            {"scale", std::to_string(options.scale)},
            {"fullscreen", options.fullscreen ? "1" : "0"},
            {"scaling", scaling_name(options.scaling)},
            {"render-scale", options.render_scale == 0 ? "auto" : std::to_string(options.render_scale)},
            {"threads", options.threads == 0 ? "auto" : std::to_string(options.threads)},
        };
        // Each file where the game will open it, so the hashes are of the pictures actually loaded.
        const std::vector<DataFolder> folders = data_search_folders(options.data_dir, current_data_environment());
        for (const std::string& name : data_files()) {
            // The found path already includes its folder, hence the empty first argument. The bare
            // name is stored afterwards, so the header does not depend on where the file was
            // found.
            JournalTextureHash texture = platform::hash_texture_file("", find_data_file(folders, name).path);
            texture.name = name;
            header.textures.push_back(texture);
        }
        s.recorder = std::make_unique<JournalRecorder>(*s.outer);
        if (!s.recorder->open(options.record_file, header, error)) {
            return false;
        }
        s.outer = s.recorder.get();
    }
    if (!options.trace_file.empty()) {
        if (trace_factory == nullptr) {
            error = "--trace is not available in this build";
            return false;
        }
        s.trace = trace_factory(*s.outer, options.trace_file, error);
        if (!s.trace) {
            return false;
        }
        s.outer = s.trace.get();
    }
    return true;
}

// Null when start() was given no window. The chain owns any wrapper returned, so it must outlive
// the game's use of it.
Backend* BackendChain::backend() const
{
    return state_->outer;
}

// Every link is finished even if an earlier one fails. The first message wins, so text already in
// error on entry would hide the recorder's.
bool BackendChain::finish(std::string& error)
{
    State& s = *state_;
    bool ok = true;
    if (s.trace && !s.trace->finish(error)) {
        ok = false;
    }
    std::string recorder_error;
    if (s.recorder && !s.recorder->finish(recorder_error)) {
        error = error.empty() ? recorder_error : error;
        ok = false;
    }
    if (s.player) {
        std::string note;
        // A divergence takes precedence over a user stop, and neither makes finish() fail.
        // Stopping at frame 120 of 300 gives "playback stopped at frame 120 of 300".
        if (!s.player->divergence().empty()) {
            note = s.player->divergence();
        } else if (s.player->stopped_by_user()) {
            note = "playback stopped at frame " + std::to_string(s.player->frames()) + " of " +
                   std::to_string(s.journal.frames);
        }
        if (!note.empty()) {
            std::fprintf(stderr, "quorvane: note: %s\n", note.c_str());
        }
    }
    return ok;
}

}  // namespace qv::launch

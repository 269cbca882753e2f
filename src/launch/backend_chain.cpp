// The chain of a live run: window <- player <- recorder <- trace <- game. Each link is optional and none of
// them changes what the game sees from the one below it, except the player, which is the point of --play.
#include "launch/backend_chain.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "journal/hashes.h"
#include "journal/player.h"
#include "journal/recorder.h"
#include "launch/data_search.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qv::launch {

using platform::Backend;
using platform::Journal;
using platform::JournalHeader;
using platform::JournalPlayer;
using platform::JournalRecorder;

namespace {
TraceFactory trace_factory = nullptr;
std::vector<std::string>& data_files()
{
    static std::vector<std::string> names;
    return names;
}

constexpr const char* STANDARD_OUTPUT = "-";
constexpr size_t MAX_UNFINISHED_NAMED = 5;

const char* scaling_name(ScalingFilter filter)
{
    return filter == ScalingFilter::Smooth ? "smooth" : "integer";
}

// Whether two names lead to one file: the same inode when both exist, else the same path once resolved.
bool same_file(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty() || a == STANDARD_OUTPUT || b == STANDARD_OUTPUT) {
        return false;
    }
    struct stat sa {}, sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    if (a_exists != b_exists) {
        return false;
    }
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

// The journal, the trace and the recording must be three files: a recording or a trace written over the
// journal being played would destroy it, and a recording renamed over the trace would replace it.
bool check_distinct_files(const LaunchOptions& options, std::string& error)
{
    if (same_file(options.record_file, options.play_file)) {
        error = "--record " + options.record_file + " names the journal being played; record to another file";
    } else if (same_file(options.trace_file, options.play_file)) {
        error = "--trace " + options.trace_file + " names the journal being played; trace to another file";
    } else if (same_file(options.record_file, options.trace_file)) {
        error = "--record and --trace both name " + options.record_file + "; give each its own file";
    }
    return error.empty();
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

struct BackendChain::State {
    bool prepared = false;
    Backend* window = nullptr;
    Journal journal;
    std::unique_ptr<JournalPlayer> player;
    std::unique_ptr<JournalRecorder> recorder;
    std::unique_ptr<TraceWriter> trace;
    Backend* outer = nullptr;
};

BackendChain::BackendChain() : state_(std::make_unique<State>()) {}
BackendChain::~BackendChain() = default;

bool BackendChain::prepare(const LaunchOptions& options, std::string& error)
{
    State& s = *state_;
    s.prepared = true;
    if (!check_distinct_files(options, error)) {
        return false;
    }
    if (!options.record_file.empty()) {
        const std::vector<std::string> left = platform::unfinished_journals(options.record_file);
        for (size_t i = 0; i < left.size() && i < MAX_UNFINISHED_NAMED; ++i) {
            std::fprintf(stderr,
                         "quorvane: note: %s is a recording that never finished (the game was killed, or the disk "
                         "was full); it replays as far as it was written: quorvane --play %s\n",
                         left[i].c_str(), left[i].c_str());
        }
        if (left.size() > MAX_UNFINISHED_NAMED) {
            std::fprintf(stderr, "quorvane: note: and %zu more such recordings beside %s\n",
                         left.size() - MAX_UNFINISHED_NAMED, options.record_file.c_str());
        }
    }
    if (!options.play_file.empty()) {
        if (!platform::load_journal(options.play_file, s.journal, error)) {
            return false;
        }
        if (!s.journal.truncation.empty()) {
            std::fprintf(stderr, "quorvane: note: %s\n", s.journal.truncation.c_str());
        }
    }
    return true;
}

bool BackendChain::start(Backend* window, const LaunchOptions& options, std::string& error)
{
    State& s = *state_;
    if (!s.prepared && !prepare(options, error)) {
        return false;
    }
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
    // Each file where the game will open it: the hashes compared and kept are of the pictures actually loaded.
    const std::vector<DataFolder> folders = data_search_folders(options.data_dir, current_data_environment());
    const auto path_of = [&folders](const std::string& name) { return find_data_file(folders, name).path; };
    if (!options.play_file.empty()) {
        for (const std::string& line : platform::journal_texture_differences(s.journal.header, path_of)) {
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
        header.settings = {
            {"scale", std::to_string(options.scale)},
            {"fullscreen", options.fullscreen ? "1" : "0"},
            {"scaling", scaling_name(options.scaling)},
            {"render-scale", options.render_scale == 0 ? "auto" : std::to_string(options.render_scale)},
            {"threads", options.threads == 0 ? "auto" : std::to_string(options.threads)},
        };
        for (const std::string& name : data_files()) {
            header.textures.push_back(platform::hash_texture_file(name, path_of(name)));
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

Backend* BackendChain::backend() const
{
    return state_->outer;
}

bool BackendChain::finish(std::string& error)
{
    State& s = *state_;
    bool ok = true;
    if (s.trace && !s.trace->finish(error)) {
        ok = false;
    }
    std::string recorder_error;
    if (s.recorder && !s.recorder->finish(recorder_error)) {
        // Both said, when both failed: each is a file the player thought was kept.
        error = error.empty() ? recorder_error : error + "\nquorvane: " + recorder_error;
        ok = false;
    }
    if (s.player) {
        std::string note;
        if (!s.player->divergence().empty()) {
            note = s.player->divergence();
        } else if (s.player->stopped_by_user()) {
            note = "playback stopped at frame " + std::to_string(s.player->frames()) + " of " +
                   std::to_string(s.journal.frames);
        }
        if (!note.empty()) {
            std::fprintf(stderr, "quorvane: note: %s\n", note.c_str());
        }
        if (s.player->shortened_waits() > 0) {
            std::fprintf(stderr,
                         "quorvane: note: %llu recorded pauses were played shorter (a clock step at most %u ms, a "
                         "box at most %u ms)\n",
                         (unsigned long long)s.player->shortened_waits(), JournalPlayer::MAX_PACED_STEP_MS,
                         JournalPlayer::MAX_PLAYED_BOX_MS);
        }
    }
    return ok;
}

}  // namespace qv::launch

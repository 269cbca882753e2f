// Fuzz target: the journal reader, and the game run headless on what it accepts. The first byte chooses the
// input's form (journal_input.h): a whole journal file, or bare records compressed behind a valid header, so
// that mutations reach the record decoder and the player instead of only breaking the compressed stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/headless/headless_backend.h"
#include "d3d8/software_device.h"
#include "game/game_context.h"
#include "journal/player.h"
#include "journal_input.h"
#include "replay/game_probe.h"
#include "texture/file_hooks.h"
#include "win32/types.h"

namespace {

// Each input must stay quick: the game runs at most this many frames of a journal (and the player's few frames
// after its end), and only on journals whose clock readings and events, summed, stay within these. A journal
// beyond them is still parsed and walked; the reader's own limits are tested on their own.
constexpr uint64_t MAX_FRAMES = 48;
constexpr uint64_t MAX_READINGS = 1u << 18;
constexpr uint64_t MAX_EVENTS = 1u << 14;

// The process-wide settings of a run: no worker threads to start per input, no pixels to draw, and texture
// names that lead nowhere, so every load fails at once whatever the folder the fuzzer runs in holds.
const bool configured = [] {
    qv::d3d8::set_render_threads(1);
    qv::d3d8::set_draw_rasterization(false);
    set_texture_file_resolver([](const char*) { return std::string(); });
    return true;
}();

// Walks the records as the player will, checking they decode again; false when the run would be too long here.
bool walk_records(const qv::platform::Journal& journal)
{
    qv::platform::JournalCursor cursor(journal.body);
    qv::platform::JournalRecord record;
    uint64_t presents = 0, readings = 0, events = 0;
    while (cursor.next(record)) {
        presents += record.op == qv::platform::JournalOp::Present || record.op == qv::platform::JournalOp::PresentFailed;
        readings += record.op == qv::platform::JournalOp::Clock ? record.count : 0;
        events += record.op >= qv::platform::JournalOp::KeyDown && record.op <= qv::platform::JournalOp::Close;
    }
    if (presents != journal.frames || cursor.offset() != journal.body.size()) {
        std::abort();  // the reader accepted records the cursor cannot walk
    }
    return readings <= MAX_READINGS && events <= MAX_EVENTS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!configured) {
        return 0;
    }
    std::string file;
    if (!fuzz_support::journal_file_of_input(data, size, file)) {
        return 0;
    }
    qv::platform::Journal journal;
    std::string error;
    if (!qv::platform::parse_journal(reinterpret_cast<const uint8_t*>(file.data()), file.size(), journal, error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    if (!walk_records(journal)) {
        return 0;
    }
    // The game itself on the journal, as quorvane-replay --journal runs it: it must end by itself, by a close
    // request or by the player giving up on it, and leave nothing behind.
    qv::platform::HeadlessBackend display;
    qv::platform::JournalPlayer::Options options;
    options.frame_limit = MAX_FRAMES;
    qv::platform::JournalPlayer player(journal, display, options);
    game = GameContext{};
    qv::platform::set_backend(&player);
    try {
        WinMain(nullptr, nullptr, nullptr, 0);
    } catch (const qv::platform::PlaybackAbandoned&) {
        qv::replay::release_game_objects();
    }
    qv::platform::set_backend(nullptr);
    if (player.frames() > MAX_FRAMES + qv::platform::JournalPlayer::FRAMES_AFTER_THE_END + 1) {
        std::abort();  // the run went on past every bound
    }
    return 0;
}

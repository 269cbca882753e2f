// Fuzz target: the journal reader, and a player fed by what it accepts. The first byte chooses the input's
// form (journal_input.h): a whole journal file, or bare records compressed behind a valid header, so that
// mutations reach the record decoder instead of only breaking the compressed stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "journal/player.h"
#include "backends/headless/headless_backend.h"
#include "journal_input.h"

namespace {
// Calls made of the player per input: enough to walk a small journal, bounded so every input is quick.
constexpr int MAX_CALLS = 20000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
    // Every accepted record decodes again, and the player survives any order of calls against it.
    qv::platform::JournalCursor cursor(journal.body);
    qv::platform::JournalRecord record;
    uint64_t presents = 0;
    while (cursor.next(record)) {
        presents += record.op == qv::platform::JournalOp::Present || record.op == qv::platform::JournalOp::PresentFailed;
    }
    if (presents != journal.frames || cursor.offset() != journal.body.size()) {
        std::abort();
    }
    qv::platform::HeadlessBackend display;
    qv::platform::JournalPlayer player(journal, display, {});
    const uint32_t pixel = 0;
    qv::platform::Event event;
    player.open_window("Quorvane", 640, 480);
    player.window_open();
    for (int call = 0; call < MAX_CALLS; ++call) {
        switch (call % 7) {
        case 0: case 1: player.poll_event(event); break;
        case 2: case 3: player.milliseconds(); break;
        case 4: player.calendar_seconds(); break;
        case 5: player.present(&pixel, 1, 1, 4); break;
        default: if (call % 49 == 6) player.message_box("NFO", "text", 0); break;
        }
    }
    return 0;
}

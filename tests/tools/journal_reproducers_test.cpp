// Every kept journal reproducer (tests/fuzz/regressions/journal*/, written by tests/fuzz/make_journal_reproducers.py)
// with the outcome it must have: refused by the reader with its reason and place, or replayed by the real game
// to the status and note given. A file added there without a row here fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "d3d8/software_device.h"
#include "fuzz/journal_input.h"
#include "game/game_context.h"
#include "journal/journal_file.h"
#include "replay/game_probe.h"
#include "replay/replay_run.h"
#include "scratch_folder.h"
#include "win32/types.h"

namespace {

namespace fs = std::filesystem;

// The second folder holds the ones too slow to seed the fuzzer with.
const fs::path REPRODUCERS[] = {fs::path(QV_SOURCE_DIR) / "tests/fuzz/regressions/journal",
                                fs::path(QV_SOURCE_DIR) / "tests/fuzz/regressions/journal-budget"};
const fs::path RECORDED_RUN = fs::path(QV_SOURCE_DIR) / "tests/fuzz/corpus/journal/window-run.qvj.bin";

struct Outcome {
    const char* refusal;  // a part of the reader's reason; empty when the journal is read
    int status;           // the replay's exit status, when it is read
    const char* said;     // a part of what the replay says on standard error ("" for nothing in particular)
    // The replay's trace is the recorded run's own but for the idle counts (the frame wait that saw the step
    // ended at its first reading, and the spin counter it left carries on into later frames).
    bool same_run;
};

const std::map<std::string, Outcome> OUTCOMES = {
    {"texture-name-is-a-folder", {"journal header, line 3: \".\" is not one of the game's texture files", 0, "", false}},
    {"texture-name-leaves-the-folder", {"line 3: \"../../dev/zero\" is not one of the game's texture files", 0, "", false}},
    {"texture-name-is-absolute", {"line 3: \"/dev/stdin\" is not one of the game's texture files", 0, "", false}},
    {"texture-named-twice", {"line 4: 00.qmd is named twice", 0, "", false}},
    {"header-with-terminal-escapes", {"line 1: journal format version \"1\\x1b]0;owned\\x07\\x1b[2J\"", 0, "", false}},
    {"clock-run-of-4294967295", {"(frame 0): the clock reads 0 4294967295 times in a row (at most 4194304)", 0, "", false}},
    {"clock-runs-add-up", {"(frame 0): the clock reads 7 6000000 times in a row", 0, "", false}},
    {"events-before-a-frame", {"(frame 0): more than 1048576 input events before one frame", 0, "", false}},
    {"mouse-step-overflows-the-sum", {"mouse position leaves the 32-bit range", 0, "", false}},
    // The recorded run with no window: the game cannot take its close request, and the replay gives up on it.
    {"window-never-opened",
     {"", 1, "the game ran 64 frames after the journal's records were spent without ending its run", false}},
    // The recorded run with a step of an hour, and of 2^32 - 1 ms, in one frame wait: the same run to the byte.
    {"clock-step-of-an-hour", {"", 0, "", true}},
    {"clock-step-of-4294967295", {"", 0, "", true}},
};

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `trace` with every frame's idle count left out.
std::string without_idle_counts(const std::string& trace)
{
    static const std::regex IDLE("\"idle\":[0-9]+");
    return std::regex_replace(trace, IDLE, "\"idle\":_");
}

class JournalReproducers : public ::testing::Test {
protected:
    void SetUp() override { qv::d3d8::set_draw_rasterization(false); }
    void TearDown() override { qv::d3d8::set_draw_rasterization(true); }

    // The fuzz input at `input` as a journal file of the scratch folder.
    fs::path journal_of(const fs::path& input)
    {
        const std::string bytes = read_bytes(input);
        const fs::path path = scratch_ / (input.filename().string() + ".qvj");
        const std::string file = fuzz_support::journal_file_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::ofstream(path, std::ios::binary).write(file.data(), (std::streamsize)file.size());
        return path;
    }

    // quorvane-replay --journal JOURNAL --trace TRACE, in-process, with no texture files where it runs.
    int replay(const fs::path& journal, const fs::path& trace, std::string& said)
    {
        qv::replay::ReplayOptions options;
        options.journal_path = journal.string();
        options.trace_path = trace.string();
        options.out_dir = (scratch_ / "out").string();
        options.assets_dir = scratch_.path().string();
        qv::replay::GameHooks hooks;
        hooks.entry = [] { return WinMain(nullptr, nullptr, nullptr, 0); };
        hooks.snapshot = qv::replay::snapshot_game;
        hooks.release = qv::replay::release_game_objects;
        game = GameContext{};
        ::testing::internal::CaptureStderr();
        const int status = qv::replay::run_replay(options, {}, hooks);
        said = ::testing::internal::GetCapturedStderr();
        return status;
    }

    qv::test::ScratchFolder scratch_{"journal-reproducers"};
};

TEST_F(JournalReproducers, EachHasItsOutcome)
{
    std::string recorded_trace, said;
    ASSERT_EQ(replay(journal_of(RECORDED_RUN), scratch_ / "recorded.jsonl", said), 0) << said;
    recorded_trace = read_bytes(scratch_ / "recorded.jsonl");
    ASSERT_FALSE(recorded_trace.empty());
    size_t seen = 0;
    std::vector<fs::path> files;
    for (const fs::path& folder : REPRODUCERS) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const auto row = OUTCOMES.find(name);
        ASSERT_NE(row, OUTCOMES.end()) << name << " has no expected outcome here";
        const Outcome& expected = row->second;
        ++seen;
        const fs::path journal = journal_of(file);
        qv::platform::Journal parsed;
        std::string error;
        const bool read = qv::platform::load_journal(journal.string(), parsed, error);
        if (*expected.refusal != '\0') {
            EXPECT_FALSE(read) << name;
            EXPECT_NE(error.find(expected.refusal), std::string::npos) << name << ": " << error;
            EXPECT_EQ(error.find('\x1b'), std::string::npos) << name << ": no control character reaches a terminal";
            continue;
        }
        ASSERT_TRUE(read) << name << ": " << error;
        const fs::path trace = scratch_ / (name + ".jsonl");
        EXPECT_EQ(replay(journal, trace, said), expected.status) << name << ": " << said;
        EXPECT_NE(said.find(expected.said), std::string::npos) << name << ": " << said;
        if (expected.same_run) {
            EXPECT_TRUE(without_idle_counts(read_bytes(trace)) == without_idle_counts(recorded_trace))
                << name << ": the run differs from the recorded one";
        }
    }
    EXPECT_EQ(seen, OUTCOMES.size()) << "a listed reproducer is missing from " << REPRODUCERS[0];
}

}  // namespace

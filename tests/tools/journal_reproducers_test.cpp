// Every kept journal input the reader accepts (the fuzz target's seeds in tests/fuzz/corpus/journal/ and its
// reproducers in tests/fuzz/regressions/journal*/, written by tests/fuzz/make_journal_reproducers.py), replayed
// by the real game with the outcome it must have: its exit status, what it says, and for the reproducers that
// only move the clock, the recorded run itself. What the reader refuses, and why, is in
// tests/platform/recorded_inputs_test.cpp; an accepted input without a row here fails the test.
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

const fs::path FUZZ = fs::path(QV_SOURCE_DIR) / "tests/fuzz";
const char* const KEPT_FOLDERS[] = {"corpus/journal", "regressions/journal", "regressions/journal-budget"};
const char* const RECORDED_RUN = "corpus/journal/window-run.qvj.bin";

struct Outcome {
    int status;        // the replay's exit status
    const char* said;  // a part of what the replay says on standard error ("" for nothing in particular)
    // The replay's trace is the recorded run's own but for the idle counts (the frame wait that saw the step
    // ended at its first reading, and the spin counter it left carries on into later frames).
    bool same_run;
};

const std::map<std::string, Outcome> OUTCOMES = {
    {"corpus/journal/window-run.qvj.bin", {0, "", false}},
    {"corpus/journal/window-play.qvj.bin", {0, "", false}},
    {"corpus/journal/window-run-cut.qvj.bin", {0, "note: the journal was cut short after 3360 bytes", false}},
    {"corpus/journal/window-run-records.bin", {0, "note: the journal was cut short after", false}},
    // The recorded run with no window: the game cannot take its close request, and the replay gives up on it.
    {"regressions/journal/window-never-opened",
     {1, "the game ran 64 frames after the journal's records were spent without ending its run", false}},
    // The recorded run with a step of an hour, and of 2^32 - 1 ms, in one frame wait: the same run.
    {"regressions/journal/clock-step-of-an-hour", {0, "", true}},
    {"regressions/journal/clock-step-of-4294967295", {0, "", true}},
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
        std::string file;
        EXPECT_TRUE(fuzz_support::journal_file_of_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file));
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

TEST_F(JournalReproducers, EachAcceptedInputReplaysToItsOutcome)
{
    std::string said;
    ASSERT_EQ(replay(journal_of(FUZZ / RECORDED_RUN), scratch_ / "recorded.jsonl", said), 0) << said;
    const std::string recorded_trace = read_bytes(scratch_ / "recorded.jsonl");
    ASSERT_FALSE(recorded_trace.empty());
    size_t replayed = 0;
    for (const char* folder : KEPT_FOLDERS) {
        for (const fs::directory_entry& entry : fs::directory_iterator(FUZZ / folder)) {
            const std::string name = fs::relative(entry.path(), FUZZ).string();
            const fs::path journal = journal_of(entry.path());
            qv::platform::Journal parsed;
            std::string error;
            if (!qv::platform::load_journal(journal.string(), parsed, error)) {
                continue;  // refused, as recorded_inputs_test.cpp says
            }
            const auto row = OUTCOMES.find(name);
            ASSERT_NE(row, OUTCOMES.end()) << name << " is read, but has no expected replay here";
            ++replayed;
            const fs::path trace = scratch_ / (entry.path().filename().string() + ".jsonl");
            EXPECT_EQ(replay(journal, trace, said), row->second.status) << name << ": " << said;
            EXPECT_NE(said.find(row->second.said), std::string::npos) << name << ": " << said;
            if (row->second.same_run) {
                EXPECT_TRUE(without_idle_counts(read_bytes(trace)) == without_idle_counts(recorded_trace))
                    << name << ": the run differs from the recorded one";
            }
        }
    }
    EXPECT_EQ(replayed, OUTCOMES.size()) << "a listed input is missing, or no longer read";
}

}  // namespace

// A run the player paused, recorded and replayed: the window holds the game inside a poll while real time
// passes that neither clock shows, and lets go of the keys held; the journal says where and for how long, the
// replay's trace is the live one byte for byte, and without the pause records the journal is the one the same
// run makes unpaused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "backends/headless/headless_backend.h"
#include "d3d8/software_device.h"
#include "game/game_context.h"
#include "journal/journal_file.h"
#include "journal/recorder.h"
#include "journal/records.h"
#include "replay/game_probe.h"
#include "replay/live_trace.h"
#include "replay/replay_run.h"
#include "journal_session.h"
#include "scratch_folder.h"
#include "win32/types.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;
using platform::Event;
using platform::EventKind;

constexpr uint64_t PAUSE_MS = 12000;
constexpr uint64_t FIRST_PAUSE = 50;
constexpr uint64_t SECOND_PAUSE = 140;
constexpr uint64_t CLOSE_FRAME = 400;

// What the window does in a pause, as far as the game's backend calls show it: time spent in the poll that
// noticed it, and no clock moves (the headless clock only moves when the game reads it or presents).
class PausingWindow : public platform::BackendWrapper {
public:
    PausingWindow(platform::HeadlessBackend& headless, bool pauses)
        : BackendWrapper(headless), headless_(headless), pauses_(pauses)
    {
    }
    bool poll_event(Event& e) override
    {
        for (uint64_t frame : {FIRST_PAUSE, SECOND_PAUSE}) {
            if (pauses_ && headless_.frames_presented() == frame && held_at_ != frame) {
                held_at_ = frame;
                paused_ += PAUSE_MS;
            }
        }
        return inner().poll_event(e);
    }
    uint64_t paused_ms() const override { return paused_; }

private:
    platform::HeadlessBackend& headless_;
    bool pauses_;
    uint64_t paused_ = 0;
    uint64_t held_at_ = ~0ull;
};

// Walking with Up held across each pause: the pause lets go of it (its key-up is what the window hands the
// game after a pause), and the player presses it again afterwards.
void queue_play(platform::HeadlessBackend& h)
{
    auto key = [&h](uint64_t frame, int vk, bool down) {
        h.queue_event(frame, Event{down ? EventKind::KeyDown : EventKind::KeyUp, vk, 0, 0});
    };
    key(3, VK_RETURN, true);
    key(5, VK_RETURN, false);
    key(10, VK_UP, true);
    key(FIRST_PAUSE, VK_UP, false);
    key(FIRST_PAUSE + 20, VK_UP, true);
    key(FIRST_PAUSE + 30, VK_LEFT, true);
    key(SECOND_PAUSE, VK_UP, false);
    key(SECOND_PAUSE, VK_LEFT, false);
    key(SECOND_PAUSE + 10, VK_UP, true);
    h.queue_event(CLOSE_FRAME, Event{EventKind::Close, 0, 0, 0});
}

using qv::test::read_file;

class JournalPause : public ::testing::Test {
protected:
    void SetUp() override { d3d8::set_draw_rasterization(false); }
    void TearDown() override { d3d8::set_draw_rasterization(true); }
    void record(bool pauses, const fs::path& journal, const fs::path& trace)
    {
        platform::HeadlessBackend::Options o;
        o.epoch_seconds = 1700000000;
        o.work_ms = 7;
        platform::HeadlessBackend headless(o);
        queue_play(headless);
        PausingWindow window(headless, pauses);
        qv::test::record_live_run(window, platform::JournalHeader{}, journal, trace);
    }
    int replay(const fs::path& journal, const fs::path& trace)
    {
        replay::ReplayOptions options;
        options.out_dir = (dir_ / "out").string();
        return qv::test::replay_journal(options, journal, trace);
    }
    // The journal's records, the pauses set aside.
    static std::vector<platform::JournalRecord> records(const fs::path& path, std::vector<uint32_t>& pauses)
    {
        platform::Journal journal;
        std::string error;
        EXPECT_TRUE(platform::load_journal(path.string(), journal, error)) << error;
        std::vector<platform::JournalRecord> out;
        platform::JournalCursor cursor(journal.body);
        platform::JournalRecord r;
        while (cursor.next(r)) {
            if (r.op == platform::JournalOp::Pause) {
                pauses.push_back(r.ms);
            } else {
                out.push_back(r);
            }
        }
        return out;
    }
    qv::test::ScratchFolder scratch_{"journal-pause"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(JournalPause, APausedRunReplaysToItsLiveTrace)
{
    record(true, dir_ / "paused.qvj", dir_ / "live.jsonl");
    ASSERT_EQ(replay(dir_ / "paused.qvj", dir_ / "replay.jsonl"), 0);
    const std::string live = read_file(dir_ / "live.jsonl");
    EXPECT_NE(live.find("\"srand\":"), std::string::npos);  // a run started
    EXPECT_TRUE(live == read_file(dir_ / "replay.jsonl")) << "live and replayed traces differ";

    record(false, dir_ / "plain.qvj", dir_ / "plain.jsonl");
    EXPECT_TRUE(live == read_file(dir_ / "plain.jsonl")) << "the game saw the pauses";
    std::vector<uint32_t> paused, plain;
    const auto with_pauses = records(dir_ / "paused.qvj", paused);
    const auto without = records(dir_ / "plain.qvj", plain);
    EXPECT_EQ(paused, (std::vector<uint32_t>{(uint32_t)PAUSE_MS, (uint32_t)PAUSE_MS}));
    EXPECT_TRUE(plain.empty());
    ASSERT_EQ(with_pauses.size(), without.size());
    for (size_t i = 0; i < without.size(); ++i) {
        EXPECT_EQ(with_pauses[i].op, without[i].op) << i;
        EXPECT_EQ(with_pauses[i].ms, without[i].ms) << i;
        EXPECT_EQ(with_pauses[i].count, without[i].count) << i;
        EXPECT_EQ(with_pauses[i].virtual_key, without[i].virtual_key) << i;
    }
}

}  // namespace

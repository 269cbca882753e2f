// The recorder and the player without the game: the recorder folds repeated clock readings into one record and
// passes every answer through unchanged; the player gives the recorded answers back, holds readings to the
// recorded pace when asked, closes boxes when the recorded ones closed, and stops on Escape or a close.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "journal/player.h"
#include "journal/recorder.h"
#include "backends/headless/headless_backend.h"
#include "scratch_folder.h"
#include "win32/types.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::platform;

// A display that shows nothing and remembers what it was asked; its events are queued by the test.
class StubDisplay : public Backend {
public:
    bool open_window(const std::string&, int, int) override { return true; }
    bool window_open() const override { return true; }
    bool poll_event(Event& e) override
    {
        if (events.empty()) return false;
        e = events.front();
        events.erase(events.begin());
        return true;
    }
    uint32_t milliseconds() override { return 777; }
    int64_t calendar_seconds() override { return 12; }
    bool present(const uint32_t*, int, int, int) override { return ++presents, true; }
    void message_box(const std::string&, const std::string&, unsigned) override { ++plain_boxes; }
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t ms) override
    {
        timed_boxes.push_back(ms);
    }
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }
    std::vector<Event> events;
    int presents = 0;
    int plain_boxes = 0;
    std::vector<uint32_t> timed_boxes;
};

class JournalBackends : public ::testing::Test {
protected:
    // Records a fixed sequence of calls against a headless backend whose clock stands still between frames.
    void record()
    {
        HeadlessBackend::Options o;
        o.ms_per_clock_read = 0;
        o.work_ms = 250;
        o.epoch_seconds = 1000;
        HeadlessBackend headless(o);
        headless.queue_event(0, Event{EventKind::KeyDown, VK_UP, 0, 0});
        headless.queue_event(1, Event{EventKind::MouseMove, 0, 30, 40});
        headless.queue_event(1, Event{EventKind::Close, 0, 0, 0});
        JournalRecorder recorder(headless);
        std::string error;
        ASSERT_TRUE(recorder.open(path_.string(), JournalHeader{}, error)) << error;
        const uint32_t pixel = 0;
        Event e;
        EXPECT_TRUE(recorder.open_window("Quorvane", 640, 480));
        EXPECT_TRUE(recorder.poll_event(e));
        EXPECT_FALSE(recorder.poll_event(e));
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(recorder.milliseconds(), 0u);
        }
        EXPECT_EQ(recorder.calendar_seconds(), 1000);
        EXPECT_TRUE(recorder.present(&pixel, 1, 1, 4));  // the clock moves to 250
        recorder.message_box("NFO", "text", 0);
        EXPECT_EQ(recorder.milliseconds(), 250u);
        EXPECT_TRUE(recorder.poll_event(e));
        EXPECT_EQ(e.x, 30);
        EXPECT_TRUE(recorder.poll_event(e));
        EXPECT_EQ(e.kind, EventKind::Close);
        EXPECT_TRUE(recorder.present(&pixel, 1, 1, 4));
        ASSERT_TRUE(recorder.finish(error)) << error;
        ASSERT_TRUE(load_journal(path_.string(), journal_, error)) << error;
    }

    qv::test::ScratchFolder scratch_{"journal-backend"};
    fs::path path_ = scratch_ / "run.qvj";
    Journal journal_;
};

TEST_F(JournalBackends, RecorderKeepsOneRecordPerCallAndOnePerRunOfReadings)
{
    record();
    ASSERT_TRUE(journal_.complete);
    EXPECT_EQ(journal_.frames, 2u);
    std::vector<JournalOp> ops;
    JournalCursor cursor(journal_.body);
    JournalRecord r;
    uint32_t first_run = 0;
    while (cursor.next(r)) {
        ops.push_back(r.op);
        if (r.op == JournalOp::Clock && first_run == 0) first_run = r.count;
    }
    const std::vector<JournalOp> expected = {
        JournalOp::OpenWindow, JournalOp::KeyDown, JournalOp::PollEmpty, JournalOp::Clock, JournalOp::Calendar,
        JournalOp::Present, JournalOp::MessageBox, JournalOp::Clock, JournalOp::MouseMove, JournalOp::Close,
        JournalOp::Present, JournalOp::End};
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(first_run, 1000u);
}

TEST_F(JournalBackends, PlayerGivesTheRecordedAnswersAndClosesBoxesOnTime)
{
    record();
    StubDisplay display;
    JournalPlayer::Options o;
    o.paced = true;
    JournalPlayer player(journal_, display, o);
    const uint32_t pixel = 0;
    Event e;
    EXPECT_TRUE(player.open_window("Quorvane", 640, 480));
    ASSERT_TRUE(player.poll_event(e));
    EXPECT_EQ(e.kind, EventKind::KeyDown);
    EXPECT_EQ(e.virtual_key, VK_UP);
    EXPECT_FALSE(player.poll_event(e));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(player.milliseconds(), 0u) << "reading " << i;
    }
    EXPECT_EQ(player.calendar_seconds(), 1000);
    EXPECT_TRUE(player.present(&pixel, 1, 1, 4));
    // The recorded box closed 250 ms of the recorded clock before the next reading.
    player.message_box("NFO", "text", 0);
    ASSERT_EQ(display.timed_boxes.size(), 1u);
    EXPECT_EQ(display.timed_boxes[0], 250u);
    EXPECT_EQ(player.milliseconds(), 250u);
    ASSERT_TRUE(player.poll_event(e));
    EXPECT_EQ(e.kind, EventKind::MouseMove);
    EXPECT_EQ(e.x, 30);
    EXPECT_EQ(e.y, 40);
    ASSERT_TRUE(player.poll_event(e));
    EXPECT_EQ(e.kind, EventKind::Close);
    EXPECT_TRUE(player.present(&pixel, 1, 1, 4));
    EXPECT_FALSE(player.poll_event(e));
    EXPECT_TRUE(player.divergence().empty()) << player.divergence();
    EXPECT_EQ(display.presents, 2);
}

TEST_F(JournalBackends, PacedPlayerHoldsReadingsToTheRecordedClock)
{
    // Two readings 150 ms apart on the recorded clock; the second may not come sooner in real time.
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path_.string(), JournalHeader{}, error)) << error;
    JournalRecord r;
    r.op = JournalOp::Clock;
    r.count = 1;
    r.ms = 4000;
    writer.write(r);
    r.ms = 4150;
    writer.write(r);
    ASSERT_TRUE(writer.finish(error)) << error;
    ASSERT_TRUE(load_journal(path_.string(), journal_, error)) << error;

    StubDisplay display;
    JournalPlayer::Options o;
    o.paced = true;
    JournalPlayer player(journal_, display, o);
    EXPECT_EQ(player.milliseconds(), 4000u);
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(player.milliseconds(), 4150u);
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(149));
}

TEST_F(JournalBackends, EscapeOrACloseOfTheWindowStopsPlayback)
{
    record();
    for (const Event& own : {Event{EventKind::KeyDown, VK_ESCAPE, 0, 0}, Event{EventKind::Close, 0, 0, 0}}) {
        StubDisplay display;
        JournalPlayer player(journal_, display, {});
        Event e;
        player.open_window("Quorvane", 640, 480);
        display.events.push_back(own);
        ASSERT_TRUE(player.poll_event(e));
        EXPECT_EQ(e.kind, EventKind::Close);
        EXPECT_TRUE(player.stopped_by_user());
        EXPECT_FALSE(player.poll_event(e));
        // The game may still finish its frame: the clock moves on so a wait ends.
        const uint32_t a = player.milliseconds();
        EXPECT_GT(player.milliseconds(), a);
        EXPECT_TRUE(player.divergence().empty());
    }
}

}  // namespace

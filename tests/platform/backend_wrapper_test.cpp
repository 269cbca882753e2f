// Every backend wrapper passes on every call it does not answer itself: each is driven over a counting backend
// through every call of the interface, and each call it leaves alone must reach the wrapped backend once, its
// answer coming back unchanged. The presented height, which no wrapper answers, is the call that once got lost.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "case_name.h"
#include "counting_backend.h"
#include "journal/hashes.h"
#include "journal/journal_file.h"
#include "journal/player.h"
#include "journal/recorder.h"
#include "replay/live_trace.h"
#include "scratch_folder.h"

namespace {

using namespace qv::platform;
using qv::test::BackendCall;
using qv::test::CountingBackend;
using qv::test::ScratchFolder;

const std::string BOX_CAPTION = "NFO";
const std::string BOX_TEXT = "version";

// Makes one call of the interface on `backend`, and checks the answer of a call the wrapper passes on.
void call(Backend& backend, BackendCall which, bool passed_on)
{
    const uint32_t pixel = 0;
    Event event;
    switch (which) {
    case BackendCall::OpenWindow: backend.open_window("Quorvane", 640, 480); break;
    case BackendCall::WindowOpen: backend.window_open(); break;
    case BackendCall::PollEvent: backend.poll_event(event); break;
    case BackendCall::Milliseconds: {
        const uint32_t ms = backend.milliseconds();
        if (passed_on) {
            EXPECT_EQ(ms, CountingBackend::MILLISECONDS);
        }
        break;
    }
    case BackendCall::CalendarSeconds: {
        const int64_t seconds = backend.calendar_seconds();
        if (passed_on) {
            EXPECT_EQ(seconds, CountingBackend::CALENDAR_SECONDS);
        }
        break;
    }
    case BackendCall::Present: backend.present(&pixel, 1, 1, 4); break;
    case BackendCall::PresentedHeight: {
        const int height = backend.presented_height();
        if (passed_on) {
            EXPECT_EQ(height, CountingBackend::PRESENTED_HEIGHT);
        }
        break;
    }
    case BackendCall::MessageBox: backend.message_box(BOX_CAPTION, BOX_TEXT, 0); break;
    case BackendCall::TimedMessageBox: backend.timed_message_box(BOX_CAPTION, BOX_TEXT, 0, 100); break;
    case BackendCall::PausedMs: {
        const uint64_t paused = backend.paused_ms();
        if (passed_on) {
            EXPECT_EQ(paused, CountingBackend::PAUSED_MS);
        }
        break;
    }
    case BackendCall::Count: break;
    }
}

// What a case builds its wrapper from: the backend to wrap, a folder for its files, and a journal to play.
struct WrapperSetting {
    CountingBackend& inner;
    const ScratchFolder& scratch;
    Journal& journal;
};

struct WrapperCase {
    const char* name;
    std::function<std::unique_ptr<Backend>(WrapperSetting&)> make;
    std::set<BackendCall> answered;  // calls the wrapper answers itself, so they need not reach the inner one
};

void PrintTo(const WrapperCase& c, std::ostream* out) { *out << c.name; }

// A journal of the calls made in the order BackendCall lists them, so a player follows it to the end.
void write_journal_of_one_pass(const std::string& path, Journal& journal)
{
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, JournalHeader{}, error)) << error;
    JournalRecord r;
    r.op = JournalOp::OpenWindow;
    r.result = true;
    writer.write(r);
    r.op = JournalOp::WindowOpen;
    writer.write(r);
    r = JournalRecord{};
    r.op = JournalOp::PollEmpty;
    writer.write(r);
    r.op = JournalOp::Clock;
    r.ms = 77;
    r.count = 1;
    writer.write(r);
    r = JournalRecord{};
    r.op = JournalOp::Calendar;
    r.seconds = 99;
    writer.write(r);
    r = JournalRecord{};
    r.op = JournalOp::Present;
    writer.write(r);
    r.op = JournalOp::MessageBox;
    r.box_hash = journal_box_hash(BOX_CAPTION, BOX_TEXT);
    writer.write(r);
    ASSERT_TRUE(writer.finish(error)) << error;
    ASSERT_TRUE(load_journal(path, journal, error)) << error;
}

const WrapperCase WRAPPERS[] = {
    {"forwarding base", [](WrapperSetting& s) { return std::make_unique<BackendWrapper>(s.inner); }, {}},
    {"journal recorder",
     [](WrapperSetting& s) -> std::unique_ptr<Backend> {
         auto recorder = std::make_unique<JournalRecorder>(s.inner);
         std::string error;
         EXPECT_TRUE(recorder->open(s.scratch.file("run.qvj"), JournalHeader{}, error)) << error;
         return recorder;
     },
     {}},
    {"journal player",
     [](WrapperSetting& s) -> std::unique_ptr<Backend> {
         write_journal_of_one_pass(s.scratch.file("play.qvj"), s.journal);
         return std::make_unique<JournalPlayer>(s.journal, s.inner, JournalPlayer::Options{});
     },
     {BackendCall::WindowOpen, BackendCall::Milliseconds, BackendCall::CalendarSeconds}},
    {"live trace",
     [](WrapperSetting& s) -> std::unique_ptr<Backend> {
         std::string error;
         auto trace = qv::replay::make_live_trace(s.inner, s.scratch.file("trace.jsonl"), nullptr, error);
         EXPECT_TRUE(trace) << error;
         return trace;
     },
     {}},
};

class BackendWrappers : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(BackendWrappers, PassOnEveryCallTheyDoNotAnswer)
{
    const WrapperCase& c = GetParam();
    ScratchFolder scratch("backend-wrapper");
    CountingBackend inner;
    Journal journal;
    WrapperSetting setting{inner, scratch, journal};
    std::unique_ptr<Backend> wrapper = c.make(setting);
    ASSERT_TRUE(wrapper);
    // Each call passed on reaches the wrapped backend once while it is made (a wrapper may ask the wrapped
    // backend things of its own during other calls, as the recorder asks for the paused time).
    for (int i = 0; i < static_cast<int>(BackendCall::Count); ++i) {
        const auto which = static_cast<BackendCall>(i);
        const int before = inner.count(which);
        call(*wrapper, which, c.answered.count(which) == 0);
        if (c.answered.count(which) == 0) {
            EXPECT_EQ(inner.count(which) - before, 1) << qv::test::backend_call_name(which);
        }
    }
    if (auto* player = dynamic_cast<JournalPlayer*>(wrapper.get())) {
        EXPECT_EQ(player->divergence(), "") << "the pass should follow the journal it was recorded as";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, BackendWrappers, ::testing::ValuesIn(WRAPPERS), qv::test::NamedBy<&WrapperCase::name>{});

}  // namespace

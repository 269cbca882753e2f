// Tests of the headless backend: the virtual clock, frame-released events, captured and failing presents,
// recorded message boxes. Expected values follow from the clock rules (reads add 1, presents add work_ms).
#include <gtest/gtest.h>

#include <vector>

#include "backends/headless/headless_backend.h"
#include "win32/types.h"

using qv::platform::Event;
using qv::platform::EventKind;
using qv::platform::HeadlessBackend;

namespace {
// A single 32-bit value serves as a whole 1x1 picture, hence the pitch of 4 bytes in the presents
// below. No test reads its colour back.
constexpr uint32_t PIXEL = 0x00123456u;
}

// A reading returns the clock before adding its 1 ms, so the first two give 0 and 1 and leave it
// at 2.
TEST(HeadlessBackend, ClockAdvancesOnReadsAndPresents)
{
    HeadlessBackend::Options options;
    options.epoch_seconds = 5000;
    // Chosen so that two readings and one present land exactly on 1000 ms, where the calendar
    // moves from 5000 to 5001.
    options.work_ms = 998;
    HeadlessBackend headless(options);

    EXPECT_EQ(headless.milliseconds(), 0u);
    EXPECT_EQ(headless.milliseconds(), 1u);
    EXPECT_EQ(headless.calendar_seconds(), 5000);  // 2 ms in
    headless.present(&PIXEL, 1, 1, 4);
    EXPECT_EQ(headless.clock_ms(), 1000u);  // 2 + 998
    EXPECT_EQ(headless.calendar_seconds(), 5001);
    // Still 1000: neither clock_ms() nor calendar_seconds() moves the clock, only milliseconds()
    // does.
    EXPECT_EQ(headless.milliseconds(), 1000u);
    EXPECT_EQ(headless.clock_ms(), 1001u);
    EXPECT_EQ(headless.frames_presented(), 1u);
}

TEST(HeadlessBackend, EventsComeOutOnceTheirFrameIsReachedInQueueOrder)
{
    HeadlessBackend headless;
    // Queued first but due last: an event waiting for a later frame must not hold back those
    // queued behind it.
    headless.queue_event(2, Event{EventKind::KeyDown, VK_UP, 0, 0});
    headless.queue_event(0, Event{EventKind::MouseMove, 0, 10, 20});
    headless.queue_event(0, Event{EventKind::KeyDown, VK_RETURN, 0, 0});

    Event event;
    ASSERT_TRUE(headless.poll_event(event));
    EXPECT_EQ(event.kind, EventKind::MouseMove);
    EXPECT_EQ(event.x, 10);
    EXPECT_EQ(event.y, 20);
    ASSERT_TRUE(headless.poll_event(event));
    EXPECT_EQ(event.virtual_key, VK_RETURN);
    EXPECT_FALSE(headless.poll_event(event));

    headless.present(&PIXEL, 1, 1, 4);
    EXPECT_FALSE(headless.poll_event(event));  // frame 1 has nothing
    // An event's frame is the number of presents done before it may come out, so this second
    // present releases the key queued for frame 2.
    headless.present(&PIXEL, 1, 1, 4);
    ASSERT_TRUE(headless.poll_event(event));
    EXPECT_EQ(event.kind, EventKind::KeyDown);
    EXPECT_EQ(event.virtual_key, VK_UP);
    EXPECT_FALSE(headless.poll_event(event));
}

TEST(HeadlessBackend, PresentsAreCapturedAndFailWhereAsked)
{
    HeadlessBackend headless;
    std::vector<uint64_t> captured;
    std::vector<uint32_t> first_pixels;
    headless.set_capture([&](uint64_t frame, const uint32_t* pixels, int width, int height, int pitch) {
        captured.push_back(frame);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 1);
        // The pitch counts bytes: 2 pixels of 4 bytes each.
        EXPECT_EQ(pitch, 8);
        first_pixels.push_back(pixels[0]);
    });
    // Frames count from 0, so the second and fourth of the five presents fail.
    headless.set_present_failure([](uint64_t frame) { return frame == 1 || frame == 3; });

    const uint32_t row[2] = {0xFF0000u, 0x00FF00u};
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(headless.present(row, 2, 1, 8));
    }
    EXPECT_EQ(results, (std::vector<bool>{true, false, true, false, true}));
    // The capture also sees the frames whose present fails.
    EXPECT_EQ(captured, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(first_pixels[0], 0xFF0000u);
    EXPECT_EQ(headless.frames_presented(), 5u);
    // Failed presents still count as frames and cost their work_ms. Nothing reads milliseconds()
    // here, so no extra ms is added.
    EXPECT_EQ(headless.clock_ms(), 5u * HeadlessBackend::Options{}.work_ms);
}

TEST(HeadlessBackend, MessageBoxesAreRecordedWithTheirFrame)
{
    HeadlessBackend headless;
    int hook_calls = 0;
    headless.set_message_box_hook([&](const qv::platform::MessageBoxRecord& record) {
        ++hook_calls;
        EXPECT_EQ(record.caption, "NFO");
    });
    EXPECT_TRUE(headless.open_window("Quorvane 1.4", 640, 480));
    EXPECT_TRUE(headless.window_open());
    // Moves the count to 1, so the recorded frame can be told from a plain zero.
    headless.present(&PIXEL, 1, 1, 4);
    headless.message_box("NFO", "text", MB_OK);
    ASSERT_EQ(headless.message_boxes().size(), 1u);
    EXPECT_EQ(headless.message_boxes()[0].frame, 1u);
    EXPECT_EQ(headless.message_boxes()[0].text, "text");
    EXPECT_EQ(headless.message_boxes()[0].style, (unsigned)MB_OK);
    EXPECT_EQ(hook_calls, 1);
}

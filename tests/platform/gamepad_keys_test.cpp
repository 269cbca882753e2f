// The standard controller's mapping without any window system (the browser page's gamepads go through it): each
// button and stick direction gives the keyboard's key, several inputs hold one key together, the right stick moves
// the pointer at its fixed rate from the centre, and everything held goes up when the pad goes or the page pauses.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "backend.h"
#include "input/gamepad_keys.h"
#include "input/key_sources.h"
#include "win32/types.h"

namespace {

using qv::platform::Event;
using qv::platform::EventKind;
using qv::platform::GamepadKeys;
using qv::platform::KeySources;
using qv::platform::PadAxis;
using qv::platform::PadButton;

struct ButtonCase {
    PadButton button;
    int key;  // 0: the game has no use for it
};

// The README's gamepad column.
const ButtonCase BUTTONS[] = {
    {PadButton::DpadUp, VK_UP},          {PadButton::DpadDown, VK_DOWN},          {PadButton::DpadLeft, VK_LEFT},
    {PadButton::DpadRight, VK_RIGHT},    {PadButton::South, VK_SHIFT},            {PadButton::LeftShoulder, VK_SHIFT},
    {PadButton::RightShoulder, VK_SHIFT}, {PadButton::Start, VK_RETURN},          {PadButton::Back, VK_NUMPAD0},
    {PadButton::East, 0},                {PadButton::West, 0},                    {PadButton::North, 0},
};

TEST(GamepadKeys, EachButtonGivesItsKeyDownThenUp)
{
    for (const ButtonCase& c : BUTTONS) {
        KeySources keys;
        GamepadKeys pad(keys);
        std::deque<Event> out;
        pad.button(c.button, true, out);
        pad.button(c.button, true, out);  // a repeated report changes nothing
        pad.button(c.button, false, out);
        if (c.key == 0) {
            EXPECT_TRUE(out.empty()) << static_cast<int>(c.button);
            continue;
        }
        ASSERT_EQ(out.size(), 2u) << static_cast<int>(c.button);
        EXPECT_EQ(out[0].kind, EventKind::KeyDown);
        EXPECT_EQ(out[0].virtual_key, c.key);
        EXPECT_EQ(out[1].kind, EventKind::KeyUp);
        EXPECT_EQ(out[1].virtual_key, c.key);
    }
}

TEST(GamepadKeys, SouthAndAShoulderHoldShiftTogetherWithTheKeyboard)
{
    KeySources keys;
    GamepadKeys pad(keys);
    std::deque<Event> out;
    const int KEYBOARD_SHIFT = qv::platform::KEYBOARD_INPUT_BASE + 5;
    EXPECT_TRUE(keys.set(VK_SHIFT, KEYBOARD_SHIFT, true));
    pad.button(PadButton::South, true, out);
    pad.button(PadButton::LeftShoulder, true, out);
    EXPECT_FALSE(keys.set(VK_SHIFT, KEYBOARD_SHIFT, false));
    pad.button(PadButton::South, false, out);
    EXPECT_TRUE(out.empty()) << "the key was down all along";
    pad.button(PadButton::LeftShoulder, false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, EventKind::KeyUp);
    EXPECT_FALSE(keys.down(VK_SHIFT));
}

TEST(GamepadKeys, LeftStickLeavesItsDeadZoneOnlyPastIt)
{
    struct Case {
        PadAxis axis;
        int value;
        int key;  // held afterwards, 0 for none
    };
    const int edge = qv::platform::PAD_STICK_DEAD_ZONE;
    const Case cases[] = {
        {PadAxis::LeftX, -edge, 0},     {PadAxis::LeftX, -edge - 1, VK_LEFT}, {PadAxis::LeftX, edge + 1, VK_RIGHT},
        {PadAxis::LeftX, edge, 0},      {PadAxis::LeftY, -32768, VK_UP},      {PadAxis::LeftY, 32767, VK_DOWN},
        {PadAxis::LeftY, 0, 0},
    };
    for (const Case& c : cases) {
        KeySources keys;
        GamepadKeys pad(keys);
        std::deque<Event> out;
        pad.axis(c.axis, c.value, 0, out);
        for (int key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
            EXPECT_EQ(keys.down(key), key == c.key) << c.value << " key " << key;
        }
        EXPECT_EQ(out.size(), c.key != 0 ? 1u : 0u) << c.value;
    }
}

TEST(GamepadKeys, RightStickHoldsTheButtonAndMovesThePointerAtItsRate)
{
    KeySources keys;
    GamepadKeys pad(keys);
    pad.set_client_size(640, 480);
    pad.note_pointer(17, 400);
    std::deque<Event> out;
    pad.axis(PadAxis::RightX, 32767, 1000, out);
    // The pointer goes to the centre first, so the camera does not jump, then the button goes down there.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, EventKind::MouseMove);
    EXPECT_EQ(out[0].x, 320);
    EXPECT_EQ(out[0].y, 240);
    EXPECT_EQ(out[1].kind, EventKind::ButtonDown);
    EXPECT_EQ(out[1].virtual_key, VK_LBUTTON);
    out.clear();
    // A tenth of a second in steps of 7 ms: 18 pixels at 180 a second, the fractions carried over.
    for (uint32_t t = 1007; t <= 1098; t += 7) pad.tick(t, out);
    pad.tick(1100, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().x, 320 + qv::platform::PAD_LOOK_PIXELS_PER_SECOND / 10);
    EXPECT_EQ(out.back().y, 240);
    out.clear();
    // Held far longer than the client is wide, the pointer stops at its last column.
    pad.tick(1100 + 10000, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 639);
    out.clear();
    pad.axis(PadAxis::RightX, 0, 11200, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, EventKind::ButtonUp);
}

TEST(GamepadKeys, ReleaseAllLetsGoOfEverythingTheControllerHeld)
{
    KeySources keys;
    GamepadKeys pad(keys);
    std::deque<Event> out;
    pad.button(PadButton::DpadUp, true, out);
    pad.axis(PadAxis::LeftX, -32768, 0, out);
    pad.axis(PadAxis::RightY, 32767, 0, out);
    out.clear();
    pad.release_all(50, out);
    std::vector<int> up;
    for (const Event& e : out) {
        if (e.kind == EventKind::KeyUp || e.kind == EventKind::ButtonUp) up.push_back(e.virtual_key);
    }
    EXPECT_EQ(up.size(), 3u);
    for (int key : {VK_UP, VK_LEFT, VK_LBUTTON}) EXPECT_FALSE(keys.down(key)) << key;
    out.clear();
    pad.button(PadButton::DpadUp, true, out);
    EXPECT_EQ(out.size(), 1u) << "a button pressed again after the release is a new press";
}

TEST(KeySources, ReleaseAllNamesEachHeldKeyOnceAndForgetsItsHolders)
{
    KeySources keys;
    const int KEYBOARD = qv::platform::KEYBOARD_INPUT_BASE;
    const int TOUCH = qv::platform::TOUCH_INPUT_BASE;
    EXPECT_TRUE(keys.set(VK_UP, KEYBOARD + 2, true));
    EXPECT_FALSE(keys.set(VK_UP, TOUCH + 1, true));
    EXPECT_TRUE(keys.set(VK_LBUTTON, TOUCH + 8, true));
    EXPECT_EQ(keys.release_all(), (std::vector<int>{VK_LBUTTON, VK_UP}));
    EXPECT_FALSE(keys.down(VK_UP));
    EXPECT_FALSE(keys.set(VK_UP, KEYBOARD + 2, false)) << "the key is up already";
    EXPECT_TRUE(keys.release_all().empty());
    EXPECT_TRUE(keys.set(VK_UP, TOUCH + 1, true)) << "a holder from before presses afresh";
}

}  // namespace

// Gamepads on the SDL backend, driven through SDL's own virtual joystick on the dummy video driver: each control
// gives the key the keyboard gives, the keyboard and a controller hold keys together, the right stick looks
// around, and a controller unplugged with buttons held lets go of them.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"
#include "input/key_sources.h"
#include "win32/types.h"

namespace {

using qv::platform::Event;
using qv::platform::EventKind;

TEST(KeySources, KeyIsDownWhileAnyInputHoldsIt)
{
    qv::platform::KeySources keys;
    const int KEYBOARD_SHIFT = qv::platform::KEYBOARD_INPUT_BASE + 225;
    const int PAD_A = qv::platform::CONTROLLER_INPUT_BASE + 0;
    const int PAD_SHOULDER = qv::platform::CONTROLLER_INPUT_BASE + 9;
    EXPECT_TRUE(keys.set(VK_SHIFT, KEYBOARD_SHIFT, true));   // first holder: the game sees it go down
    EXPECT_FALSE(keys.set(VK_SHIFT, PAD_A, true));           // already down
    EXPECT_FALSE(keys.set(VK_SHIFT, PAD_A, true));           // a repeated report
    EXPECT_FALSE(keys.set(VK_SHIFT, KEYBOARD_SHIFT, false)); // the pad still holds it
    EXPECT_TRUE(keys.down(VK_SHIFT));
    EXPECT_FALSE(keys.set(VK_SHIFT, PAD_SHOULDER, true));
    EXPECT_FALSE(keys.set(VK_SHIFT, PAD_A, false));
    EXPECT_TRUE(keys.set(VK_SHIFT, PAD_SHOULDER, false));    // last holder: up
    EXPECT_FALSE(keys.down(VK_SHIFT));
    EXPECT_FALSE(keys.set(VK_SHIFT, PAD_SHOULDER, false));   // a release of nothing
    EXPECT_TRUE(keys.set(VK_LEFT, PAD_A, true));             // an input may hold another key afterwards
    EXPECT_TRUE(keys.set(VK_RIGHT, PAD_A, false)) << "a release lets go of the key it pressed";
    EXPECT_FALSE(keys.down(VK_LEFT));
}

class VirtualController : public ::testing::Test {
protected:
    std::unique_ptr<qv::platform::Backend> sdl;
    std::vector<SDL_Joystick*> pads;
    std::vector<int> pad_ids;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the keyboard focus, without which SDL drops controller input.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        sdl.reset(qv::platform::create_sdl_backend({}));
        unsetenv("SDL_VIDEODRIVER");
        if (!sdl) GTEST_SKIP() << "SDL has no dummy video driver here";
        ASSERT_TRUE(sdl->open_window("Quorvane 1.4", 640, 480));
        plug();
        events();  // the added event, and nothing for the game
        qv::platform::set_backend(sdl.get());  // once: a new backend starts the key table afresh
    }
    void TearDown() override
    {
        qv::platform::set_backend(nullptr);
        for (size_t i = pads.size(); i-- > 0;) unplug(i);
        sdl.reset();
    }

    // Attaches one more virtual controller with every button and axis SDL knows (hot-plugged: the backend runs).
    void plug()
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* pad = SDL_JoystickOpen(index);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        pads.push_back(pad);
        pad_ids.push_back(SDL_JoystickInstanceID(pad));
    }
    void unplug(size_t which)
    {
        if (pads[which] == nullptr) return;
        const int index = device_index(pad_ids[which]);
        SDL_JoystickClose(pads[which]);
        pads[which] = nullptr;
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    static int device_index(int instance)
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
        }
        return -1;
    }
    void button(int b, bool down, size_t which = 0) { SDL_JoystickSetVirtualButton(pads[which], b, down ? 1 : 0); }
    void axis(int a, int value, size_t which = 0) { SDL_JoystickSetVirtualAxis(pads[which], a, (Sint16)value); }
    void keyboard(SDL_Scancode code, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
    // What the game receives now. SDL pumps its devices again only once its last pump's events are taken, so
    // one empty poll may come before the newest input: poll until two rounds in a row bring nothing.
    std::vector<Event> events()
    {
        std::vector<Event> out;
        Event e;
        for (int quiet = 0; quiet < 2;) {
            bool any = false;
            while (sdl->poll_event(e)) {
                out.push_back(e);
                any = true;
            }
            quiet = any ? 0 : quiet + 1;
        }
        return out;
    }
    // The key state as the game reads it, after taking every waiting message.
    bool key_down(int vk)
    {
        MSG message;
        for (int round = 0; round < 2; ++round) {  // two rounds, for the reason given at events()
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
        return (GetKeyState(vk) & 0x80) != 0;
    }
};

std::string describe(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events) {
        text += std::to_string((int)e.kind) + ":" + std::to_string(e.virtual_key) + "@" + std::to_string(e.x) + "," +
                std::to_string(e.y) + " ";
    }
    return text;
}

struct ControlCase {
    const char* name;
    int button;  // -1: an axis
    int axis;
    int value;
    int virtual_key;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

const ControlCase CONTROLS[] = {
    {"South", SDL_CONTROLLER_BUTTON_A, 0, 0, VK_SHIFT},
    {"LeftShoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0, VK_SHIFT},
    {"RightShoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, VK_SHIFT},
    {"Start", SDL_CONTROLLER_BUTTON_START, 0, 0, VK_RETURN},
    {"Back", SDL_CONTROLLER_BUTTON_BACK, 0, 0, VK_NUMPAD0},
    {"DpadUp", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, VK_UP},
    {"DpadDown", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, VK_DOWN},
    {"DpadLeft", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0, VK_LEFT},
    {"DpadRight", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, VK_RIGHT},
    {"StickLeft", -1, SDL_CONTROLLER_AXIS_LEFTX, -20000, VK_LEFT},
    {"StickRight", -1, SDL_CONTROLLER_AXIS_LEFTX, 32767, VK_RIGHT},
    {"StickUp", -1, SDL_CONTROLLER_AXIS_LEFTY, -32768, VK_UP},
    {"StickDown", -1, SDL_CONTROLLER_AXIS_LEFTY, 12000, VK_DOWN},
};

class ControllerMapping : public VirtualController, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControllerMapping, PressHoldAndReleaseGiveTheKeyboardsKey)
{
    const ControlCase& c = GetParam();
    auto set = [&](bool down) {
        if (c.button >= 0) button(c.button, down); else axis(c.axis, down ? c.value : 0);
    };
    set(true);
    const std::vector<Event> pressed = events();
    ASSERT_EQ(pressed.size(), 1u) << describe(pressed);
    EXPECT_EQ(pressed[0].kind, EventKind::KeyDown);
    EXPECT_EQ(pressed[0].virtual_key, c.virtual_key);
    EXPECT_TRUE(events().empty());  // held: nothing more, as a held key sends nothing
    set(false);
    const std::vector<Event> released = events();
    ASSERT_EQ(released.size(), 1u) << describe(released);
    EXPECT_EQ(released[0].kind, EventKind::KeyUp);
    EXPECT_EQ(released[0].virtual_key, c.virtual_key);

    // The same through the Windows layer, as the game polls it.
    set(true);
    EXPECT_TRUE(key_down(c.virtual_key));
    EXPECT_TRUE(key_down(c.virtual_key));
    set(false);
    EXPECT_FALSE(key_down(c.virtual_key));
}

INSTANTIATE_TEST_SUITE_P(Controls, ControllerMapping, ::testing::ValuesIn(CONTROLS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualController, StickInsideTheDeadZoneAndUnmappedButtonsDoNothing)
{
    axis(SDL_CONTROLLER_AXIS_LEFTX, 7000);
    axis(SDL_CONTROLLER_AXIS_RIGHTY, -7000);
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    button(SDL_CONTROLLER_BUTTON_Y, true);
    button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_TRUE(events().empty()) << describe(events());
}

TEST_F(VirtualController, KeyboardAndControllerHoldTheSameKey)
{
    keyboard(SDL_SCANCODE_LSHIFT, true);
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(key_down(VK_SHIFT));
    keyboard(SDL_SCANCODE_LSHIFT, false);
    EXPECT_TRUE(key_down(VK_SHIFT)) << "A still holds Shift";
    button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_FALSE(key_down(VK_SHIFT));

    // The d-pad and the stick both hold Left; the keyboard's arrow joins in.
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    keyboard(SDL_SCANCODE_LEFT, true);
    EXPECT_TRUE(key_down(VK_LEFT));
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    keyboard(SDL_SCANCODE_LEFT, false);
    EXPECT_TRUE(key_down(VK_LEFT)) << "the stick still holds Left";
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_FALSE(key_down(VK_LEFT));
}

TEST_F(VirtualController, UnpluggingReleasesWhatItHeldAndTheNextControllerTakesOver)
{
    plug();  // a second one waits while the first drives
    button(SDL_CONTROLLER_BUTTON_A, true, 1);
    EXPECT_TRUE(events().empty()) << "only the first controller drives the game";
    button(SDL_CONTROLLER_BUTTON_A, false, 1);
    events();

    button(SDL_CONTROLLER_BUTTON_A, true);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    keyboard(SDL_SCANCODE_RETURN, true);
    button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(key_down(VK_SHIFT));
    EXPECT_TRUE(key_down(VK_UP));
    EXPECT_TRUE(key_down(VK_RETURN));
    unplug(0);
    EXPECT_FALSE(key_down(VK_SHIFT));
    EXPECT_FALSE(key_down(VK_UP));
    EXPECT_TRUE(key_down(VK_RETURN)) << "the keyboard still holds Enter";
    keyboard(SDL_SCANCODE_RETURN, false);
    EXPECT_FALSE(key_down(VK_RETURN));

    button(SDL_CONTROLLER_BUTTON_BACK, true, 1);
    EXPECT_TRUE(key_down(VK_NUMPAD0)) << "the second controller drives now";
}

TEST_F(VirtualController, RightStickHoldsTheButtonAndMovesThePointer)
{
    axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);  // left, so the yaw grows as with a mouse moved left
    const std::vector<Event> start = events();
    ASSERT_GE(start.size(), 2u) << describe(start);
    EXPECT_EQ(start[0].kind, EventKind::MouseMove);
    EXPECT_EQ(start[0].x, 320);  // from the centre, where mouse-look leaves the camera as it is
    EXPECT_EQ(start[0].y, 240);
    EXPECT_EQ(start[1].kind, EventKind::ButtonDown);
    EXPECT_EQ(start[1].virtual_key, VK_LBUTTON);

    const Uint32 started = SDL_GetTicks();
    SDL_Delay(120);
    int x = 320;
    int y = 240;
    for (const Event& e : events()) {
        ASSERT_EQ(e.kind, EventKind::MouseMove) << describe({e});
        EXPECT_LT(e.x, x);
        x = e.x;
        y = e.y;
    }
    EXPECT_EQ(y, 240);
    const int moved = 320 - x;  // 180 pixels a second, from when the stick was seen deflected
    const int most = (int)((SDL_GetTicks() - started) * 180 / 1000) + 2;
    EXPECT_GE(moved, 120 * 180 / 1000 - 1);
    EXPECT_LE(moved, most);
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
    const std::vector<Event> stop = events();
    ASSERT_FALSE(stop.empty());
    EXPECT_EQ(stop.back().kind, EventKind::ButtonUp);

    // Through the Windows layer: the button is down while the stick is deflected, as a held mouse button.
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    EXPECT_TRUE(key_down(VK_LBUTTON));
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
    EXPECT_FALSE(key_down(VK_LBUTTON));
}

// The box's own loop closes on the south button or Start; the press then reaches the game as Shift or Enter,
// as Enter pressed on a box does.
TEST_F(VirtualController, SouthButtonOrStartClosesAMessageBox)
{
    for (int closer : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START}) {
        button(closer, true);
        sdl->message_box("Quorvane 1.4", "closes with the pad", 0x40);  // returns only once closed
        button(closer, false);
        const std::vector<Event> after = events();
        ASSERT_EQ(after.size(), 2u) << describe(after);
        EXPECT_EQ(after[0].kind, EventKind::KeyDown);
        EXPECT_EQ(after[0].virtual_key, closer == SDL_CONTROLLER_BUTTON_A ? VK_SHIFT : VK_RETURN);
        EXPECT_EQ(after[1].kind, EventKind::KeyUp);
    }
}

}  // namespace

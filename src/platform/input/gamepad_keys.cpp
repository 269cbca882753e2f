// The standard controller's mapping: each button, stick direction and the right stick's look is its own input in
// the key-source merge, so the d-pad and the stick, or south and a shoulder, may hold one key together.
#include "input/gamepad_keys.h"

#include <algorithm>

#include "win32/types.h"

namespace qv::platform {
namespace {

// Input numbers (added to CONTROLLER_INPUT_BASE): the buttons by their order in PadButton, then the left stick's
// four directions and the right stick's hold of the mouse button.
constexpr int STICK_LEFT = 100;
// PadButton's values run from 0 to 11, so stick numbers from 100 up cannot meet a button's number
// in held_ or in the merge.
constexpr int STICK_RIGHT = 101;
constexpr int STICK_UP = 102;
constexpr int STICK_DOWN = 103;
constexpr int LOOK_BUTTON = 200;
constexpr int64_t MS_PER_SECOND = 1000;

// Returns 0 for a button with no key (East, West and North here), which button() takes as nothing
// to do. South and both shoulders share Shift, so the merge must count their holds.
int button_key(PadButton which)
{
    switch (which) {
    case PadButton::DpadUp: return VK_UP;
    case PadButton::DpadDown: return VK_DOWN;
    case PadButton::DpadLeft: return VK_LEFT;
    case PadButton::DpadRight: return VK_RIGHT;
    case PadButton::South:
    case PadButton::LeftShoulder:
    case PadButton::RightShoulder: return VK_SHIFT;
    case PadButton::Start: return VK_RETURN;
    case PadButton::Back: return VK_NUMPAD0;
    default: return 0;
    }
}

// The bounds themselves count as centred: 8000 gives 0 and 8001 gives 1. How far the stick goes
// beyond that has no effect.
int direction(int value)
{
    return value < -PAD_STICK_DEAD_ZONE ? -1 : value > PAD_STICK_DEAD_ZONE ? 1 : 0;
}

}  // namespace

// A minimum of 1 keeps the upper bound in tick at 0 or more; std::clamp is undefined when its
// upper bound is below its lower.
void GamepadKeys::set_client_size(int width, int height)
{
    client_width_ = std::max(1, width);
    client_height_ = std::max(1, height);
}

void GamepadKeys::note_pointer(int x, int y)
{
    pointer_x_ = x;
    pointer_y_ = y;
}

void GamepadKeys::hold(int input, int virtual_key, bool down, std::deque<Event>& out)
{
    const bool was = held_.count(input) != 0;
    // held_ filters repeated reports, so callers may pass the present state as often as they like.
    if (was == down) return;
    if (down) {
        held_[input] = virtual_key;
    } else {
        held_.erase(input);
    }
    // With the d-pad and the stick both left, the second press and the first release stop here;
    // only the last release sends KeyUp.
    if (!keys_.set(virtual_key, CONTROLLER_INPUT_BASE + input, down)) return;
    Event event;
    if (virtual_key == VK_LBUTTON) {
        event.kind = down ? EventKind::ButtonDown : EventKind::ButtonUp;
        event.x = pointer_x_;
        event.y = pointer_y_;
    } else {
        event.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
    }
    event.virtual_key = virtual_key;
    out.push_back(event);
}

void GamepadKeys::button(PadButton which, bool down, std::deque<Event>& out)
{
    if (const int key = button_key(which); key != 0) {
        hold(static_cast<int>(which), key, down, out);
    }
}

void GamepadKeys::axis(PadAxis which, int value, uint32_t now_ms, std::deque<Event>& out)
{
    const int d = direction(value);
    switch (which) {
    case PadAxis::LeftX:
        // Both directions are set on each report, so a jump from -20000 to 20000 releases Left and
        // presses Right in one call, with no centred report between.
        hold(STICK_LEFT, VK_LEFT, d < 0, out);
        hold(STICK_RIGHT, VK_RIGHT, d > 0, out);
        return;
    case PadAxis::LeftY:
        hold(STICK_UP, VK_UP, d < 0, out);
        hold(STICK_DOWN, VK_DOWN, d > 0, out);
        return;
    case PadAxis::RightX: right_x_ = value; break;
    case PadAxis::RightY: right_y_ = value; break;
    }
    // Either axis keeps the look going, so the button is let go only when both are centred.
    const bool deflected = direction(right_x_) != 0 || direction(right_y_) != 0;
    if (deflected == looking_) return;
    tick(now_ms, out);
    looking_ = deflected;
    if (looking_) {
        // Time counts from this moment; an older look_ms_ would turn the idle time into a jump at
        // the next tick.
        look_ms_ = now_ms;
        carry_x_ = carry_y_ = 0;
        // Mouse-look is the pointer's distance from the centre: start there, so the camera does not jump.
        if (!keys_.down(VK_LBUTTON)) {
            pointer_x_ = client_width_ / 2;
            pointer_y_ = client_height_ / 2;
            out.push_back(Event{EventKind::MouseMove, 0, pointer_x_, pointer_y_});
        }
    }
    // Comes after the move to the centre, so the press carries that position. If the mouse already
    // holds the button, the merge keeps this press from the game.
    hold(LOOK_BUTTON, VK_LBUTTON, looking_, out);
}

void GamepadKeys::tick(uint32_t now_ms, std::deque<Event>& out)
{
    if (!looking_) return;
    // Unsigned 32-bit subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const int64_t elapsed = (int64_t)(uint32_t)(now_ms - look_ms_);
    look_ms_ = now_ms;
    carry_x_ += direction(right_x_) * PAD_LOOK_PIXELS_PER_SECOND * elapsed;
    carry_y_ += direction(right_y_) * PAD_LOOK_PIXELS_PER_SECOND * elapsed;
    // At 180 pixels per second, 16 ms adds 2880: 2 pixels now and 880 kept. The next 16 ms makes
    // 3760: 3 pixels and 760 kept. Division truncates toward zero, so leftward movement behaves
    // the same.
    const int step_x = (int)(carry_x_ / MS_PER_SECOND);
    const int step_y = (int)(carry_y_ / MS_PER_SECOND);
    carry_x_ -= step_x * MS_PER_SECOND;
    carry_y_ -= step_y * MS_PER_SECOND;
    const int x = std::clamp(pointer_x_ + step_x, 0, client_width_ - 1);
    const int y = std::clamp(pointer_y_ + step_y, 0, client_height_ - 1);
    if (x == pointer_x_ && y == pointer_y_) return;
    pointer_x_ = x;
    pointer_y_ = y;
    out.push_back(Event{EventKind::MouseMove, 0, x, y});
}

void GamepadKeys::release_all(uint32_t now_ms, std::deque<Event>& out)
{
    // Both axes are cleared first; a Y still deflected would make axis() see the look as unchanged
    // and leave the button held.
    right_x_ = right_y_ = 0;
    if (looking_) axis(PadAxis::RightX, 0, now_ms, out);
    while (!held_.empty()) hold(held_.begin()->first, held_.begin()->second, false, out);
}

// keys_ is not touched, so this belongs after KeySources::release_all. Otherwise the merge would
// still list these inputs as holders and ignore their next press.
void GamepadKeys::forget()
{
    held_.clear();
    right_x_ = right_y_ = 0;
    looking_ = false;
}

}  // namespace qv::platform

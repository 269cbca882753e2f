// The controller mapping. Every controller input is its own holder in the key-source merge, so the d-pad and
// the stick, or A and a shoulder, may hold one key together, and the keyboard alongside them.
#include "backends/sdl/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "win32/types.h"

namespace qv::platform {
namespace {

// Controller input numbers (added to CONTROLLER_INPUT_BASE): the buttons by SDL's own numbers, then the left
// stick's four directions and the right stick's hold of the mouse button.
constexpr int STICK_LEFT = 100;
constexpr int STICK_RIGHT = 101;
constexpr int STICK_UP = 102;
constexpr int STICK_DOWN = 103;
constexpr int LOOK_BUTTON = 200;
constexpr int64_t MS_PER_SECOND = 1000;

int button_key(int button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return VK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return VK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return VK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return VK_RIGHT;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return VK_SHIFT;
    case SDL_CONTROLLER_BUTTON_START: return VK_RETURN;
    case SDL_CONTROLLER_BUTTON_BACK: return VK_NUMPAD0;
    default: return 0;
    }
}

int direction(int value)
{
    return value < -STICK_DEAD_ZONE ? -1 : value > STICK_DEAD_ZONE ? 1 : 0;
}

}  // namespace

SdlGamepad::SdlGamepad(KeySources& keys) : keys_(keys)
{
    // Without the subsystem the game simply has no gamepads.
    available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlGamepad::~SdlGamepad()
{
    // SDL_Quit may have gone first (the backend quits SDL before its members go) and closed everything.
    if (available_ && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
        close();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

void SdlGamepad::set_client_size(int width, int height)
{
    client_width_ = std::max(1, width);
    client_height_ = std::max(1, height);
}

void SdlGamepad::note_pointer(int x, int y)
{
    pointer_x_ = x;
    pointer_y_ = y;
}

bool SdlGamepad::closes_box(const SDL_Event& e)
{
    return e.type == SDL_CONTROLLERBUTTONDOWN &&
           (e.cbutton.button == SDL_CONTROLLER_BUTTON_A || e.cbutton.button == SDL_CONTROLLER_BUTTON_START);
}

void SdlGamepad::open(int device_index)
{
    if (!SDL_IsGameController(device_index)) return;
    controller_ = SDL_GameControllerOpen(device_index);
    if (controller_ == nullptr) return;
    instance_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_));
}

void SdlGamepad::open_first_available()
{
    for (int i = 0; i < SDL_NumJoysticks() && controller_ == nullptr; ++i) open(i);
}

void SdlGamepad::close()
{
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
    controller_ = nullptr;
    instance_ = -1;
}

void SdlGamepad::hold(int input, int virtual_key, bool down, std::deque<Event>& out)
{
    const bool was = held_.count(input) != 0;
    if (was == down) return;
    if (down) {
        held_[input] = virtual_key;
    } else {
        held_.erase(input);
    }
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

void SdlGamepad::axis(int which, int value, uint32_t now_ms, std::deque<Event>& out)
{
    const int d = direction(value);
    switch (which) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        hold(STICK_LEFT, VK_LEFT, d < 0, out);
        hold(STICK_RIGHT, VK_RIGHT, d > 0, out);
        return;
    case SDL_CONTROLLER_AXIS_LEFTY:
        hold(STICK_UP, VK_UP, d < 0, out);
        hold(STICK_DOWN, VK_DOWN, d > 0, out);
        return;
    case SDL_CONTROLLER_AXIS_RIGHTX: right_x_ = value; break;
    case SDL_CONTROLLER_AXIS_RIGHTY: right_y_ = value; break;
    default: return;  // the triggers are not used
    }
    const bool deflected = direction(right_x_) != 0 || direction(right_y_) != 0;
    if (deflected == looking_) return;
    tick(now_ms, out);
    looking_ = deflected;
    if (looking_) {
        look_ms_ = now_ms;
        carry_x_ = carry_y_ = 0;
        // Mouse-look is the pointer's distance from the centre: start there, so the camera does not jump.
        if (!keys_.down(VK_LBUTTON)) {
            pointer_x_ = client_width_ / 2;
            pointer_y_ = client_height_ / 2;
            out.push_back(Event{EventKind::MouseMove, 0, pointer_x_, pointer_y_});
        }
    }
    hold(LOOK_BUTTON, VK_LBUTTON, looking_, out);
}

void SdlGamepad::tick(uint32_t now_ms, std::deque<Event>& out)
{
    if (!looking_) return;
    const int64_t elapsed = (int64_t)(uint32_t)(now_ms - look_ms_);
    look_ms_ = now_ms;
    carry_x_ += direction(right_x_) * LOOK_PIXELS_PER_SECOND * elapsed;
    carry_y_ += direction(right_y_) * LOOK_PIXELS_PER_SECOND * elapsed;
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

bool SdlGamepad::handle(const SDL_Event& e, std::deque<Event>& out)
{
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        if (controller_ == nullptr) open(e.cdevice.which);  // a device index here
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (e.cdevice.which != instance_) return true;  // an instance id here
        // Whatever it held goes up, as if let go.
        right_x_ = right_y_ = 0;
        if (looking_) axis(SDL_CONTROLLER_AXIS_RIGHTX, 0, e.cdevice.timestamp, out);
        while (!held_.empty()) hold(held_.begin()->first, held_.begin()->second, false, out);
        close();
        open_first_available();
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int key = button_key(e.cbutton.button);
        if (e.cbutton.which == instance_ && key != 0) {
            hold(e.cbutton.button, key, e.type == SDL_CONTROLLERBUTTONDOWN, out);
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.which == instance_) axis(e.caxis.axis, e.caxis.value, e.caxis.timestamp, out);
        return true;
    default:
        return false;
    }
}

}  // namespace qv::platform

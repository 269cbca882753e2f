// SDL's controllers onto the standard layout's mapping: SDL names each button and axis, the mapping holds the
// game's keys; a controller unplugged lets go of everything it held, and the next one plugged in takes over.
#include "backends/sdl/sdl_gamepad.h"

#include <SDL.h>

namespace qv::platform {
namespace {

// SDL's buttons in the standard layout; the rest (guide, stick presses, paddles) are not the game's.
bool pad_button(int sdl_button, PadButton& out)
{
    switch (sdl_button) {
    case SDL_CONTROLLER_BUTTON_A: out = PadButton::South; return true;
    case SDL_CONTROLLER_BUTTON_B: out = PadButton::East; return true;
    case SDL_CONTROLLER_BUTTON_X: out = PadButton::West; return true;
    case SDL_CONTROLLER_BUTTON_Y: out = PadButton::North; return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: out = PadButton::LeftShoulder; return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: out = PadButton::RightShoulder; return true;
    case SDL_CONTROLLER_BUTTON_BACK: out = PadButton::Back; return true;
    case SDL_CONTROLLER_BUTTON_START: out = PadButton::Start; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: out = PadButton::DpadUp; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = PadButton::DpadDown; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = PadButton::DpadLeft; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = PadButton::DpadRight; return true;
    default: return false;
    }
}

// SDL's stick axes; the triggers are not the game's.
bool pad_axis(int sdl_axis, PadAxis& out)
{
    switch (sdl_axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: out = PadAxis::LeftX; return true;
    case SDL_CONTROLLER_AXIS_LEFTY: out = PadAxis::LeftY; return true;
    case SDL_CONTROLLER_AXIS_RIGHTX: out = PadAxis::RightX; return true;
    case SDL_CONTROLLER_AXIS_RIGHTY: out = PadAxis::RightY; return true;
    default: return false;
    }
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

bool SdlGamepad::closes_box(const SDL_Event& e)
{
    PadButton button{};
    return e.type == SDL_CONTROLLERBUTTONDOWN && pad_button(e.cbutton.button, button) &&
           GamepadKeys::closes_box(button);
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

bool SdlGamepad::handle(const SDL_Event& e, std::deque<Event>& out)
{
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        if (controller_ == nullptr) open(e.cdevice.which);  // a device index here
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (e.cdevice.which != instance_) return true;  // an instance id here
        keys_.release_all(e.cdevice.timestamp, out);
        close();
        open_first_available();
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        PadButton button{};
        if (e.cbutton.which == instance_ && pad_button(e.cbutton.button, button)) {
            keys_.button(button, e.type == SDL_CONTROLLERBUTTONDOWN, out);
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        PadAxis axis{};
        if (e.caxis.which == instance_ && pad_axis(e.caxis.axis, axis)) {
            keys_.axis(axis, e.caxis.value, e.caxis.timestamp, out);
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qv::platform

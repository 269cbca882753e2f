// A modal message box in a window of its own, drawn by us (presentation/message_box) so that Japanese texts show
// everywhere. Its loop runs until OK, Enter, Escape, Space, a pad's A or Start, the close button or a deadline.
#pragma once

#include <SDL.h>

#include <string>

#include "backends/sdl/sdl_events.h"
#include "presentation/message_box/box_layout.h"

namespace qv::platform {

// Shows `box` centred over `owner` (null: on the screen's centre) and returns when it is closed, or at SDL tick
// `deadline` unless that is 0. Every event the loop takes also goes to `owner_events`, so the game window sets
// aside what the game should see later (a key released while the box was open, a close request).
void run_sdl_message_box(SDL_Window* owner, const std::string& caption_utf8, const BoxLayout& box,
                         const BitmapFont& font, Uint32 deadline, SdlEventHandler& owner_events);

}  // namespace qv::platform

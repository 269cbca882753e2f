// Presentation into an SDL window of any size: the picture scaled into its rectangle (presentation/present_scaling.h), bars
// painted black. Shared by the SDL backend's frames, its repaints after a resize and its message boxes.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "presentation/present_scaling.h"

namespace qv::platform {

// Shows X8R8G8B8 rows (pitch in bytes) in `window`: the picture goes into the rectangle where a
// game_width x game_height picture fits the client area; a picture of another size (a larger render target)
// is scaled into the same rectangle. A same-size picture is copied, a whole magnification under integer scaling repeats
// pixels, anything else is filtered linearly. False when the window has no surface or SDL fails.
bool present_scaled(SDL_Window* window, const uint32_t* pixels, int width, int height, int pitch_bytes,
                    int game_width, int game_height, ScalingFilter filter);

// Copies 32-bit X8R8G8B8 rows to a window through its surface, stretched to it when the sizes differ; false
// when the window has no surface.
bool blit_to_window(SDL_Window* window, const uint32_t* pixels, int width, int height, int pitch);

}  // namespace qv::platform

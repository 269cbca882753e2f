// Scaled presentation through the window surface: one plain blit at the picture's own size (so a 640 x 480
// window shows the device's pixels unchanged), nearest-pixel for whole magnifications (under either filter: a
// linear stretch by exactly 2 would only blur), SDL's linear stretch otherwise.
#include "backends/sdl/sdl_present.h"

namespace qv::platform {

namespace {

constexpr Uint32 BAR_COLOUR = 0;

void paint_bars(SDL_Surface* target, const PictureRect& r)
{
    const SDL_Rect bars[4] = {
        {0, 0, target->w, r.y},                                  // above
        {0, r.y + r.height, target->w, target->h - r.y - r.height},  // below
        {0, r.y, r.x, r.height},                                 // left
        {r.x + r.width, r.y, target->w - r.x - r.width, r.height},  // right
    };
    for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) {
            SDL_FillRect(target, &bar, BAR_COLOUR);
        }
    }
}

// Our rows are X8R8G8B8 in memory; surfaces of either 32-bit XRGB layout take them as they are.
bool same_layout(Uint32 format)
{
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

int stretch_linear(SDL_Surface* source, SDL_Surface* target, SDL_Rect* dest)
{
    if (same_layout(target->format->format)) {
        SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(source->pixels, source->w, source->h, 32, source->pitch,
                                                               target->format->format);
        if (view == nullptr) {
            return -1;
        }
        const int result = SDL_SoftStretchLinear(view, nullptr, target, dest);
        SDL_FreeSurface(view);
        return result;
    }
    // Another window format: convert once, then stretch in that format.
    SDL_Surface* converted = SDL_ConvertSurface(source, target->format, 0);
    if (converted == nullptr) {
        return -1;
    }
    const int result = SDL_SoftStretchLinear(converted, nullptr, target, dest);
    SDL_FreeSurface(converted);
    return result;
}

}  // namespace

bool present_scaled(SDL_Window* window, const uint32_t* pixels, int width, int height, int pitch_bytes,
                    int game_width, int game_height, ScalingFilter filter)
{
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    const PictureRect r = fit_picture(target->w, target->h, game_width, game_height, filter);
    if (r.width <= 0 || r.height <= 0) {
        return SDL_UpdateWindowSurface(window) == 0;  // a minimised window: nothing to show
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                             pitch_bytes, SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) {
        return false;
    }
    paint_bars(target, r);
    SDL_Rect dest{r.x, r.y, r.width, r.height};
    int result = 0;
    if (r.width == width && r.height == height) {
        result = SDL_BlitSurface(source, nullptr, target, &dest);
    } else if (r.width % width == 0 && r.height % height == 0) {
        result = SDL_BlitScaled(source, nullptr, target, &dest);  // whole multiples: each pixel a crisp block
    } else {
        result = stretch_linear(source, target, &dest);
    }
    SDL_FreeSurface(source);
    return result == 0 && SDL_UpdateWindowSurface(window) == 0;
}

bool blit_to_window(SDL_Window* window, const uint32_t* pixels, int width, int height, int pitch)
{
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) {
        return false;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, pitch,
                                                             SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) {
        return false;
    }
    const bool same_size = target->w == width && target->h == height;
    const int blitted = same_size ? SDL_BlitSurface(source, nullptr, target, nullptr)
                                  : SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return blitted == 0 && SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace qv::platform

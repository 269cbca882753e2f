// The picture-rectangle arithmetic of present_scaling.h: whole numbers only, so the same window size gives the
// same rectangle and the same mouse mapping everywhere.
#include "presentation/present_scaling.h"

#include <algorithm>
#include <cstdint>

namespace qv::platform {

PictureRect fit_picture(int client_width, int client_height, int picture_width, int picture_height,
                        ScalingFilter filter)
{
    PictureRect r;
    if (client_width <= 0 || client_height <= 0 || picture_width <= 0 || picture_height <= 0) {
        return r;
    }
    const int whole = std::min(client_width / picture_width, client_height / picture_height);
    if (filter == ScalingFilter::Integer && whole >= 1) {
        r.width = picture_width * whole;
        r.height = picture_height * whole;
    } else if (int64_t{client_width} * picture_height >= int64_t{client_height} * picture_width) {
        // Wider than the picture: full height, bars left and right.
        r.height = client_height;
        r.width = static_cast<int>(int64_t{client_height} * picture_width / picture_height);
    } else {
        r.width = client_width;
        r.height = static_cast<int>(int64_t{client_width} * picture_height / picture_width);
    }
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);
    r.x = (client_width - r.width) / 2;
    r.y = (client_height - r.height) / 2;
    return r;
}

namespace {

// One axis: the game pixel whose cell on screen holds the position.
int map_axis(int position, int start, int extent, int game_extent)
{
    if (extent <= 0 || game_extent <= 0) {
        return 0;
    }
    const int64_t offset = std::clamp<int64_t>(int64_t{position} - start, 0, extent - 1);
    return static_cast<int>(offset * game_extent / extent);
}

}  // namespace

GamePoint map_to_game(const PictureRect& picture, int game_width, int game_height, int client_x, int client_y)
{
    return GamePoint{map_axis(client_x, picture.x, picture.width, game_width),
                     map_axis(client_y, picture.y, picture.height, game_height)};
}

int startup_window_scale(int usable_width, int usable_height, int game_width, int game_height)
{
    if (game_width <= 0 || game_height <= 0) {
        return 1;
    }
    const int64_t comfortable_height = int64_t{usable_height} * 2 / 3;
    int scale = 1;
    while (int64_t{game_height} * (scale + 1) <= comfortable_height &&
           int64_t{game_width} * (scale + 1) <= usable_width) {
        ++scale;
    }
    return scale;
}

}  // namespace qv::platform

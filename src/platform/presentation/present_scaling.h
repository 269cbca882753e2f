// Where the game's fixed-size picture goes in a window of any size, and back: the picture rectangle with its
// aspect kept (bars where the shapes differ), whole-multiple fits, mouse positions mapped to game pixels.
#pragma once

namespace qv::platform {

// How a picture is fitted to a larger window: whole multiples only (crisp pixels, bars around), or filling the
// window with the aspect kept (whole magnifications still come out crisp).
enum class ScalingFilter { Integer, Smooth };

// A rectangle of the client area in window pixels.
struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture (picture_width x picture_height) placed in a client area, centred, aspect kept. Integer scaling
// takes the largest whole multiple that fits; a client area smaller than the picture itself shrinks it as
// smooth scaling does. Empty for an empty client area or picture.
PictureRect fit_picture(int client_width, int client_height, int picture_width, int picture_height,
                        ScalingFilter filter);

// A client-area position in game pixels (0 .. game_width - 1, 0 .. game_height - 1); positions over the bars
// are clamped to the picture's nearest edge.
struct GamePoint {
    int x = 0;
    int y = 0;
};
GamePoint map_to_game(const PictureRect& picture, int game_width, int game_height, int client_x, int client_y);

// The window scale at start: the largest whole one at which the window fits the usable desktop, its height at
// most two thirds of the usable height; never below 1.
int startup_window_scale(int usable_width, int usable_height, int game_width, int game_height);

}  // namespace qv::platform

// The game window's icon: painted by the game's own art code, which the launcher does not know; the executable
// links a file that hands the picture over before main runs (tools/icons/window_icon_install.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace qv::launch {

// A square picture, A8R8G8B8 rows of `size` pixels each.
void set_window_icon(std::vector<uint32_t> pixels, int size);
const std::vector<uint32_t>& window_icon_pixels();
int window_icon_size();

}  // namespace qv::launch

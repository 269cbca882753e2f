// Linked into the game executable only: paints the desktop icon once at the size window managers show best
// and hands it to the launcher for the window (_NET_WM_ICON), so the icon needs no file at run time.
#include <cstdint>
#include <vector>

#include "assets/pictures.h"
#include "launch/window_icon.h"

namespace {

constexpr int WINDOW_ICON_SIZE = 64;
constexpr int BYTES_PER_PIXEL = 4;

const bool installed = [] {
    const std::vector<uint8_t> bgra = qv::assets::paint_icon(WINDOW_ICON_SIZE).to_bgra();
    std::vector<uint32_t> argb(bgra.size() / BYTES_PER_PIXEL);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &bgra[i * BYTES_PER_PIXEL];
        argb[i] = (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    qv::launch::set_window_icon(std::move(argb), WINDOW_ICON_SIZE);
    return true;
}();

}  // namespace

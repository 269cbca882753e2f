// The icon handed over at start; empty when the executable linked none (the window then has the desktop's).
#include "launch/window_icon.h"

#include <cstddef>
#include <utility>

namespace qv::launch {

namespace {
struct Icon {
    std::vector<uint32_t> pixels;
    int size = 0;
};
Icon& icon()
{
    static Icon the_icon;
    return the_icon;
}
}  // namespace

void set_window_icon(std::vector<uint32_t> pixels, int size)
{
    const bool whole = size > 0 && pixels.size() == (std::size_t)size * (std::size_t)size;
    icon().pixels = whole ? std::move(pixels) : std::vector<uint32_t>{};
    icon().size = whole ? size : 0;
}

const std::vector<uint32_t>& window_icon_pixels()
{
    return icon().pixels;
}

int window_icon_size()
{
    return icon().size;
}

}  // namespace qv::launch

// The render-scale setting of software devices and the scale a device draws at: fixed, or matched to the
// height of the picture the backend shows, never above MAX_RENDER_SCALE.
#include <algorithm>

#include "backend.h"
#include "d3d8/device.h"
#include "d3d8/software_device.h"

namespace qv::d3d8 {

namespace {

int configured_scale = 1;

}  // namespace

void set_render_scale(int scale)
{
    configured_scale = scale >= AUTO_RENDER_SCALE && scale <= MAX_RENDER_SCALE ? scale : 1;
}

int render_scale_setting()
{
    return configured_scale;
}

int effective_render_scale(int configured, int back_buffer_height)
{
    if (configured >= 1 && configured <= MAX_RENDER_SCALE) {
        return configured;
    }
    if (configured != AUTO_RENDER_SCALE) {
        return 1;
    }
    const platform::Backend* backend = platform::backend();
    const int shown = backend != nullptr ? backend->presented_height() : 0;
    return matching_render_scale(shown, back_buffer_height);
}

int matching_render_scale(int picture_height, int back_buffer_height)
{
    if (picture_height <= 0 || back_buffer_height <= 0) {
        return 1;
    }
    const int scale = (picture_height + back_buffer_height - 1) / back_buffer_height;
    return std::clamp(scale, 1, MAX_RENDER_SCALE);
}

int device_render_scale(IDirect3DDevice8* device)
{
    const Device* soft = software_device(device);
    return soft != nullptr && soft->render_scale() > 0 ? soft->render_scale() : 1;
}

}  // namespace qv::d3d8

// stb_image and stb_image_resize as peers: their implementations compiled here, with the build's own flags.
// Only the benchmarks link this file.
#include "peers.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>
#include <stb_image_resize.h>

namespace qv::peers {

// Decodes through stb, then copies the pixels into a buffer that Pixels owns, so stb's allocation
// is freed here and the caller has nothing of stb's to release. The pitch comes from the requested
// channels, not the stored count, so channels must not be 0. A failed decode gives a default
// Pixels.
Pixels stb_decode(const uint8_t* file, size_t size, int channels) {
    Pixels out;
    int stored_channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file, static_cast<int>(size), &out.width, &out.height,
                                            &stored_channels, channels);
    if (!pixels) return {};
    out.pitch = static_cast<size_t>(out.width) * channels;
    out.bytes.reset(new uint8_t[out.pitch * out.height]);
    std::memcpy(out.bytes.get(), pixels, out.pitch * out.height);
    stbi_image_free(pixels);
    return out;
}

// Leaves out the copy that stb_decode makes. The free needs no branch for a failed decode, since
// it accepts null.
bool stb_decode_and_free(const uint8_t* file, size_t size, int channels) {
    int width = 0, height = 0, stored_channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file, static_cast<int>(size), &width, &height, &stored_channels, channels);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

// Filters all four channels alike, with no alpha weighting and no sRGB conversion. Pitches are in
// bytes.
bool stb_resize_triangle(const uint8_t* source, int source_width, int source_height, int source_pitch,
                         uint8_t* dest, int dest_width, int dest_height, int dest_pitch) {
    constexpr int CHANNELS = 4;
    return stbir_resize_uint8_generic(source, source_width, source_height, source_pitch, dest, dest_width,
                                      dest_height, dest_pitch, CHANNELS, STBIR_ALPHA_CHANNEL_NONE, 0,
                                      STBIR_EDGE_WRAP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
                                      nullptr) != 0;
}

}  // namespace qv::peers

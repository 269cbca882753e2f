// libsquish as the DXT peer: range-fit compression and its block decoder. Blocks are handed to libsquish one
// at a time on the calling thread: its whole-image calls spread over every core (OpenMP), which would measure
// the machine rather than the compressor. Only the benchmarks link this file.
#include <cstring>

#include <squish.h>

#include "peers.h"

namespace qv::peers {
namespace {

constexpr int BLOCK = 4;
constexpr int BYTES_PER_PIXEL = 4;

int squish_flags(DxtKind kind) { return kind == DxtKind::Dxt1 ? squish::kDxt1 : squish::kDxt5; }

}  // namespace

std::vector<uint8_t> squish_compress(const uint8_t* rgba, int width, int height, DxtKind kind) {
    const int flags = squish_flags(kind) | squish::kColourRangeFit;
    const int block_bytes = kind == DxtKind::Dxt1 ? 8 : 16;
    std::vector<uint8_t> blocks(squish::GetStorageRequirements(width, height, squish_flags(kind)));
    uint8_t pixels[BLOCK * BLOCK * BYTES_PER_PIXEL];
    uint8_t* out = blocks.data();
    const size_t pitch = static_cast<size_t>(width) * BYTES_PER_PIXEL;
    for (int by = 0; by < height / BLOCK; ++by) {
        for (int bx = 0; bx < width / BLOCK; ++bx) {
            for (int row = 0; row < BLOCK; ++row)
                std::memcpy(&pixels[row * BLOCK * BYTES_PER_PIXEL],
                            &rgba[(static_cast<size_t>(by) * BLOCK + row) * pitch + bx * BLOCK * BYTES_PER_PIXEL],
                            BLOCK * BYTES_PER_PIXEL);
            squish::Compress(pixels, out, flags);
            out += block_bytes;
        }
    }
    return blocks;
}

std::vector<uint8_t> squish_decompress(const uint8_t* blocks, int width, int height, DxtKind kind) {
    const int block_bytes = kind == DxtKind::Dxt1 ? 8 : 16;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * BYTES_PER_PIXEL);
    uint8_t pixels[BLOCK * BLOCK * BYTES_PER_PIXEL];
    const size_t pitch = static_cast<size_t>(width) * BYTES_PER_PIXEL;
    for (int by = 0; by < height / BLOCK; ++by) {
        for (int bx = 0; bx < width / BLOCK; ++bx) {
            squish::Decompress(pixels, blocks, squish_flags(kind));
            blocks += block_bytes;
            for (int row = 0; row < BLOCK; ++row)
                std::memcpy(&rgba[(static_cast<size_t>(by) * BLOCK + row) * pitch + bx * BLOCK * BYTES_PER_PIXEL],
                            &pixels[row * BLOCK * BYTES_PER_PIXEL], BLOCK * BYTES_PER_PIXEL);
        }
    }
    return rgba;
}

}  // namespace qv::peers

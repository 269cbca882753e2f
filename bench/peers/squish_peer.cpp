// libsquish as the DXT peer: range-fit compression and its block decoder.
// Only the benchmarks link this file.
#include <squish.h>

#include "peers.h"

namespace qv::peers {
namespace {

int squish_flags(DxtKind kind) { return kind == DxtKind::Dxt1 ? squish::kDxt1 : squish::kDxt5; }

}  // namespace

std::vector<uint8_t> squish_compress(const uint8_t* rgba, int width, int height, DxtKind kind) {
    std::vector<uint8_t> blocks(squish::GetStorageRequirements(width, height, squish_flags(kind)));
    squish::CompressImage(rgba, width, height, blocks.data(), squish_flags(kind) | squish::kColourRangeFit);
    return blocks;
}

std::vector<uint8_t> squish_decompress(const uint8_t* blocks, int width, int height, DxtKind kind) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    squish::DecompressImage(rgba.data(), width, height, blocks, squish_flags(kind));
    return rgba;
}

}  // namespace qv::peers

// dxt1, dxt5 and their RMSE: our block compressor against libsquish's range fit, both decoded by libsquish's
// decoder for the error, which is measured over red, green and blue against the source picture.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compare/pictures.h"
#include "peers/peers.h"
#include "tasks.h"
#include "texture/codecs/dxt_encode.h"

namespace qv::bench {
namespace {

constexpr int BYTES_PER_PIXEL = 4;
constexpr int RGB_CHANNELS = 3;
constexpr int BLOCK = 4;

// Compresses block by block, left to right and then top to bottom, the order the decoder expects.
// Only whole blocks are taken, so width and height must be multiples of 4: 1024 x 1024 gives 256 x
// 256 blocks.
std::vector<uint8_t> our_compress(const RgbaPicture& picture, D3DFORMAT format) {
    const size_t block_bytes = dxt_block_bytes(format);
    const int blocks_wide = picture.width / BLOCK, blocks_high = picture.height / BLOCK;
    std::vector<uint8_t> out(block_bytes * blocks_wide * blocks_high);
    uint8_t pixels[BLOCK * BLOCK * BYTES_PER_PIXEL];
    uint8_t* block = out.data();
    const size_t pitch = static_cast<size_t>(picture.width) * BYTES_PER_PIXEL;
    for (int by = 0; by < blocks_high; ++by) {
        for (int bx = 0; bx < blocks_wide; ++bx) {
            // Gathers the block's four rows, which lie a full picture row apart, into 64 adjacent
            // bytes. For by 1, bx 2 and row 3 the copy starts at picture row 7, byte 32.
            for (int row = 0; row < BLOCK; ++row)
                std::memcpy(&pixels[row * BLOCK * BYTES_PER_PIXEL],
                            &picture.rgba[(static_cast<size_t>(by) * BLOCK + row) * pitch + bx * BLOCK * BYTES_PER_PIXEL],
                            BLOCK * BYTES_PER_PIXEL);
            compress_dxt_block(pixels, format, block);
            block += block_bytes;
        }
    }
    return out;
}

// Alpha is skipped in both the sum and the divisor. The first picture sets the count, so it must
// not be empty and the second must be at least as long. If every colour channel is off by 2, the
// result is 2.
double rmse_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += BYTES_PER_PIXEL)
        for (int c = 0; c < RGB_CHANNELS; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    return std::sqrt(sum / (a.size() / BYTES_PER_PIXEL * RGB_CHANNELS));
}

}  // namespace

void run_dxt_tasks(const Options& options, std::vector<ResultRow>& rows) {
    const int size = options.size;
    const double pixels = static_cast<double>(size) * size;
    const struct {
        const char* task;
        const char* rmse_task;
        D3DFORMAT format;
        peers::DxtKind kind;
        bool opaque;
    } cases[] = {{"dxt1", "dxt1-rmse", D3DFMT_DXT1, peers::DxtKind::Dxt1, true},
                 {"dxt5", "dxt5-rmse", D3DFMT_DXT5, peers::DxtKind::Dxt5, false}};
    for (const auto& c : cases) {
        // One pass yields both rows, so asking for either the speed or the error runs the
        // compression and reports both.
        if (!options.wanted(c.task) && !options.wanted(c.rmse_task)) continue;
        const RgbaPicture picture = make_photo_picture(size, size, c.opaque);
        std::vector<uint8_t> our_blocks, peer_blocks;
        // The timed functions also leave their output in the two vectors, so the errors below are
        // measured on blocks from the timed runs and no extra compression is needed.
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_blocks = our_compress(picture, c.format); },
            [&] { peer_blocks = peers::squish_compress(picture.rgba.data(), size, size, c.kind); });
        rows.push_back(rate_row(c.task, times, pixels, "libsquish (range fit)"));
        // Both sets of blocks are decoded by the same independent decoder.
        const double our_error = rmse_rgb(picture.rgba, peers::squish_decompress(our_blocks.data(), size, size, c.kind));
        const double peer_error =
            rmse_rgb(picture.rgba, peers::squish_decompress(peer_blocks.data(), size, size, c.kind));
        rows.push_back(error_row(c.rmse_task, our_error, peer_error, "libsquish (range fit)", "RMSE"));
    }
}

}  // namespace qv::bench

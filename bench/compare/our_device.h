// Our software device over the headless backend, as the benchmarks use it: textures made from logged levels,
// logged frames replayed call by call, the presented picture kept on request.
// In: a DrawLog; out: pictures (top row first, bytes B, G, R, X).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "d3d8/types.h"
#include "draw_log.h"
#include "backends/headless/headless_backend.h"

namespace qv::bench {

class OurDevice {
public:
    OurDevice(int width, int height);
    ~OurDevice();
    OurDevice(const OurDevice&) = delete;
    OurDevice& operator=(const OurDevice&) = delete;

    bool ok() const { return device_ != nullptr; }
    IDirect3DDevice8* device() const { return device_; }

    // Makes an A8R8G8B8 managed texture per logged texture, every level filled from the logged pixels.
    bool upload_textures(const DrawLog& log);
    // Replays the frame, Clear to Present.
    void draw(const LoggedFrame& frame);
    // Replays the frame once more and keeps the picture it presents.
    std::vector<uint8_t> picture(const LoggedFrame& frame);

private:
    std::unique_ptr<platform::HeadlessBackend> backend_;
    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
    std::map<int, IDirect3DTexture8*> textures_;
    bool keep_picture_ = false;
    std::vector<uint8_t> picture_;
};

// Peak signal-to-noise ratio in dB over the first three bytes of each 4-byte pixel of two pictures of one size
// (B, G, R of B, G, R, X rows; R, G, B of R, G, B, A rows); infinite when they are equal.
double psnr_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace qv::bench

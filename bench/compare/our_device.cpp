// The software device as a benchmark subject: one headless window, one device with a 16-bit depth buffer like
// the game's, and the logged calls replayed in their order through the device's own interface.
#include "our_device.h"

#include <cmath>
#include <cstring>

#include "backend.h"
#include "d3d8/software_device.h"

namespace qv::bench {
namespace {

// Replays logged Direct3D 8 calls on the software device, without a visible window, and can keep
// the resulting picture for comparison. The constructor sets up backend, window and device in that
// order and stops at the first that fails, so the object must be tested with ok() before use.
// Textures are uploaded next, since draw looks them up by their logged id. The capture callback
// runs under the flag keep_picture_, which keeps timed draws free of the copying.
constexpr double PEAK = 255.0;
constexpr int CHANNELS_COMPARED = 3;  // red, green, blue; the fourth byte is X

}  // namespace

OurDevice::OurDevice(int width, int height) : backend_(std::make_unique<platform::HeadlessBackend>()) {
    platform::set_backend(backend_.get());
    // The callback holds this, so the object must stay at its address while the backend can call
    // it. Rows are copied one by one to drop any padding: pitch_bytes may exceed w * 4, while
    // picture_ is tightly packed.
    backend_->set_capture([this](uint64_t, const uint32_t* pixels, int w, int h, int pitch_bytes) {
        if (!keep_picture_) return;
        picture_.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(&picture_[static_cast<size_t>(y) * w * 4],
                        reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitch_bytes,
                        static_cast<size_t>(w) * 4);
    });
    if (!backend_->open_window("bench", width, height)) return;
    d3d_ = d3d8::create_direct3d(d3d8::default_device_config());
    if (!d3d_) return;
    // The presentation the game itself asks for: windowed, X8R8G8B8, a 16-bit depth buffer.
    device_ = d3d8::create_windowed_device(d3d_, width, height);
}

// Releases in the reverse order of creation and copes with a constructor that stopped early. The
// global backend pointer is cleared here because backend_ itself is destroyed right after this
// body.
OurDevice::~OurDevice() {
    for (auto& [id, texture] : textures_) texture->Release();
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    platform::set_backend(nullptr);
}

bool OurDevice::upload_textures(const DrawLog& log) {
    for (const auto& [id, logged] : log.textures) {
        // An id without levels gets no texture, and draw then binds null for it.
        if (logged.levels.empty()) continue;
        IDirect3DTexture8* texture = nullptr;
        if (device_->CreateTexture(logged.levels[0].width, logged.levels[0].height,
                                   static_cast<UINT>(logged.levels.size()), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &texture) < 0)
            return false;
        // Stored before the levels are filled, so the destructor releases the texture even when a
        // lock below fails.
        textures_[id] = texture;
        for (size_t level = 0; level < logged.levels.size(); ++level) {
            const LoggedLevel& source = logged.levels[level];
            D3DLOCKED_RECT locked{};
            if (texture->LockRect(static_cast<UINT>(level), &locked, nullptr, 0) < 0) return false;
            // The locked surface has its own row length in Pitch, while the logged rows are packed
            // at width * 4 bytes, so one copy of the whole level would shear the picture if the
            // two differ.
            for (int y = 0; y < source.height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                            &source.bgra[static_cast<size_t>(y) * source.width * 4],
                            static_cast<size_t>(source.width) * 4);
            texture->UnlockRect(static_cast<UINT>(level));
        }
    }
    return true;
}

// The generic fields a, b and c change meaning with the kind of call; for Clear they are flags,
// colour and stencil. Return codes are ignored, so a refused call does not stop the replay.
void OurDevice::draw(const LoggedFrame& frame) {
    for (const LoggedCall& call : frame.calls) {
        switch (call.kind) {
            case CallKind::Clear: device_->Clear(0, nullptr, call.a, call.b, call.z, call.c); break;
            case CallKind::BeginScene: device_->BeginScene(); break;
            case CallKind::EndScene: device_->EndScene(); break;
            case CallKind::Present: device_->Present(nullptr, nullptr, nullptr, nullptr); break;
            case CallKind::RenderState:
                device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(call.a), call.b);
                break;
            case CallKind::StageState:
                device_->SetTextureStageState(call.a, static_cast<D3DTEXTURESTAGESTATETYPE>(call.b), call.c);
                break;
            case CallKind::Transform: {
                D3DMATRIX matrix;
                std::memcpy(&matrix, call.matrix, sizeof matrix);
                device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(call.a), &matrix);
                break;
            }
            case CallKind::VertexShader: device_->SetVertexShader(call.a); break;
            case CallKind::SetTexture: {
                // Here a is the stage and b the texture id. An id that was not uploaded unbinds
                // the stage, so the previous texture does not stay in use.
                const auto found = textures_.find(static_cast<int>(call.b));
                device_->SetTexture(call.a, found == textures_.end() ? nullptr : found->second);
                break;
            }
            case CallKind::Draw:
                // b is the primitive count. The vertices of the frame's draws lie in one array, so
                // first_vertex must be a valid index into it, and the stride has to fit the format
                // set by the preceding VertexShader call.
                device_->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(call.a), call.b,
                                         &frame.vertices[call.first_vertex], sizeof(LoggedVertex));
                break;
        }
    }
}

// The flag is raised only around this draw. The result is a copy of what the last capture left, so
// the frame has to include a call that triggers one.
std::vector<uint8_t> OurDevice::picture(const LoggedFrame& frame) {
    keep_picture_ = true;
    draw(frame);
    keep_picture_ = false;
    return picture_;
}

// Expects four bytes per pixel. Pictures of different sizes, or empty ones, give 0 instead of an
// error.
double psnr_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < CHANNELS_COMPARED; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    // Averages over the compared channels only: a 2 x 2 picture has 16 bytes but 12 samples. If
    // each differs by 5, mse is 25 and the result is 10 * log10(65025 / 25), about 34.15 dB.
    const double mse = sum / (a.size() / 4 * CHANNELS_COMPARED);
    // Equal pictures have no error to divide by and give infinity, which the results table shows
    // as "-" and the JSON file as null.
    return mse > 0 ? 10.0 * std::log10(PEAK * PEAK / mse) : INFINITY;
}

}  // namespace qv::bench

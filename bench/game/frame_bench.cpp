// The cost of a playing frame: the game's own work (sixty creatures in sight, the eye over the island's middle)
// on a device that draws nothing, and the whole frame on the software device; the pacing wait is left out.
// Prints microseconds per frame and the share of the 30 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/pacing.h"
#include "assets/game_assets.h"
#include "game/frame.h"
#include "game/game_context.h"
#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "playing_scene.h"
#include "texture/texture.h"
#include "win32/types.h"

namespace {

// Accepts every call and draws nothing: what remains is the game's own work.
class NullDevice : public IDirect3DDevice8 {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D8** d3d) override { return *d3d = nullptr, D3DERR_INVALIDCALL; }
    HRESULT GetDeviceCaps(D3DCAPS8*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3D_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3D_OK; }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8**) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture8*, IDirect3DBaseTexture8*) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX* m) override
    {
        benchmark::DoNotOptimize(m);
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture8**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture8*) override { return D3D_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT count, const void* vertices, UINT) override
    {
        benchmark::DoNotOptimize(vertices);
        draws += 1;
        triangles += count;
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD) override { return D3D_OK; }
    HRESULT GetVertexShader(DWORD*) override { return D3DERR_INVALIDCALL; }

    uint64_t draws = 0;
    uint64_t triangles = 0;
};

// A clock that jumps a whole frame interval per read, so the wait ends at its first reading.
qv::platform::HeadlessBackend::Options no_wait_clock()
{
    qv::platform::HeadlessBackend::Options options;
    options.ms_per_clock_read = FRAME_INTERVAL_MS;
    options.work_ms = 0;
    return options;
}

// A run in progress: the player at the island's middle, all sixty creatures wandering within sight.
void set_up_playing(IDirect3DDevice8* device)
{
    IDirect3D8* d3d = game.d3d;
    IDirect3DTexture8* textures[TEXTURE_SLOT_COUNT];
    std::copy(std::begin(game.textures), std::end(game.textures), textures);
    game = GameContext{};
    game.d3d = d3d;
    std::copy(std::begin(textures), std::end(textures), game.textures);
    set_up_playing_scene(device);
}

// Runs frames of a run in progress and reports microseconds per frame and their share of the 30 ms frame.
void run_playing_frames(benchmark::State& state, IDirect3DDevice8* device)
{
    set_up_playing(device);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Contact would end the run; keep playing so every frame measures the same work.
        game.game_state = STATE_PLAYING;
        run_frame();
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    const double us_per_frame = elapsed.count() / (double)std::max<int64_t>(1, state.iterations());
    state.counters["us_per_frame"] = us_per_frame;
    state.counters["share_of_30ms_%"] = us_per_frame / (FRAME_INTERVAL_MS * 1000.0) * 100;
}

void BM_GameWorkPerPlayingFrame(benchmark::State& state)
{
    qv::platform::HeadlessBackend backend(no_wait_clock());
    qv::platform::Backend* previous = qv::platform::backend();
    qv::platform::set_backend(&backend);
    NullDevice device;
    run_playing_frames(state, &device);
    state.counters["draws_per_frame"] = (double)device.draws / (double)state.iterations();
    game = GameContext{};
    qv::platform::set_backend(previous);
}
BENCHMARK(BM_GameWorkPerPlayingFrame)->Unit(benchmark::kMicrosecond);

// The game's own fifteen pictures, painted and loaded as WinMain loads its files.
bool load_game_textures(IDirect3DDevice8* device)
{
    std::vector<qv::assets::AssetFile> files;
    std::string error;
    if (!qv::assets::make_game_files(files, error) || files.size() != TEXTURE_SLOT_COUNT) {
        return false;
    }
    bool all = true;
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        const auto& bytes = files[slot].bytes;
        all = all && SUCCEEDED(load_texture_from_memory(device, bytes.data(), (UINT)bytes.size(), 0, 0, 0, 0,
                                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_LINEAR,
                                                        FILTER_LINEAR, 0, nullptr, nullptr, &game.textures[slot]));
    }
    return all;
}

void release_game_textures()
{
    for (IDirect3DTexture8*& texture : game.textures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
}

void BM_WholePlayingFrameOnTheSoftwareDevice(benchmark::State& state)
{
    qv::platform::HeadlessBackend backend(no_wait_clock());
    qv::platform::Backend* previous = qv::platform::backend();
    qv::platform::set_backend(&backend);
    backend.open_window("Quorvane 1.4", 640, 480);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = qv::d3d8::create_windowed_device(d3d);
    if (device == nullptr) {
        state.SkipWithError("no software device");
    } else if (state.range(0) != 0 && !load_game_textures(device)) {
        state.SkipWithError("the game's pictures did not load");
    } else {
        run_playing_frames(state, device);
    }
    release_game_textures();
    if (device) {
        device->Release();
    }
    if (d3d) {
        d3d->Release();
    }
    game = GameContext{};
    qv::platform::set_backend(previous);
}

// Argument: 1 with the game's textures, 0 untextured (every file missing).
BENCHMARK(BM_WholePlayingFrameOnTheSoftwareDevice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

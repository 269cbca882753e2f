// The process: the Direct3D object, the window, the device, the texture table, the message loop that runs a
// frame whenever no message waits, and the teardown (textures, device, Direct3D). Exit code 0 on every path.
#include "app/window.h"
#include "game/frame.h"
#include "game/game_context.h"
#include "game/messages.h"
#include "texture/texture.h"
#include "win32/types.h"

namespace {
// Slot order of the texture table: the title, then images 00 to 0d.
constexpr const char* TEXTURE_FILES[TEXTURE_SLOT_COUNT] = {
    "t.qmd",  "00.qmd", "01.qmd", "02.qmd", "03.qmd", "04.qmd", "05.qmd", "06.qmd",
    "07.qmd", "08.qmd", "09.qmd", "0a.qmd", "0b.qmd", "0c.qmd", "0d.qmd"};

struct DeviceAttempt {
    D3DDEVTYPE type;
    DWORD behaviour;
};
// Each tried only when the one before was refused. None preserves the FPU: the game runs in single precision.
constexpr DeviceAttempt DEVICE_ATTEMPTS[] = {
    {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
};

bool create_direct3d()
{
    game.d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!game.d3d) {
        MessageBoxA(nullptr, D3D_CREATE_FAILED_TEXT, D3D_CREATE_FAILED_CAPTION, MB_ICONERROR);
        return false;
    }
    return true;
}

void open_window(HINSTANCE instance)
{
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    window_class.lpszClassName = WINDOW_CLASS_NAME;
    RegisterClassA(&window_class);

    // Outer size for a 640 x 480 client area inside a dialog frame and caption.
    const int width = CLIENT_WIDTH + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = CLIENT_HEIGHT + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    game.window = CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_TITLE, WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
}

bool create_device()
{
    D3DDISPLAYMODE mode{};
    game.d3d->GetAdapterDisplayMode(game.adapter, &mode);

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = CLIENT_WIDTH;
    params.BackBufferHeight = CLIENT_HEIGHT;
    params.BackBufferFormat = mode.Format;
    params.SwapEffect = D3DSWAPEFFECT_FLIP;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    // Kept as filled here, before creation may adjust the local copy; Reset uses it.
    game.present_params = params;

    bool created = false;
    for (const DeviceAttempt& attempt : DEVICE_ATTEMPTS) {
        if (SUCCEEDED(game.d3d->CreateDevice(game.adapter, attempt.type, game.window, attempt.behaviour, &params,
                                             &game.device))) {
            created = true;
            break;
        }
    }
    if (!created) {
        MessageBoxA(nullptr, D3D_INIT_FAILED_TEXT, WINDOW_TITLE, MB_ICONERROR);
    }
    return created;
}

// A file that fails leaves its slot null; its surfaces are then drawn untextured.
void load_textures()
{
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        load_texture_file(game.device, TEXTURE_FILES[slot], 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                          FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &game.textures[slot]);
    }
}

// One message per pass, frames only while the queue is empty; a close request ends it before the next pass.
void run_message_loop()
{
    while (game.quit_requested == 0) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            run_frame();
        }
    }
}

template <typename T>
void release(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void release_direct3d_objects()
{
    for (IDirect3DTexture8*& texture : game.textures) {
        release(texture);
    }
    release(game.device);
    release(game.d3d);
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int /*nCmdShow*/)
{
    if (create_direct3d()) {
        game.adapter = D3DADAPTER_DEFAULT;
        game.quit_requested = 0;
        open_window(hInstance);
        if (create_device()) {
            load_textures();
            run_message_loop();
        }
    }
    // The window and its class stay until the process ends.
    release_direct3d_objects();
    return 0;
}

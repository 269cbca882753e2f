// The process entry of the game: installs the window backend and runs WinMain; the exit code is WinMain's.
// Without a display WinMain still runs with no backend, so the game takes its own failure path and says why.
#include <memory>

#include "backend.h"
#include "win32/types.h"

int main()
{
    std::unique_ptr<qv::platform::Backend> window(qv::platform::create_sdl_backend());
    qv::platform::set_backend(window.get());
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    qv::platform::set_backend(nullptr);
    return result;
}

// The process entry of the browser game: the page calls main once the data file has arrived (and any
// texture files the player dropped are in place). The texture files are in /game of the in-memory file
// system, where the game looks for them as in its working folder; the page decides the rendering threads.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "backend.h"
#include "backends/web/web_backend.h"
#include "d3d8/software_device.h"
#include "win32/types.h"

extern "C" {
// Implemented in web/library_quorvane.js: the rendering threads the page chose (1 without WebAssembly threads).
int qv_web_render_threads();
}

int main()
{
    if (chdir("/game") != 0) {
        std::perror("quorvane: /game");
    }
    qv::d3d8::set_render_threads(qv_web_render_threads());
    std::unique_ptr<qv::platform::Backend> page(qv::platform::create_web_backend());
    qv::platform::set_backend(page.get());
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    qv::platform::set_backend(nullptr);
    return result;
}

// The process entry of the browser game: the page calls main once the data file has arrived (and any
// texture files the player dropped are in place). The texture files are in /game of the in-memory file
// system, where the game looks for them as in its working folder.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "backend.h"
#include "backends/web/web_backend.h"
#include "win32/types.h"

int main()
{
    if (chdir("/game") != 0) {
        std::perror("quorvane: /game");
    }
    std::unique_ptr<qv::platform::Backend> page(qv::platform::create_web_backend());
    qv::platform::set_backend(page.get());
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    qv::platform::set_backend(nullptr);
    return result;
}

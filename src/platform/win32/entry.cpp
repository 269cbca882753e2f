// The process entry of the game: reads the command line, installs the window backend and runs WinMain; the
// exit code is WinMain's. Without a display WinMain still runs with no backend, so the game takes its own
// failure path and says why.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "launch_options.h"
#include "launch_run.h"
#include "win32/types.h"

int main(int argc, char** argv)
{
    qv::platform::LaunchOptions options;
    const qv::platform::LaunchParse parse =
        qv::platform::parse_launch_options(std::vector<std::string>(argv, argv + argc), options);
    if (parse.action == qv::platform::LaunchAction::Exit) {
        std::fputs(parse.output.c_str(), parse.exit_code == 0 ? stdout : stderr);
        return parse.exit_code;
    }
    qv::platform::set_launch_options(options);

    std::unique_ptr<qv::platform::Backend> window(qv::platform::create_sdl_backend());
    qv::platform::LiveRun run;
    std::string error;
    if (!run.start(window.get(), options, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        return 1;
    }
    qv::platform::set_backend(run.backend());
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    qv::platform::set_backend(nullptr);
    if (!run.finish(error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        return 1;
    }
    return result;
}

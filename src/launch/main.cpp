// The process entry of the game: reads the command line, decides the window, the threads and the texture
// search, hands each to the layer it belongs to, builds the chain of backends and runs WinMain. Without a
// display WinMain still runs with no backend, so the game takes its own failure path; the entry then adds an
// English line and exit status 1. A game that started exits with WinMain's code.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"
#include "d3d8/software_device.h"
#include "launch/backend_chain.h"
#include "launch/data_search.h"
#include "launch/options.h"
#include "launch/start_outcome.h"
#include "launch/texture_search.h"
#include "system/environment.h"
#include "win32/types.h"

int main(int argc, char** argv)
{
    using namespace qv;
    launch::LaunchOptions options;
    const launch::LaunchParse parse =
        launch::parse_launch_options(std::vector<std::string>(argv, argv + argc), options);
    if (parse.action == launch::LaunchAction::Exit) {
        std::fputs(parse.output.c_str(), parse.exit_code == 0 ? stdout : stderr);
        return parse.exit_code;
    }
    launch::install_texture_search(
        launch::data_search_folders(options.data_dir, launch::current_data_environment()), stderr);
    d3d8::set_render_scale(options.render_scale);  // "auto" is 0 in both
    d3d8::set_render_threads(options.threads);     // 0 leaves the device's own choice

    platform::WindowSettings window_settings;
    window_settings.scale = options.scale;
    window_settings.fullscreen = options.fullscreen;
    window_settings.scaling = options.scaling;
    std::unique_ptr<platform::Backend> window(platform::create_sdl_backend(window_settings));
    launch::BackendChain chain;
    std::string error;
    if (!chain.start(window.get(), options, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        launch::remove_texture_search();
        return 1;
    }
    platform::set_backend(chain.backend());
    launch::StartFacts facts;
    const uint64_t devices_before = d3d8::devices_created();
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    facts.have_backend = window != nullptr;
    facts.window_opened = window && window->window_open();
    facts.devices_created = d3d8::devices_created() - devices_before;
    facts.display = platform::environment_value("DISPLAY");
    facts.wayland_display = platform::environment_value("WAYLAND_DISPLAY");
    platform::set_backend(nullptr);
    launch::remove_texture_search();
    // A journal that cannot be finished is a failed run even when the game closed normally.
    const bool journal_finished = chain.finish(error);
    if (!journal_finished) std::fprintf(stderr, "quorvane: %s\n", error.c_str());

    const launch::StartOutcome outcome = launch::decide_start_outcome(facts, result);
    if (!outcome.message.empty()) std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return journal_finished ? outcome.exit_status : 1;
}

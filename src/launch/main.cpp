// The process entry of the game: reads the command line and the settings file, decides the window, the threads
// and the texture search, hands each to the layer it belongs to, builds the chain of backends and runs WinMain;
// afterwards it writes back what the player changed in the window. Without a display WinMain still runs with no
// backend, so the game takes its own failure path; the entry then adds an English line and exit status 1. A
// game that started exits with WinMain's code.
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
#include "launch/settings.h"
#include "launch/start_outcome.h"
#include "launch/texture_search.h"
#include "launch/window_icon.h"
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
    // A settings file that cannot be read is a line on standard error, never a reason not to play.
    const std::string settings_path = options.use_settings ? launch::settings_file_path() : "";
    launch::SettingsLoad settings;
    if (!settings_path.empty()) {
        settings = launch::load_settings(settings_path);
        if (!settings.problem.empty()) std::fprintf(stderr, "quorvane: %s\n", settings.problem.c_str());
        launch::apply_settings(settings.settings, options);
    }
    const launch::DataEnvironment environment = launch::current_data_environment();
    launch::install_texture_search(launch::data_search_folders(options.data_dir, environment), stderr);
    d3d8::set_render_scale(options.render_scale);  // "auto" is 0 in both
    d3d8::set_render_threads(options.threads);     // 0 leaves the device's own choice

    platform::WindowSettings window_settings = launch::window_settings(options, settings.settings);
    window_settings.locale_dir = environment.locale_dir;
    window_settings.icon = launch::window_icon_pixels();
    window_settings.icon_size = launch::window_icon_size();
    std::unique_ptr<platform::WindowBackend> window(platform::create_sdl_backend(window_settings));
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

    // The window as the player left it, for the next start; a file we could not read is the player's to mend.
    if (!settings_path.empty() && facts.window_opened && settings.state != launch::SettingsState::Faulty) {
        const launch::Settings next = launch::settings_after_run(settings.settings, options, window->placement());
        std::string why;
        if (!launch::save_settings(settings_path, next, why)) {
            std::fprintf(stderr, "quorvane: settings not saved: %s\n", why.c_str());
        }
    }

    const launch::StartOutcome outcome = launch::decide_start_outcome(facts, result);
    if (!outcome.message.empty()) std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return journal_finished ? outcome.exit_status : 1;
}

// The process entry of the game: reads the command line and the settings file, decides the window, the threads
// and the texture search, hands each to the layer it belongs to, builds the chain of backends and runs WinMain;
// afterwards it writes back what the player changed in the window. Without a display WinMain still runs with no
// backend, so the game takes its own failure path; the entry then adds an English line and exit status 1. A
// game that started exits with WinMain's code; no exception leaves main.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"
#include "d3d8/software_device.h"
#include "journal/player.h"
#include "launch/backend_chain.h"
#include "launch/data_search.h"
#include "launch/options.h"
#include "launch/settings.h"
#include "launch/start_outcome.h"
#include "launch/texture_search.h"
#include "launch/window_icon.h"
#include "system/environment.h"
#include "win32/types.h"

namespace {

constexpr int EXIT_FAILED = 1;

int run(int argc, char** argv)
{
    using namespace qv;
    launch::LaunchOptions options;
    const launch::LaunchParse parse =
        launch::parse_launch_options(std::vector<std::string>(argv, argv + argc), options);
    if (parse.action == launch::LaunchAction::Exit) {
        std::fputs(parse.output.c_str(), parse.exit_code == 0 ? stdout : stderr);
        return parse.exit_code;
    }
    // The files the command line names are read before a window opens: until then a signal ends the process.
    launch::BackendChain chain;
    std::string error;
    if (!chain.prepare(options, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        return EXIT_FAILED;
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
    if (!chain.start(window.get(), options, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        launch::remove_texture_search();
        return EXIT_FAILED;
    }
    platform::set_backend(chain.backend());
    launch::StartFacts facts;
    const uint64_t devices_before = d3d8::devices_created();
    int result = 0;
    bool abandoned = false;
    try {
        result = WinMain(nullptr, nullptr, nullptr, 0);
    } catch (const platform::PlaybackAbandoned& stop) {
        // The files are still completed below: the journal and the trace hold the run as far as it went.
        std::fprintf(stderr, "quorvane: %s\n", stop.what());
        abandoned = true;
    }
    facts.have_backend = window != nullptr;
    facts.window_opened = window && window->window_open();
    facts.devices_created = d3d8::devices_created() - devices_before;
    facts.display = platform::environment_value("DISPLAY");
    facts.wayland_display = platform::environment_value("WAYLAND_DISPLAY");
    facts.display_failure = window == nullptr ? platform::sdl_display_failure() : "";
    platform::set_backend(nullptr);
    launch::remove_texture_search();
    // A journal or trace that cannot be finished is a failed run even when the game closed normally.
    const bool files_finished = chain.finish(error);
    if (!files_finished) std::fprintf(stderr, "quorvane: %s\n", error.c_str());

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
    return files_finished && !abandoned ? outcome.exit_status : EXIT_FAILED;
}

}  // namespace

// Every failure is a message and status 1: a memory limit or a file that cannot be used never aborts the game.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("quorvane: not enough memory to go on\n", stderr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "quorvane: %s\n", failure.what());
    } catch (...) {
        std::fputs("quorvane: stopped by an unexpected failure\n", stderr);
    }
    return EXIT_FAILED;
}

// The process entry of the game: reads the command line, installs the texture search and the window backend
// and runs WinMain. Without a display WinMain still runs with no backend, so the game takes its own failure
// path; the entry then adds an English line and exit status 1. A game that started exits with WinMain's code.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "d3d8/software_device.h"
#include "data_search.h"
#include "launch/texture_search.h"
#include "launch_options.h"
#include "launch_run.h"
#include "start_report.h"
#include "win32/types.h"

namespace {

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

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
    qv::platform::install_texture_search(
        qv::platform::data_search_folders(options.data_dir, qv::platform::current_data_environment()), stderr);
    qv::d3d8::set_render_scale(options.render_scale);  // "auto" is 0 in both
    qv::d3d8::set_render_threads(options.threads);       // 0 leaves the choice to the device

    std::unique_ptr<qv::platform::Backend> window(qv::platform::create_sdl_backend());
    qv::platform::LiveRun run;
    std::string error;
    if (!run.start(window.get(), options, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        qv::platform::remove_texture_search();
        return 1;
    }
    qv::platform::set_backend(run.backend());
    qv::platform::StartFacts facts;
    const uint64_t devices_before = qv::platform::devices_created();
    const int result = WinMain(nullptr, nullptr, nullptr, 0);
    facts.have_backend = window != nullptr;
    facts.window_opened = window && window->window_open();
    facts.devices_created = qv::platform::devices_created() - devices_before;
    facts.display = environment_value("DISPLAY");
    facts.wayland_display = environment_value("WAYLAND_DISPLAY");
    qv::platform::set_backend(nullptr);
    qv::platform::remove_texture_search();
    // A journal that cannot be finished is a failed run even when the game closed normally.
    const bool journal_finished = run.finish(error);
    if (!journal_finished) std::fprintf(stderr, "quorvane: %s\n", error.c_str());

    const qv::platform::StartOutcome outcome = qv::platform::decide_start_outcome(facts, result);
    if (!outcome.message.empty()) std::fprintf(stderr, "%s\n", outcome.message.c_str());
    return journal_finished ? outcome.exit_status : 1;
}

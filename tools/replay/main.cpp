// quorvane-replay: runs the unchanged game headless from a script of input events, with a virtual clock, and
// writes a trace, captured pictures and a draw log. Arguments in, the game's exit code (or a usage error) out.
#include <exception>
#include <iostream>
#include <new>

#include "cli/command_line.h"
#include "replay/game_probe.h"
#include "replay/replay_options.h"
#include "replay/replay_run.h"
#include "replay/script_file.h"
#include "win32/types.h"

namespace {

int run(int argc, char** argv)
{
    using namespace qv::replay;
    ReplayOptions options;
    std::string error;
    switch (parse_command_line(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case CommandLine::Help:
        std::cout << usage_text();
        return 0;
    case CommandLine::Version:
        std::cout << qv::cli::version_line("quorvane-replay");
        return 0;
    case CommandLine::Error:
        std::cerr << qv::cli::usage_error_text("quorvane-replay", error);
        return EXIT_USAGE;
    case CommandLine::Run:
        break;
    }
    std::vector<ScriptEvent> events;
    if (options.journal_path.empty() && !load_script(options.script_path, events)) {
        return EXIT_RUN_FAILED;
    }
    GameHooks hooks;
    hooks.entry = [] { return WinMain(nullptr, nullptr, nullptr, 0); };
    hooks.snapshot = snapshot_game;
    hooks.texture_id = game_texture_slot;
    return run_replay(options, events, hooks);
}

}  // namespace

// Every failure is a message and status 1: nothing the run meets (a memory limit included) aborts the tool.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "quorvane-replay: not enough memory to go on\n";
    } catch (const std::exception& failure) {
        std::cerr << "quorvane-replay: " << failure.what() << "\n";
    }
    return qv::replay::EXIT_RUN_FAILED;
}

// The game's command line: what a launcher or a player can choose without touching the game itself. The entry
// hands each decision to the layer it concerns; the game still sees a 640 x 480 window and device.
#pragma once

#include <string>
#include <vector>

#include "presentation/present_scaling.h"

namespace qv::launch {

using platform::ScalingFilter;

struct LaunchOptions {
    // Whole window scale; 0 picks the largest that fits the desktop comfortably.
    int scale = 0;
    bool fullscreen = false;
    // Smooth fills the window or screen; whole magnifications still come out crisp.
    ScalingFilter scaling = ScalingFilter::Smooth;
    // 1 to 4; 0 is "auto" (the whole scale matching the window or screen).
    int render_scale = 1;
    // Worker threads of the software device; 0 picks from the machine.
    int threads = 0;
    // Folder of the texture files; empty uses the default search.
    std::string data_dir;
    std::string record_file;
    std::string play_file;
    std::string trace_file;
    // The clock naps while the game's frame wait polls it; --busy-wait keeps the original spin.
    bool busy_wait = false;
    bool pause_on_focus_loss = true;
    // Read (and at close write) the settings file; --no-settings leaves it alone.
    bool use_settings = true;
    // Which of the settings above the command line gave: those win over the settings file for this run, and
    // what the file says of them is kept as it was.
    struct Given {
        bool scale = false;
        bool fullscreen = false;
        bool scaling = false;
        bool render_scale = false;
        bool threads = false;
    } given;
};

enum class LaunchAction { Run, Exit };

struct LaunchParse {
    LaunchAction action = LaunchAction::Run;
    int exit_code = 0;
    // What to print before exiting: usage or version on standard output (code 0) or an error and the usage on
    // standard error (code 2).
    std::string output;
};

// Parses argv (argv[0] is the program). Accepts "--opt value" and "--opt=value".
LaunchParse parse_launch_options(const std::vector<std::string>& args, LaunchOptions& options);

// The usage text printed by --help.
std::string launch_usage(const std::string& program);

}  // namespace qv::launch

// The game's command line through the one reader the tools use too, so the forms players know from other
// programs all work (--opt value, --opt=value, unique prefixes) and an unknown option is named as such.
#include "launch/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "cli/command_line.h"

namespace qv::launch {
namespace {

// The game's options in the tools' one reading of a command line; each row says whether it takes a value.
const cli::ToolOption GAME_OPTIONS[] = {
    {"data", true},           {"scale", true},         {"fullscreen", false}, {"integer-scaling", false},
    {"smooth-scaling", false}, {"render-scale", true}, {"threads", true},     {"record", true},
    {"play", true},           {"trace", true},         {"busy-wait", false},  {"no-pause-on-focus-loss", false},
    {"no-settings", false},
};

// A whole number in [low, high]; false for anything else (sign, spaces, trailing text).
bool parse_int(const char* text, int low, int high, int& out)
{
    // The first character has to be a digit because strtol itself would skip leading spaces and
    // accept a sign. A null pointer is refused here too, and so is an empty string, whose
    // terminator compares below '0'.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol stops at the first character that is not a digit, so "12px" leaves end at 'p' and is
    // refused, while "08" reads as 8. A number too big for long comes back as LONG_MAX, above the
    // limits of 4, 16 and 256 passed below, so the range test covers overflow as well. On failure
    // out keeps its old value.
    if (*end != '\0' || value < low || value > high) return false;
    out = (int)value;
    return true;
}

// The one line that says what is wrong and the one that says where to look, as git and coreutils do. The name
// is the game's, not argv[0]: the installed launcher runs the game by a path the player never typed.
LaunchParse usage_error(const std::string& /*program*/, const std::string& what)
{
    LaunchParse parse;
    parse.action = LaunchAction::Exit;
    // The status that the usage text promises for a usage error; LaunchParse ties it to standard
    // error, as against 0 for help and version.
    parse.exit_code = 2;
    parse.output = cli::usage_error_text("quorvane", what);
    return parse;
}

// --data must name a folder: a wrong name would otherwise play a white, untextured game.
std::string data_folder_problem(const std::string& folder)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is accepted. What the folder holds is not
    // looked at here.
    if (::stat(folder.c_str(), &info) != 0) {
        return "--data " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return "--data " + folder + ": not a folder";
    }
    // An empty string means there is no problem; the caller tests for exactly that.
    return "";
}

}  // namespace

// The text is written by hand and draws nothing from GAME_OPTIONS or from the ranges in
// parse_launch_options. A new option, a changed limit or a changed default has to be carried over
// here as well.
std::string launch_usage(const std::string& program)
{
    std::ostringstream text;
    text << "Usage: " << program << " [OPTION]...\n"
         << "Steer your card over the island and escape the creatures for as long as you can.\n"
         << "\n"
         << "Options:\n"
         << "  --data DIR            read the texture files from DIR (default: each file from\n"
         << "                        $XDG_DATA_HOME/quorvane or ~/.local/share/quorvane, else the installed\n"
         << "                        folder; from the build tree: the working folder, else the build's own)\n"
         << "  --scale N             window scale (1 is 640 x 480; default: the size the window had when the\n"
         << "                        game last closed, else the largest that fits)\n"
         << "  --fullscreen          start in desktop fullscreen\n"
         << "  --integer-scaling     scale by whole multiples only, crisp pixels, bars around\n"
         << "  --smooth-scaling      fill the window or screen, aspect kept (default)\n"
         << "  --render-scale N|auto draw the scene at N times 640 x 480 (1 to 4; default 1)\n"
         << "  --threads N           rendering threads (default: the machine's cores less one)\n"
         << "  --busy-wait           let the frame wait spin on the clock, as the game was written\n"
         << "                        (default: the clock naps while polled within one millisecond)\n"
         << "  --no-pause-on-focus-loss\n"
         << "                        keep playing while another window has the keyboard or the game is\n"
         << "                        minimised (P still pauses)\n"
         << "  --no-settings         neither read nor write the settings file\n"
         << "  --record FILE         write a journal of this run, to replay it later\n"
         << "  --play FILE           show a recorded journal in the window\n"
         << "  --trace FILE          write a JSON Lines trace of every frame\n"
         << "  -h, --help            show this help and exit\n"
         << "  -V, --version         show the version and exit\n"
         << "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\". Those given here win over the\n"
         << "settings file ($XDG_CONFIG_HOME/quorvane/quorvane.conf, or ~/.config/quorvane/quorvane.conf) for\n"
         << "this run and are not saved in it.\n"
         << "\n"
         << "Controls:                 keyboard and mouse      gamepad\n"
         << "  start a run             Enter                   Start\n"
         << "  walk, turn              arrow keys, W A S D     d-pad or left stick\n"
         << "  jump                    Shift or Space          A (south) or a shoulder button\n"
         << "  swing the camera        hold the left button    right stick\n"
         << "                          and move the mouse\n"
         << "  version and frame rate  numeric-pad 0           Back\n"
         << "  close a message box     Enter or OK             A or Start\n"
         << "  pause and go on         P or Pause (also when the window loses the keyboard or is minimised)\n"
         << "  fullscreen and back     F11 or Alt+Enter\n"
         << "  screenshot              F12 (a PNG in ~/Pictures/quorvane, or $XDG_PICTURES_DIR/quorvane)\n"
         << "  quit                    Ctrl+Q or close the window\n"
         << "The keys beside the arrows, Shift, Enter and numeric-pad 0 are set in the settings file.\n"
         << "\n"
         << "Exit status: 0 after a normal close, 1 when the game cannot start, 2 for a usage error.\n";
    return text.str();
}

// Reads the command line in stages: split it into names and values, answer help or version, check
// each value into a copy, refuse stray arguments, then hand the copy over. Each error returns
// before that last step, so the caller's options are either fully updated or not touched.
LaunchParse parse_launch_options(const std::vector<std::string>& args, LaunchOptions& options)
{
    // The name is used in the help text; usage_error takes it but prints a fixed one.
    const std::string program = args.empty() ? std::string("quorvane") : args[0];
    cli::ParsedArguments arguments;
    std::string error;
    // Leaves out the program name. With an empty vector begin() + 1 would point past the end, so
    // the range then runs from end to end and gives an empty list.
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (!cli::parse_arguments(rest, std::vector<cli::ToolOption>(std::begin(GAME_OPTIONS), std::end(GAME_OPTIONS)),
                              arguments, error)) {
        return usage_error(program, error);
    }
    // This comes before the values are checked, so --help together with --scale 99 still shows the
    // help, and help wins when both are asked for. An option the reader does not know has already
    // been refused above. The exit code keeps its default of 0.
    if (arguments.help || arguments.version) {
        LaunchParse parse;
        parse.action = LaunchAction::Exit;
        parse.output = arguments.help ? launch_usage(program) : cli::version_line("quorvane");
        return parse;
    }
    LaunchOptions parsed = options;
    // The comparisons below use full names, so a shortened option works only if the reader has put
    // the full name in the list. If a name occurs twice there, the later entry overwrites the
    // earlier one.
    for (const auto& [name, value] : arguments.options) {
        const char* text = value.c_str();
        if (name == "data") {
            // An empty data_dir stands for the default search, so "--data=" is refused instead of
            // quietly meaning that.
            if (value.empty()) return usage_error(program, "--data takes a folder");
            const std::string problem = data_folder_problem(value);
            if (!problem.empty()) return usage_error(program, problem);
            parsed.data_dir = value;
        } else if (name == "scale") {
            // The range starts at 1, so the internal 0, "the largest that fits", cannot be typed;
            // leaving the option out gives it.
            if (!parse_int(text, 1, 16, parsed.scale)) return usage_error(program, "--scale takes a whole number from 1 to 16");
            // The given flags outlive this function: apply_settings, window_settings and
            // settings_after_run consult them to let the command line win and to keep its values
            // out of the file.
            parsed.given.scale = true;
        } else if (name == "fullscreen") {
            parsed.fullscreen = true;
            parsed.given.fullscreen = true;
        } else if (name == "integer-scaling") {
            // Both scaling options write the same field, so the later one in the list decides.
            parsed.scaling = ScalingFilter::Integer;
            parsed.given.scaling = true;
        } else if (name == "smooth-scaling") {
            parsed.scaling = ScalingFilter::Smooth;
            parsed.given.scaling = true;
        } else if (name == "busy-wait") {
            // There is no given flag for this one, since the settings file has no entry that could
            // compete with it.
            parsed.busy_wait = true;
        } else if (name == "no-pause-on-focus-loss") {
            parsed.pause_on_focus_loss = false;
        } else if (name == "no-settings") {
            parsed.use_settings = false;
        } else if (name == "render-scale") {
            // Setting the flag before the value is checked does no harm: a bad value returns below
            // and the copy is dropped.
            parsed.given.render_scale = true;
            if (value == "auto") {
                // "auto" is stored as 0. A typed 0 is refused, because parse_int is called with 1
                // as its lowest value.
                parsed.render_scale = 0;
            } else if (!parse_int(text, 1, 4, parsed.render_scale)) {
                return usage_error(program, "--render-scale takes 1 to 4 or auto");
            }
        } else if (name == "threads") {
            if (!parse_int(text, 1, 256, parsed.threads)) return usage_error(program, "--threads takes a whole number from 1 to 256");
            parsed.given.threads = true;
        } else if (name == "record") {
            // Unlike the folder of --data, the file names for --record, --play and --trace are
            // stored without a check here.
            parsed.record_file = value;
        } else if (name == "play") {
            parsed.play_file = value;
        } else if (name == "trace") {
            parsed.trace_file = value;
        }
    }
    // Tested after the loop, so a bad option value is reported ahead of a stray argument; of
    // several stray ones the first is named.
    if (!arguments.positional.empty()) return usage_error(program, "unexpected argument '" + arguments.positional[0] + "'");
    // The one place that writes to the caller's options.
    options = parsed;
    return LaunchParse{};
}

}  // namespace qv::launch

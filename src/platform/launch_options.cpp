// Command-line parsing with getopt_long, so the forms players know from other programs all work
// (--opt value, --opt=value, unique prefixes) and an unknown option is named as such.
#include "launch_options.h"

#include <getopt.h>

#include <cstdlib>
#include <sstream>

#ifndef QV_VERSION
// The build may define this itself. It has to stay a string literal, because --version joins it to
// the neighbouring literals at compile time.
#define QV_VERSION "unknown"
#endif

namespace qv::platform {
namespace {

// Starts with the defaults of LaunchOptions and is changed only by set_launch_options. Parsing
// never writes here, so a parsed result takes effect only once it is passed to that function.
LaunchOptions current_options;

// -h and --help must give the same id, so those two use the letter itself. Options with only a
// long form start at 256, above every character code, so none can be mistaken for a short option
// or for the ':' and '?' that getopt_long returns on errors.
enum OptionId {
    OPT_HELP = 'h',
    OPT_VERSION = 'V',
    OPT_DATA = 256,
    OPT_SCALE,
    OPT_FULLSCREEN,
    OPT_INTEGER_SCALING,
    OPT_SMOOTH_SCALING,
    OPT_RENDER_SCALE,
    OPT_THREADS,
    OPT_RECORD,
    OPT_PLAY,
    OPT_TRACE,
};

// With a null flag pointer, getopt_long returns the last column, which the switch below dispatches
// on. A row added here needs its own case there, or the option ends up reported as unknown. The
// all-zero row marks the end of the table.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"data", required_argument, nullptr, OPT_DATA},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"fullscreen", no_argument, nullptr, OPT_FULLSCREEN},
    {"integer-scaling", no_argument, nullptr, OPT_INTEGER_SCALING},
    {"smooth-scaling", no_argument, nullptr, OPT_SMOOTH_SCALING},
    {"render-scale", required_argument, nullptr, OPT_RENDER_SCALE},
    {"threads", required_argument, nullptr, OPT_THREADS},
    {"record", required_argument, nullptr, OPT_RECORD},
    {"play", required_argument, nullptr, OPT_PLAY},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {nullptr, 0, nullptr, 0},
};

// A whole number in [low, high]; false for anything else (sign, spaces, trailing text).
bool parse_int(const char* text, int low, int high, int& out)
{
    // strtol would skip leading spaces and take a sign, so the first character must already be a
    // digit: " 5", "+5" and "" all stop here.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "5x" leaves end on the x and fails. A number too long for strtol comes back as LONG_MAX,
    // which exceeds every upper bound used in this file, so the range test also covers overflow.
    // On failure out keeps its old value.
    if (*end != '\0' || value < low || value > high) return false;
    out = (int)value;
    return true;
}

// Builds the result for every rejected command line: exit code 2, with the reason first and the
// full usage after it. Callers return it directly, before the parsed copy is stored, so the
// caller's options stay as they were.
LaunchParse usage_error(const std::string& program, const std::string& what)
{
    LaunchParse parse;
    parse.action = LaunchAction::Exit;
    parse.exit_code = 2;
    parse.output = program + ": " + what + "\n" + launch_usage(program);
    return parse;
}

}  // namespace

// The ranges and defaults in this text are typed by hand. Keep them in step with LONG_OPTIONS, the
// parse_int limits and the defaults in LaunchOptions.
std::string launch_usage(const std::string& program)
{
    std::ostringstream text;
    text << "Usage: " << program << " [OPTION]...\n"
         << "Steer your card over the island and escape the creatures for as long as you can.\n"
         << "\n"
         << "Options:\n"
         << "  --data DIR            read the texture files from DIR (default: each file from\n"
         << "                        $XDG_DATA_HOME/quorvane or ~/.local/share/quorvane, else the installed\n"
         << "                        folder; from the build tree: the working folder)\n"
         << "  --scale N             window scale (1 is 640 x 480; default: the largest that fits)\n"
         << "  --fullscreen          start in desktop fullscreen\n"
         << "  --integer-scaling     scale by whole multiples only, crisp pixels, bars around\n"
         << "  --smooth-scaling      fill the window or screen, aspect kept (default)\n"
         << "  --render-scale N|auto draw the scene at N times 640 x 480 (1 to 4; default 1)\n"
         << "  --threads N           rendering threads (default: the machine's cores less one)\n"
         << "  --record FILE         write a journal of this run, to replay it later\n"
         << "  --play FILE           show a recorded journal in the window\n"
         << "  --trace FILE          write a JSON Lines trace of every frame\n"
         << "  -h, --help            show this help and exit\n"
         << "  -V, --version         show the version and exit\n"
         << "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
         << "\n"
         << "Controls:                 keyboard and mouse      gamepad\n"
         << "  start a run             Enter                   Start\n"
         << "  walk, turn              arrow keys              d-pad or left stick\n"
         << "  jump                    Shift                   A (south) or a shoulder button\n"
         << "  swing the camera        hold the left button    right stick\n"
         << "                          and move the mouse\n"
         << "  version and frame rate  numeric-pad 0           Back\n"
         << "  close a message box     Enter or OK             A or Start\n"
         << "  screenshot              F12 (a PNG in ~/Pictures/quorvane, or $XDG_PICTURES_DIR/quorvane)\n"
         << "  quit                    close the window\n"
         << "\n"
         << "Exit status: 0 after a normal close, 1 when the game cannot start, 2 for a usage error.\n";
    return text.str();
}

// Arguments are handled in order and the first one that settles the outcome returns. "--help
// --bogus" therefore prints the help with code 0, while "--bogus --help" is a usage error.
LaunchParse parse_launch_options(const std::vector<std::string>& args, LaunchOptions& options)
{
    const std::string program = args.empty() ? std::string("quorvane") : args[0];
    // getopt_long wants writable char pointers, so the arguments are copied. The pointers in argv
    // point into these strings, so storage must not grow or shrink after they are collected.
    std::vector<std::string> storage(args.begin(), args.end());
    // Guarantees an argv[0], since getopt_long takes the first entry for the program name and
    // starts scanning after it.
    if (storage.empty()) storage.push_back(program);
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // getopt keeps its place in globals: start afresh, and report errors ourselves.
    optind = 0;
    opterr = 0;
    // Work on a copy: an error halfway, or --help after other options, must not leave the caller
    // with half a command line applied.
    LaunchOptions parsed = options;
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', which
    // lets the two mistakes have different messages.
    const std::string short_options = ":hV";
    for (;;) {
        const int previous = optind ? optind : 1;
        const int id = getopt_long((int)storage.size(), argv.data(), short_options.c_str(), LONG_OPTIONS, nullptr);
        if (id == -1) break;
        const std::string given = previous < (int)storage.size() ? storage[previous] : std::string();
        switch (id) {
        case OPT_HELP: {
            LaunchParse parse;
            parse.action = LaunchAction::Exit;
            parse.output = launch_usage(program);
            return parse;
        }
        case OPT_VERSION: {
            LaunchParse parse;
            parse.action = LaunchAction::Exit;
            parse.output = "quorvane " QV_VERSION "\n";
            return parse;
        }
        case OPT_DATA:
            // "--data=" arrives as an empty string, and an empty data_dir means the default
            // search, so it is refused instead of quietly ignored.
            if (*optarg == '\0') return usage_error(program, "--data takes a folder");
            parsed.data_dir = optarg;
            break;
        case OPT_SCALE:
            // Zero means "largest that fits" in LaunchOptions but is out of range here, so that
            // choice is made by leaving the option out.
            if (!parse_int(optarg, 1, 16, parsed.scale)) return usage_error(program, "--scale takes a whole number from 1 to 16");
            break;
        case OPT_FULLSCREEN: parsed.fullscreen = true; break;
        // Both scaling options write the same field, so the last one on the command line wins.
        case OPT_INTEGER_SCALING: parsed.scaling = ScalingFilter::Integer; break;
        case OPT_SMOOTH_SCALING: parsed.scaling = ScalingFilter::Smooth; break;
        case OPT_RENDER_SCALE:
            // "auto" is stored as 0. The lower bound of 1 keeps a typed 0 from meaning the same
            // thing.
            if (std::string(optarg) == "auto") {
                parsed.render_scale = 0;
            } else if (!parse_int(optarg, 1, 4, parsed.render_scale)) {
                return usage_error(program, "--render-scale takes 1 to 4 or auto");
            }
            break;
        case OPT_THREADS:
            if (!parse_int(optarg, 1, 256, parsed.threads)) return usage_error(program, "--threads takes a whole number from 1 to 256");
            break;
        // The three file names are only noted here; LiveRun::start acts on them and reports files
        // it cannot use.
        case OPT_RECORD: parsed.record_file = optarg; break;
        case OPT_PLAY: parsed.play_file = optarg; break;
        case OPT_TRACE: parsed.trace_file = optarg; break;
        case ':': return usage_error(program, "option '" + given + "' needs a value");
        default: return usage_error(program, "unknown option '" + given + "'");
        }
    }
    if (optind < (int)storage.size()) return usage_error(program, "unexpected argument '" + storage[optind] + "'");
    // Reached only when every argument was accepted. The default LaunchParse says Run with code 0.
    options = parsed;
    return LaunchParse{};
}

const LaunchOptions& launch_options() { return current_options; }
// Replaces the contents of the one shared object, so references obtained earlier from
// launch_options() see the new values too.
void set_launch_options(const LaunchOptions& options) { current_options = options; }

}  // namespace qv::platform

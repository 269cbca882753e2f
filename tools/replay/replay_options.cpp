// Reading the replay's options: a table of option names, each with the rule its value must keep, over the
// shared argument reader. A value out of its range is an error here, before anything runs.
#include "replay/replay_options.h"

#include <charconv>

#include "cli/command_line.h"
#include "d3d8/software_device.h"

namespace qv::replay {

namespace {

// The defaults and ranges in this text are typed by hand, while the values that take effect sit in
// ReplayOptions, DEFAULT_FRAME_LIMIT, MAX_REPLAY_THREADS and d3d8::MAX_RENDER_SCALE. A change to
// one of those needs a matching edit here.
const char* const USAGE =
    "usage: quorvane-replay [options] SCRIPT      (SCRIPT \"-\" = standard input)\n"
    "       quorvane-replay [options] --journal FILE\n"
    "Runs the game headless, driven by a script of input events, with a virtual clock.\n"
    "  --frames N        stop after N frames (default: at the script's close, else after 100000)\n"
    "  --trace FILE      JSON Lines of seeds, message boxes and each frame's end state (\"-\" = standard output)\n"
    "  --capture LIST    frames whose presented picture is saved, e.g. 0,5,100-120\n"
    "  --out DIR         folder for captures, named frame-NNNNNN.png (default: .)\n"
    "  --assets DIR      working folder holding the texture files (default: the current folder)\n"
    "  --epoch SECONDS   calendar time at virtual clock 0 (default 1000000000)\n"
    "  --work-ms N       virtual milliseconds that each frame's own work takes (default 5)\n"
    "  --draw-log FILE   JSON Lines of every device call made in the captured frames; each texture bound in\n"
    "                    them is written once into the --out folder as texture-ID-level-L.png, where ID is\n"
    "                    its slot in the game's texture table (0 t.qmd, 1 00.qmd ... 14 0d.qmd)\n"
    "  --render-scale N  the device draws at N times the game's size, 1 to 4 (default 1); captures are\n"
    "                    then N x 640 by N x 480 pixels\n"
    "  --draw LIST       frames drawn although not captured (only captured ones are, otherwise), e.g. 0-9999\n"
    "  --threads N       rendering threads of the device, 1 to 256 (default: QV_THREADS, else the cores less one;\n"
    "                    built for WebAssembly: 1, or as many as the workers a threaded build loads)\n"
    "  --journal FILE    replay a run recorded with quorvane --record FILE instead of a script; its clocks\n"
    "                    are the recorded ones, so --epoch and --work-ms do not apply\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "Script: one event a line, \"FRAME down KEY\", \"FRAME up KEY\", \"FRAME mouse X Y\" or \"FRAME close\";\n"
    "KEY is UP DOWN LEFT RIGHT SHIFT LBUTTON NUMPAD0 RETURN; \"#\" starts a comment. An event of frame F is\n"
    "taken before frame F (counted from 0) runs.\n";

// The number must fill the whole text: "12x" stops at the x, so last differs from end and it
// fails. A minus sign is accepted only for signed types, so "-1" works for the epoch but not for
// the frame count. A number too large for T gives an error code and leaves `value` as it was.
template <typename T>
bool parse_whole(const std::string& text, T& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.empty() || (text[0] == '+')) {
        return false;
    }
    auto [last, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && last == end;
}

// One row per option: its name and how its value goes into the options; false (with `error`) for a bad value.
struct ReplayOption {
    // Held without the leading dashes, which the error text in parse_command_line puts back.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Leaving
    // `error` empty on failure is allowed: parse_command_line then composes a general "bad value"
    // message.
    bool (*apply)(const std::string& value, ReplayOptions& options, std::string& error);
};

// An empty path elsewhere in ReplayOptions means that the option was not given, so "--trace=" has
// to be refused rather than quietly turning the trace off.
bool non_empty(const std::string& value, std::string& target)
{
    target = value;
    return !value.empty();
}

// The single list of accepted options: parse_command_line builds the argument reader's table from
// it and then looks up each parsed name in it. A new option needs a row here, a field in
// ReplayOptions and a line in USAGE.
const ReplayOption REPLAY_OPTIONS[] = {
    {"frames", [](const std::string& v, ReplayOptions& o, std::string&) {
         // Parsed into a local because the field is an optional. "--frames 0" is valid and leaves
         // the optional set, which a script run tells apart from the option being absent.
         uint64_t n = 0;
         const bool good = parse_whole(v, n);
         o.frames = n;
         return good;
     }},
    {"trace", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.trace_path); }},
    {"capture", [](const std::string& v, ReplayOptions& o, std::string& e) {
         // The frame set gives its own reason for refusing a list; the option name is put before
         // it, since --draw uses the same parser.
         if (o.capture.parse(v, e)) return true;
         e = "--capture: " + e;
         return false;
     }},
    {"out", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.out_dir); }},
    {"assets", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.assets_dir); }},
    {"epoch", [](const std::string& v, ReplayOptions& o, std::string&) { return parse_whole(v, o.epoch_seconds); }},
    {"work-ms", [](const std::string& v, ReplayOptions& o, std::string&) { return parse_whole(v, o.work_ms); }},
    {"draw-log", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.draw_log_path); }},
    {"render-scale", [](const std::string& v, ReplayOptions& o, std::string&) {
         // The range is tested after the value is stored, so "0" parses, lands in the field and is
         // then refused. The options are not meant to be used after an error.
         return parse_whole(v, o.render_scale) && o.render_scale >= 1 && o.render_scale <= d3d8::MAX_RENDER_SCALE;
     }},
    {"draw", [](const std::string& v, ReplayOptions& o, std::string& e) {
         if (o.draw.parse(v, e)) return true;
         e = "--draw: " + e;
         return false;
     }},
    {"threads", [](const std::string& v, ReplayOptions& o, std::string&) {
         // An explicit 0 is refused, although 0 in this field stands for the device's default;
         // that default is reached only by omitting the option. The upper bound depends on the
         // build.
         return parse_whole(v, o.threads) && o.threads >= 1 && o.threads <= MAX_REPLAY_THREADS;
     }},
    {"journal", [](const std::string& v, ReplayOptions& o, std::string&) { return non_empty(v, o.journal_path); }},
};

}  // namespace

const char* usage_text()
{
    return USAGE;
}

// Runs in a fixed order: split the arguments, answer help or version, apply the values, then check
// the script and journal. So "--help --frames x" still prints the help, because the bad value is
// not looked at before then. On Error, `options` may be partly filled.
CommandLine parse_command_line(const std::vector<std::string>& args, ReplayOptions& options, std::string& error)
{
    std::vector<cli::ToolOption> table;
    for (const ReplayOption& option : REPLAY_OPTIONS) table.push_back({option.name, true});
    cli::ParsedArguments parsed;
    if (!cli::parse_arguments(args, table, parsed, error)) {
        return CommandLine::Error;
    }
    if (parsed.help) {
        return CommandLine::Help;
    }
    if (parsed.version) {
        return CommandLine::Version;
    }
    for (const auto& [name, value] : parsed.options) {
        for (const ReplayOption& option : REPLAY_OPTIONS) {
            if (name != option.name) continue;
            std::string why;
            if (!option.apply(value, options, why)) {
                // For "--frames=abc" the row gives no reason, so this reads: bad value "abc" for
                // --frames. A bad --capture list brings its own text instead.
                error = why.empty() ? "bad value \"" + value + "\" for --" + name : why;
                return CommandLine::Error;
            }
        }
    }
    if (!parsed.positional.empty()) {
        options.script_path = parsed.positional[0];
    }
    if (parsed.positional.size() > 1) {
        error = "more than one script given (\"" + parsed.positional[0] + "\" and \"" + parsed.positional[1] + "\")";
        return CommandLine::Error;
    }
    // Testing the path for emptiness is enough to know whether --journal was given, because its
    // row refuses an empty value.
    if (!parsed.positional.empty() && !options.journal_path.empty()) {
        error = "a script and --journal given; a run follows one of them";
        return CommandLine::Error;
    }
    if (parsed.positional.empty() && options.journal_path.empty()) {
        error = "no script given";
        return CommandLine::Error;
    }
    // Here there is either one script argument or a journal path, never both. The caller relies on
    // this when it loads a script only if journal_path is empty.
    return CommandLine::Run;
}

}  // namespace qv::replay

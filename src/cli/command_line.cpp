// getopt_long over a table of options. getopt keeps its place in globals and permutes argv, so each call
// works on its own copy of the arguments and starts afresh.
#include "cli/command_line.h"

#include <getopt.h>

#ifndef QV_VERSION
// Used only when the build defines no version. Any definition must be a string literal, because
// version_line joins it to its neighbours by adjacency.
#define QV_VERSION "unknown"
#endif

namespace qv::cli {
namespace {

constexpr int OPT_HELP = 'h';
constexpr int OPT_VERSION = 'V';
constexpr int FIRST_TABLE_ID = 256;  // above every short option character

// The argument as typed, without a "=value" part.
std::string option_word(const char* arg)
{
    const std::string word = arg ? arg : "";
    const size_t equals = word.find('=');
    // "--size=3" gives "--size", but "-x=3" comes back whole because only long options are cut.
    return word.rfind("--", 0) == 0 && equals != std::string::npos ? word.substr(0, equals) : word;
}

}  // namespace

bool parse_arguments(const std::vector<std::string>& args, const std::vector<ToolOption>& known,
                     ParsedArguments& parsed, std::string& error)
{
    // argv points into these strings, so storage must not change once the pointers are taken. The
    // first entry fills the program-name place, which getopt skips.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("program");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<option> long_options;
    for (size_t i = 0; i < known.size(); ++i) {
        // The id carries the table index: entry 2 gets 258, and 258 - 256 finds it again below.
        long_options.push_back({known[i].name, known[i].takes_value ? required_argument : no_argument, nullptr,
                         FIRST_TABLE_ID + (int)i});
    }
    long_options.push_back({"help", no_argument, nullptr, OPT_HELP});
    long_options.push_back({"version", no_argument, nullptr, OPT_VERSION});
    long_options.push_back({nullptr, 0, nullptr, 0});

    // Zero, not 1, makes getopt reset its hidden scanning state too. Its own messages are turned
    // off since errors go back through `error`.
    optind = 0;
    opterr = 0;
    const int argc = (int)storage.size();
    for (;;) {
        // The leading colon makes a missing value return ':' instead of '?', so the two errors can
        // be told apart.
        const int id = getopt_long(argc, argv.data(), ":hV", long_options.data(), nullptr);
        if (id == -1) break;
        const char* last = optind - 1 < argc ? argv[optind - 1] : nullptr;
        // Help and version end the parse at once: later mistakes go unreported and positional is
        // not filled.
        if (id == OPT_HELP) {
            parsed.help = true;
            return true;
        }
        if (id == OPT_VERSION) {
            parsed.version = true;
            return true;
        }
        if (id == ':') {
            error = "option '" + option_word(last) + "' needs a value";
            return false;
        }
        if (id == '?') {
            // optopt holds the option's id when a flag was given a value, the character for an
            // unknown short option, and 0 for an unknown or ambiguous long one.
            if (optopt >= FIRST_TABLE_ID) {
                error = "option '--" + std::string(known[optopt - FIRST_TABLE_ID].name) + "' takes no value";
            } else if (optopt == OPT_HELP || optopt == OPT_VERSION) {
                error = "option '" + option_word(last) + "' takes no value";
            } else if (optopt != 0) {
                error = "unknown option '-" + std::string(1, (char)optopt) + "'";
            } else {
                error = "unknown option '" + option_word(last) + "'";
            }
            return false;
        }
        const ToolOption& given = known[id - FIRST_TABLE_ID];
        // The table's name is stored, so an abbreviated option is recorded under its full name.
        parsed.options.emplace_back(given.name, given.takes_value && optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) parsed.positional.push_back(argv[i]);  // argv as permuted
    return true;
}

std::string usage_error_text(const std::string& program, const std::string& message)
{
    return program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
}

std::string version_line(const std::string& program)
{
    return program + " " QV_VERSION "\n";
}

}  // namespace qv::cli

// qmd-tool: the texture library from the command line, for people who make texture files. Dispatches the
// first argument to its subcommand; `qmd-tool --help` lists them, `qmd-tool COMMAND --help` explains one.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "commands.h"

namespace {

// One row of the command table, which feeds both the dispatch in `run` and the list in
// `print_usage`: a subcommand added there is callable and listed at once.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

// One line per subcommand.
constexpr Command COMMANDS[] = {
    {"info", run_info, "FILE... [--json]        reader, format, size, stored levels and faces of each file"},
    {"decode", run_decode, "FILE OUT.png            level 0 of the first face as an RGBA PNG"},
    {"load", run_load, "FILE OUTDIR [options]   the texture loader on the software device; every level as PNG"},
    {"check", run_check, "DIR                     whether each of the game's fifteen texture files in DIR loads"},
    {"make-assets", run_make_assets, "DIR [--icon FILE]       paints the game's own fifteen texture files into DIR"},
};

// The stream is the caller's choice; `--help` sends the text to standard output because it was
// asked for. `%-12s` leaves room for the longest name, `make-assets` with 11 characters, so the
// summaries line up.
void print_usage(FILE* out)
{
    std::fprintf(out, "usage: qmd-tool COMMAND [ARGS]   (qmd-tool COMMAND --help for more)\n\ncommands:\n");
    for (const Command& command : COMMANDS) std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
    std::fprintf(out, "\n  -h, --help     this text\n  -V, --version  the version\n"
                      "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\".\n");
}

}  // namespace

namespace {

int run(int argc, char** argv)
{
    // Starts as a usage error, so the branches that only print a complaint need not set it; help,
    // version and a subcommand overwrite it.
    int status = EXIT_USAGE;
    if (argc < 2) {
        std::fputs(qv::cli::usage_error_text("qmd-tool", "no command given").c_str(), stderr);
    } else if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_usage(stdout);
        status = EXIT_OK;
    } else if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
        std::fputs(qv::cli::version_line("qmd-tool").c_str(), stdout);
        status = EXIT_OK;
    } else if (argv[1][0] == '-') {
        std::fputs(qv::cli::usage_error_text("qmd-tool", std::string("unknown option '") + argv[1] + "'").c_str(), stderr);
    } else {
        // Points into the constant table, so it stays valid after the loop; null means that no
        // name matched.
        const Command* chosen = nullptr;
        for (const Command& command : COMMANDS) {
            if (std::strcmp(argv[1], command.name) == 0) chosen = &command;
        }
        if (chosen) {
            // Drops the program and command names. For `qmd-tool info a.png --json`, `argc` is 4
            // and `run_info` gets 2, with "a.png" as its `argv[0]`; a subcommand must not skip its
            // first entry as a program name.
            status = chosen->run(argc - 2, argv + 2);
        } else {
            std::fputs(qv::cli::usage_error_text("qmd-tool", std::string("unknown command '") + argv[1] + "'").c_str(),
                       stderr);
        }
    }
    return status;
}

}  // namespace

// A failure is a message and status 1, never an abort: a tight memory limit included.
int main(int argc, char** argv)
{
    // `bad_alloc` derives from `std::exception`, so its handler has to come first or the general
    // one would take it. Its message is a fixed text, which needs no string to be built when
    // memory has run out.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qmd-tool: not enough memory to go on\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qmd-tool: %s\n", failure.what());
    }
    // Reached only after one of the handlers; a normal run has already returned its own status.
    return EXIT_FAILED;
}

// Every command line of the project (the game's and the tools') read one way, with getopt_long: "--opt value" and "--opt=value", unique prefixes,
// options before or after the other arguments, "--" ending the options. Each tool lists its options in a table.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv::cli {

// One long option of a tool; the name without its dashes.
struct ToolOption {
    const char* name;
    bool takes_value;
};

// What a command line held, in the order given. --help (-h) and --version (-V) are every tool's own.
struct ParsedArguments {
    std::vector<std::pair<std::string, std::string>> options;  // name without dashes, value ("" for a flag)
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;
};

// Reads the arguments (without the program name). False on an unknown option, a missing value or a value given
// to a flag, with `error` naming the argument as typed.
bool parse_arguments(const std::vector<std::string>& args, const std::vector<ToolOption>& known,
                     ParsedArguments& parsed, std::string& error);

// A usage error as every command line of the project reports it: "PROGRAM: MESSAGE" and
// "Try 'PROGRAM --help' for more information.", two lines for standard error (the caller exits 2).
std::string usage_error_text(const std::string& program, const std::string& message);

// "PROGRAM VERSION\n", the project's version.
std::string version_line(const std::string& program);

}  // namespace qv::cli

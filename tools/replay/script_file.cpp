// Script files: read whole (standard input too) before parsing, so the parser sees one text; a folder named as
// the script is said to be one instead of failing on its first read.
#include "replay/script_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>

namespace qv::replay {

namespace {

namespace fs = std::filesystem;

constexpr const char* STANDARD_STREAM = "-";
constexpr size_t SCRIPT_READ_CHUNK = 65536;

}  // namespace

bool load_script(const std::string& path, std::vector<ScriptEvent>& events)
{
    std::string text;
    if (path == STANDARD_STREAM) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Read with the C library: a folder opens as a stream and then fails on the first read, and the
        // streams report that by throwing.
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::cerr << "quorvane-replay: the script " << path << " is a folder, not a file\n";
            return false;
        }
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!in) {
            std::cerr << "quorvane-replay: cannot open script " << path << ": " << std::strerror(errno) << "\n";
            return false;
        }
        char buffer[SCRIPT_READ_CHUNK];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
        if (std::ferror(in.get())) {
            std::cerr << "quorvane-replay: cannot read script " << path << "\n";
            return false;
        }
    }
    ScriptParseResult parsed = parse_script(text);
    if (!parsed.ok) {
        std::cerr << (path == STANDARD_STREAM ? "<stdin>" : path) << ":" << parsed.error_line
                  << ": error: " << parsed.error << "\n";
        return false;
    }
    events = std::move(parsed.events);
    return true;
}

}  // namespace qv::replay

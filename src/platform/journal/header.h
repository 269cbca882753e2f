// The journal's text header: the format and game versions, the render settings and a hash of each texture
// file, one "key value" line each up to a line "data". A header in, its text out, and back with every line checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv::platform {

constexpr int JOURNAL_FORMAT_VERSION = 1;
constexpr const char* JOURNAL_MAGIC = "quorvane-journal";

struct JournalTextureHash {
    std::string name;
    bool present = false;   // false: the file was missing or unreadable when the run was recorded
    uint64_t size = 0;
    uint64_t hash = 0;      // FNV-1a, 64 bits, of the whole file
};

struct JournalHeader {
    int version = JOURNAL_FORMAT_VERSION;
    std::string game_version;
    // Settings that change how the run looked but not what it did ("render-scale", "threads", ...).
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<JournalTextureHash> textures;
};

// The header's lines, its "data" line included.
std::string format_journal_header(const JournalHeader& header);
// Reads the header at the start of a file's bytes and sets `body_start` to the first byte after its "data"
// line; false with a reason naming the line that is wrong.
bool parse_journal_header(const uint8_t* data, size_t size, JournalHeader& header, size_t& body_start,
                          std::string& error);

}  // namespace qv::platform

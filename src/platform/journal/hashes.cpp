// File and box hashes: a file is hashed whole as it is on disk now (missing or unreadable counts as absent), a
// box by its caption and text with a NUL between them, so moving words from one to the other changes it.
#include "journal/hashes.h"

#include <fstream>
#include <iterator>

namespace qv::platform {

namespace {
constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;
}  // namespace

uint64_t journal_file_hash(const uint8_t* data, size_t size)
{
    uint64_t h = FNV_OFFSET;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * FNV_PRIME;
    }
    return h;
}

uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8)
{
    const std::string both = caption_utf8 + '\0' + text_utf8;
    const uint64_t h = journal_file_hash(reinterpret_cast<const uint8_t*>(both.data()), both.size());
    return (uint32_t)(h ^ (h >> 32));
}

JournalTextureHash hash_texture_file(const std::string& folder, const std::string& name)
{
    JournalTextureHash t;
    t.name = name;
    std::ifstream in(folder.empty() ? name : folder + "/" + name, std::ios::binary);
    if (!in) {
        return t;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return t;
    }
    t.present = true;
    t.size = bytes.size();
    t.hash = journal_file_hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return t;
}

std::vector<std::string> journal_texture_differences(const JournalHeader& header, const std::string& folder)
{
    std::vector<std::string> lines;
    for (const JournalTextureHash& recorded : header.textures) {
        const JournalTextureHash now = hash_texture_file(folder, recorded.name);
        if (recorded.present && !now.present) {
            lines.push_back(recorded.name + " is missing here but was loaded in the recorded run");
        } else if (!recorded.present && now.present) {
            lines.push_back(recorded.name + " is here but was missing in the recorded run");
        } else if (recorded.present && (recorded.size != now.size || recorded.hash != now.hash)) {
            lines.push_back(recorded.name + " differs from the file of the recorded run");
        }
    }
    return lines;
}

}  // namespace qv::platform

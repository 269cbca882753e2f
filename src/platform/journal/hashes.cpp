// File and box hashes: a file is hashed whole as it is on disk now, piece by piece (missing, unreadable, too
// large or not a regular file counts as absent), a box by its caption and text with a NUL between them, so
// moving words from one to the other changes it.
#include "journal/hashes.h"

#include "system/input_file.h"

namespace qv::platform {

namespace {
constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t fnv_continue(uint64_t h, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * FNV_PRIME;
    }
    return h;
}
}  // namespace

uint64_t journal_file_hash(const uint8_t* data, size_t size)
{
    return fnv_continue(FNV_OFFSET, data, size);
}

uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8)
{
    const std::string both = caption_utf8 + '\0' + text_utf8;
    const uint64_t h = journal_file_hash(reinterpret_cast<const uint8_t*>(both.data()), both.size());
    return (uint32_t)(h ^ (h >> 32));
}

JournalTextureHash hash_texture_file(const std::string& name, const std::string& path)
{
    JournalTextureHash t;
    t.name = name;
    uint64_t h = FNV_OFFSET;
    uint64_t size = 0;
    std::string ignored;
    if (!stream_regular_file(path, JOURNAL_MAX_HASHED_BYTES,
                             [&h](const uint8_t* data, size_t n) { h = fnv_continue(h, data, n); }, size, ignored)) {
        return t;
    }
    t.present = true;
    t.size = size;
    t.hash = h;
    return t;
}

std::vector<std::string> journal_texture_differences(const JournalHeader& header, const TexturePathFunction& path_of)
{
    std::vector<std::string> lines;
    for (const JournalTextureHash& recorded : header.textures) {
        // Only the game's own names reach here (the header reader refuses others), so the line is plain text.
        const JournalTextureHash now = hash_texture_file(recorded.name, path_of(recorded.name));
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

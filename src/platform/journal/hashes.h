// The hashes a journal keeps: of each texture file the run loaded and of each message box it showed, so a
// replay can say which files now differ and the player can tell a box it did not record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "journal/header.h"

namespace qv::platform {

// The largest texture file hashed: far beyond any picture the loader accepts; a larger one counts as unreadable.
constexpr uint64_t JOURNAL_MAX_HASHED_BYTES = 1ull << 30;

// Where a run opens each texture file: its name in, the path to open out (the same search as a live run).
using TexturePathFunction = std::function<std::string(const std::string& name)>;

// FNV-1a, 64 bits.
uint64_t journal_file_hash(const uint8_t* data, size_t size);
uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8);
// The header entry `name` for the file at `path`, hashed as it is on disk now. Only a regular file is read
// (opened without blocking, at most JOURNAL_MAX_HASHED_BYTES); anything else counts as missing.
JournalTextureHash hash_texture_file(const std::string& name, const std::string& path);
// Texture entries of `header` whose file, where `path_of` says this run opens it, now differs, as readable
// lines ("00.qmd differs ...").
std::vector<std::string> journal_texture_differences(const JournalHeader& header, const TexturePathFunction& path_of);

}  // namespace qv::platform

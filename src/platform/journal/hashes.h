// The hashes a journal keeps: of each texture file the run loaded and of each message box it showed, so a
// replay can say which files now differ and the player can tell a box it did not record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/header.h"

namespace qv::platform {

// FNV-1a, 64 bits.
uint64_t journal_file_hash(const uint8_t* data, size_t size);
uint32_t journal_box_hash(const std::string& caption_utf8, const std::string& text_utf8);
// Hashes `name` in `folder` ("" = the current folder) as a texture entry of the header.
JournalTextureHash hash_texture_file(const std::string& folder, const std::string& name);
// Texture entries of `header` whose file in `folder` now differs, as readable lines ("00.qmd differs ...").
std::vector<std::string> journal_texture_differences(const JournalHeader& header, const std::string& folder);

}  // namespace qv::platform

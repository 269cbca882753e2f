// Plain-language reasons why a texture file did not load, for the person who made it: what is wrong with the
// file and, where it helps, what to do. One table for the tools and the game's start-up warnings.
#pragma once

#include <string>

#include "win32/types.h"

// `result` is what load_texture_file (or a reader) gave for the file at `path`.
std::string explain_texture_failure(const char* path, HRESULT result);

// The game process's texture files: the folder search handed to the loader, and one warning line on
// standard error for each file that fails at start. Installed by the entry; tools and tests do without.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "launch/data_search.h"
#include "win32/types.h"

namespace qv::launch {

// From now on load_texture_file looks each name up in these folders, and reports failures to `warnings`.
void install_texture_search(const std::vector<DataFolder>& folders, std::FILE* warnings);
void remove_texture_search();

// The warning for one file: where it was (or every folder looked in), the result code, its name and why.
std::string texture_warning_line(const char* file_name, const std::string& path, HRESULT result,
                                 const std::vector<DataFolder>& folders);

}  // namespace qv::launch

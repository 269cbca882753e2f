// What a program around the library may add to load_texture_file without its callers knowing: where a file
// name is looked up, and who hears of a file that failed. Neither is set by default: names are opened as given.
#pragma once

#include <functional>
#include <string>

#include "win32/types.h"

// Turns the name a caller passed into the path to open (a folder search, say). Empty function: as given.
using TextureFileResolver = std::function<std::string(const char* file_name)>;
// Hears every load_texture_file that failed: the name as passed, the path opened, the result returned.
using TextureFailureSink = std::function<void(const char* file_name, const std::string& path, HRESULT result)>;

void set_texture_file_resolver(TextureFileResolver resolver);
void set_texture_failure_sink(TextureFailureSink sink);

// The path load_texture_file opens for this name (the name itself without a resolver).
std::string resolve_texture_file(const char* file_name);
// Tells the sink, if there is one.
void report_texture_failure(const char* file_name, const std::string& path, HRESULT result);

// The two optional hooks of load_texture_file, held for the process (the game loads on one thread).
#include "texture/file_hooks.h"

#include <utility>

namespace {

TextureFileResolver file_resolver;
TextureFailureSink failure_sink;

}  // namespace

void set_texture_file_resolver(TextureFileResolver resolver) { file_resolver = std::move(resolver); }
void set_texture_failure_sink(TextureFailureSink sink) { failure_sink = std::move(sink); }

std::string resolve_texture_file(const char* file_name)
{
    return file_resolver ? file_resolver(file_name) : std::string(file_name);
}

void report_texture_failure(const char* file_name, const std::string& path, HRESULT result)
{
    if (failure_sink) failure_sink(file_name, path, result);
}

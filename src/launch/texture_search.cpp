// The loader's two hooks filled in for the game: names resolved through the data folders, failures explained.
#include "launch/texture_search.h"

#include <filesystem>
#include <system_error>

#include "texture/explain.h"
#include "texture/file_hooks.h"
#include "texture/texture.h"

namespace qv::launch {
namespace {

std::string hex_code(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", (unsigned)result);
    return text;
}

std::string shown_folder(const DataFolder& folder)
{
    return folder.path.empty() ? std::string("the working folder") : folder.path;
}

}  // namespace

void install_texture_search(const std::vector<DataFolder>& folders, std::FILE* warnings)
{
    set_texture_file_resolver([folders](const char* name) { return find_data_file(folders, name).path; });
    set_texture_failure_sink([folders, warnings](const char* name, const std::string& path, HRESULT result) {
        std::fprintf(warnings, "%s\n", texture_warning_line(name, path, result, folders).c_str());
    });
}

void remove_texture_search()
{
    set_texture_file_resolver(nullptr);
    set_texture_failure_sink(nullptr);
}

std::string texture_warning_line(const char* file_name, const std::string& path, HRESULT result,
                                 const std::vector<DataFolder>& folders)
{
    std::string where = path;
    if (!path.empty() && path[0] != '/') {
        // Relative to the working folder: name that too, since the player may not know which one it is.
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        if (!ec) where += " (in " + here.string() + ")";
    }
    if (find_data_file(folders, file_name).folder == nullptr && folders.size() > 1) {
        // Missing everywhere: say every place it could have been.
        where = std::string(file_name) + " (looked in ";
        for (size_t i = 0; i < folders.size(); ++i) {
            where += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + shown_folder(folders[i]);
        }
        where += ")";
    }
    return "quorvane: texture file " + where + " not loaded: " + hex_code(result) + " " + result_name(result) +
           ": " + explain_texture_failure(path.c_str(), result) + "; its surfaces are drawn untextured";
}

}  // namespace qv::launch

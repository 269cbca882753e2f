// qmd-tool check: loads each of the game's fifteen texture files from a folder (or from where the installed game
// finds each) exactly as the game does at start, and says for each whether it loaded or why not.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "data_search.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool check [DIR]\n"
    "  For each of the game's fifteen texture files in DIR (t.qmd, 00.qmd ... 0d.qmd): loads it with the\n"
    "  game's own arguments on the default software device and prints the texture's size, levels and format\n"
    "  with the reader and picture it came from, or the failure code and its name. Exits 1 if any fails.\n"
    "  Without DIR: the files the installed game would load, each from the first folder holding it\n"
    "  ($XDG_DATA_HOME/quorvane or ~/.local/share/quorvane, then the installed folder), and which one that was.\n";

std::string folder_list(const std::vector<qv::platform::DataFolder>& folders)
{
    std::string list;
    for (const qv::platform::DataFolder& folder : folders) {
        list += (list.empty() ? "" : ", ") + (folder.path.empty() ? "the working folder" : folder.path);
    }
    return list;
}

}  // namespace

int run_check(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    if (!qmd::read_arguments("check", HELP, argc, argv, {}, args, status)) {
        return status;
    }
    if (args.positional.size() > 1) {
        std::fprintf(stderr, "qmd-tool check: expected one folder at most\n%s", HELP);
        return EXIT_USAGE;
    }
    const bool searched = args.positional.empty();
    qv::platform::DataEnvironment installed = qv::platform::current_data_environment();
    installed.installed = true;  // the installed game's search, wherever this tool runs from
    const std::vector<qv::platform::DataFolder> folders =
        searched ? qv::platform::data_search_folders("", installed)
                 : std::vector<qv::platform::DataFolder>{{args.positional[0], "folder"}};
    qmd::HeadlessDevice device;
    std::string error;
    if (!device.create(qv::d3d8::default_device_config(), error)) {
        std::fprintf(stderr, "qmd-tool check: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    for (const std::string& name : qmd::game_file_names()) {
        const qv::platform::FoundDataFile found = qv::platform::find_data_file(folders, name);
        const std::string& path = found.path;
        const std::string origin = !searched ? "" : found.folder ? " [" + found.folder->label + ": " + path + "]"
                                                                 : " [in none of " + folder_list(folders) + "]";
        IDirect3DTexture8* texture = nullptr;
        const HRESULT result = load_texture_file(device.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                                 D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr,
                                                 &texture);
        if (FAILED(result)) {
            std::printf("%-7s not loaded: %s %s%s\n", name.c_str(), qmd::hex_result(result).c_str(), result_name(result),
                        origin.c_str());
            status = EXIT_FAILED;
            continue;
        }
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        const UINT levels = texture->GetLevelCount();
        texture->Release();
        // Where it came from, for the person who made the file.
        MappedFile mapped;
        DecodedImage image;
        ImageInfo info{};
        const char* reader = "?";
        if (SUCCEEDED(mapped.open(path.c_str()))) {
            decode_image_with_reader(&image, mapped.view, mapped.size, &info, &reader);
        }
        std::printf("%-7s loaded %u x %u, %u level%s, %s (from %s %s %u x %u)%s\n", name.c_str(), desc.Width,
                    desc.Height, levels, levels == 1 ? "" : "s", format_name(desc.Format), reader,
                    format_name(info.format), info.width, info.height, origin.c_str());
    }
    return status;
}

// qmd-tool check: loads each of the game's fifteen texture files from a folder exactly as the game does at
// start, on the default software device, and says for each whether it loaded (size, levels, format) or why not.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool check DIR [--json]\n"
    "  For each of the game's fifteen texture files in DIR (t.qmd, 00.qmd ... 0d.qmd): loads it with the\n"
    "  game's own arguments on the default software device and prints the texture's size, levels and format\n"
    "  with the reader and picture it came from, or the failure code, its name and the reason in words.\n"
    "  --json writes one object a line: {\"file\",\"ok\":true,\"width\",\"height\",\"levels\",\"format\",\"reader\",\n"
    "  \"picture_format\",\"picture_width\",\"picture_height\"} or {\"file\",\"ok\":false,\"error\",\"name\",\"reason\"}.\n"
    "  Exits 1 if any fails (or DIR is not a folder).\n";

// What one file gave: the texture's level 0 and level count, and the picture it was made from.
struct Loaded {
    D3DSURFACE_DESC desc{};
    UINT levels = 0;
    const char* reader = "?";
    ImageInfo picture{};
};

void print_loaded(const std::string& name, const std::string& path, const Loaded& loaded, bool json)
{
    if (json) {
        std::printf("{\"file\":%s,\"ok\":true,\"width\":%u,\"height\":%u,\"levels\":%u,\"format\":\"%s\","
                    "\"reader\":\"%s\",\"picture_format\":\"%s\",\"picture_width\":%u,\"picture_height\":%u}\n",
                    qmd::json_string(path).c_str(), loaded.desc.Width, loaded.desc.Height, loaded.levels,
                    format_name(loaded.desc.Format), loaded.reader, format_name(loaded.picture.format),
                    loaded.picture.width, loaded.picture.height);
    } else {
        std::printf("%-7s loaded %u x %u, %u level%s, %s (from %s %s %u x %u)\n", name.c_str(), loaded.desc.Width,
                    loaded.desc.Height, loaded.levels, loaded.levels == 1 ? "" : "s", format_name(loaded.desc.Format),
                    loaded.reader, format_name(loaded.picture.format), loaded.picture.width, loaded.picture.height);
    }
}

}  // namespace

int run_check(int argc, char** argv)
{
    if (qmd::wants_help(argc, argv)) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    bool json = false;
    std::vector<std::string> folders;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "qmd-tool check: unknown option '%s'\n%s", argv[i], HELP);
            return EXIT_USAGE;
        } else {
            folders.push_back(argv[i]);
        }
    }
    if (folders.size() != 1) {
        std::fprintf(stderr, "qmd-tool check: expected one folder\n%s", HELP);
        return EXIT_USAGE;
    }
    const std::string folder = folders[0];
    // Said once, not as fifteen missing files.
    std::error_code error_code;
    if (!std::filesystem::is_directory(folder, error_code)) {
        const bool exists = std::filesystem::exists(folder, error_code);
        std::fprintf(stderr, "qmd-tool check: %s: %s\n", folder.c_str(),
                     exists ? "this is not a folder: give the folder that holds the texture files"
                            : "the folder does not exist");
        return EXIT_FAILED;
    }
    qmd::HeadlessDevice device;
    std::string error;
    if (!device.create(qv::d3d8::default_device_config(), error)) {
        std::fprintf(stderr, "qmd-tool check: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    int status = EXIT_OK;
    for (const std::string& name : qmd::game_file_names()) {
        const std::string path = folder + "/" + name;
        IDirect3DTexture8* texture = nullptr;
        const HRESULT result = load_texture_file(device.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                                 D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr,
                                                 &texture);
        if (FAILED(result)) {
            if (json) {
                std::printf("{\"file\":%s,\"ok\":false,%s}\n", qmd::json_string(path).c_str(),
                            qmd::failure_json(path, result).c_str());
            } else {
                std::printf("%-7s not loaded: %s\n", name.c_str(), qmd::failure_text(path, result).c_str());
            }
            status = EXIT_FAILED;
            continue;
        }
        Loaded loaded;
        texture->GetLevelDesc(0, &loaded.desc);
        loaded.levels = texture->GetLevelCount();
        texture->Release();
        // Where it came from, for the person who made the file.
        MappedFile mapped;
        DecodedImage image;
        if (SUCCEEDED(mapped.open(path.c_str()))) {
            decode_image_with_reader(&image, mapped.view, mapped.size, &loaded.picture, &loaded.reader);
        }
        if (!loaded.reader) loaded.reader = "?";
        print_loaded(name, path, loaded, json);
    }
    return status;
}

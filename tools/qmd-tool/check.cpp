// qmd-tool check: loads each of the game's fifteen texture files from a folder exactly as the game does at
// start, on the default software device, and says for each whether it loaded (size, levels, format) or why not.
#include <cstdio>
#include <string>

#include "commands.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool check DIR\n"
    "  For each of the game's fifteen texture files in DIR (t.qmd, 00.qmd ... 0d.qmd): loads it with the\n"
    "  game's own arguments on the default software device and prints the texture's size, levels and format\n"
    "  with the reader and picture it came from, or the failure code and its name. Exits 1 if any fails.\n";

}  // namespace

int run_check(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    if (!qmd::read_arguments("check", HELP, argc, argv, {}, args, status)) {
        return status;
    }
    if (args.positional.size() != 1) {
        std::fprintf(stderr, "qmd-tool check: expected one folder\n%s", HELP);
        return EXIT_USAGE;
    }
    const std::string folder = args.positional[0];
    qmd::HeadlessDevice device;
    std::string error;
    if (!device.create(qv::d3d8::default_device_config(), error)) {
        std::fprintf(stderr, "qmd-tool check: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    for (const std::string& name : qmd::game_file_names()) {
        const std::string path = folder + "/" + name;
        IDirect3DTexture8* texture = nullptr;
        const HRESULT result = load_texture_file(device.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                                 D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr,
                                                 &texture);
        if (FAILED(result)) {
            std::printf("%-7s not loaded: %s %s\n", name.c_str(), qmd::hex_result(result).c_str(), result_name(result));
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
        std::printf("%-7s loaded %u x %u, %u level%s, %s (from %s %s %u x %u)\n", name.c_str(), desc.Width,
                    desc.Height, levels, levels == 1 ? "" : "s", format_name(desc.Format), reader,
                    format_name(info.format), info.width, info.height);
    }
    return status;
}

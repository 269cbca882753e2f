// qmd-tool check: loads each of the game's fifteen texture files from a folder (or from where the installed game
// finds each) exactly as the game does at start, and says for each whether it loaded or why not.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "launch/data_search.h"
#include "support.h"
#include "texture/decode_image.h"
#include "texture/mapped_file.h"

namespace {

const char* const HELP =
    "usage: qmd-tool check [DIR] [--json]\n"
    "  For each of the game's fifteen texture files in DIR (t.qmd, 00.qmd ... 0d.qmd): loads it with the\n"
    "  game's own arguments on the default software device and prints the texture's size, levels and format\n"
    "  with the reader and picture it came from, or the failure code, its name and the reason in words.\n"
    "  Without DIR: the files the installed game would load, each from the first folder holding it\n"
    "  ($XDG_DATA_HOME/quorvane or ~/.local/share/quorvane, then the installed folder), and which one that was.\n"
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

// The JSON form names the file by its full path and leaves `origin` out; the text form uses the
// short name and appends `origin`. `json_string` supplies its own quotes, which is why its `%s`
// stands bare in the format while the reader and format names are quoted there.
void print_loaded(const std::string& name, const std::string& path, const std::string& origin, const Loaded& loaded,
                  bool json)
{
    if (json) {
        std::printf("{\"file\":%s,\"ok\":true,\"width\":%u,\"height\":%u,\"levels\":%u,\"format\":\"%s\","
                    "\"reader\":\"%s\",\"picture_format\":\"%s\",\"picture_width\":%u,\"picture_height\":%u}\n",
                    qmd::json_string(path).c_str(), loaded.desc.Width, loaded.desc.Height, loaded.levels,
                    format_name(loaded.desc.Format), loaded.reader, format_name(loaded.picture.format),
                    loaded.picture.width, loaded.picture.height);
    } else {
        // `%-7s` pads the name so the lines align: `t.qmd` gets two spaces, `00.qmd` one. The
        // plural "s" is dropped for exactly one level.
        std::printf("%-7s loaded %u x %u, %u level%s, %s (from %s %s %u x %u)%s\n", name.c_str(), loaded.desc.Width,
                    loaded.desc.Height, loaded.levels, loaded.levels == 1 ? "" : "s", format_name(loaded.desc.Format),
                    loaded.reader, format_name(loaded.picture.format), loaded.picture.width, loaded.picture.height,
                    origin.c_str());
    }
}

// Joins the folders for the "in none of" message. The separator is empty while the list is still
// empty, so none leads the text, and an empty path is spelled out: `/a` and an empty path give
// "/a, the working folder".
std::string folder_list(const std::vector<qv::launch::DataFolder>& folders)
{
    std::string list;
    for (const qv::launch::DataFolder& folder : folders) {
        list += (list.empty() ? "" : ", ") + (folder.path.empty() ? "the working folder" : folder.path);
    }
    return list;
}

}  // namespace

int run_check(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    // False means the command ends here, with whatever `read_arguments` left in `status`.
    if (!qmd::read_arguments("check", HELP, argc, argv, {{"json", false}}, args, status)) {
        return status;
    }
    if (args.positional.size() > 1) {
        return qmd::usage_error("check", "expected one folder at most");
    }
    // `json` is the only option declared to `read_arguments`, so the presence of an option means
    // `--json`. A second option would need a lookup by name here.
    const bool json = !args.options.empty();
    const bool searched = args.positional.empty();
    if (!searched) {
        // Said once, not as fifteen missing files.
        const std::string& folder = args.positional[0];
        // The overloads taking an error code return false on a filesystem error instead of
        // throwing, so an unreadable path ends as a message here and not as an exception.
        std::error_code error_code;
        if (!std::filesystem::is_directory(folder, error_code)) {
            const bool exists = std::filesystem::exists(folder, error_code);
            std::fprintf(stderr, "qmd-tool check: %s: %s\n", folder.c_str(),
                         exists ? "this is not a folder: give the folder that holds the texture files"
                                : "the folder does not exist");
            return EXIT_FAILED;
        }
    }
    qv::launch::DataEnvironment installed = qv::launch::current_data_environment();
    installed.installed = true;  // the installed game's search, wherever this tool runs from
    // A folder given by the user becomes a search list of one, so the loop below finds files the
    // same way in both modes. Its label is never printed, because `origin` stays empty when DIR
    // was given.
    const std::vector<qv::launch::DataFolder> folders =
        searched ? qv::launch::data_search_folders("", installed)
                 : std::vector<qv::launch::DataFolder>{{args.positional[0], "folder"}};
    // One device serves all the files. It is created before the loop, so a device failure is
    // reported once and no file is tried.
    qmd::HeadlessDevice device;
    std::string error;
    if (!device.create(qv::d3d8::default_device_config(), error)) {
        std::fprintf(stderr, "qmd-tool check: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    for (const std::string& name : qmd::game_file_names()) {
        const qv::launch::FoundDataFile found = qv::launch::find_data_file(folders, name);
        const std::string& path = found.path;
        // Three cases: nothing when DIR was given, the folder's label and path when the search
        // found the file, and the list of folders tried when `found.folder` is null. In that last
        // case `path` still goes to the loader, so a file that was not found is reported through
        // the ordinary failure branch.
        const std::string origin = !searched ? "" : found.folder ? " [" + found.folder->label + ": " + path + "]"
                                                                 : " [in none of " + folder_list(folders) + "]";
        IDirect3DTexture8* texture = nullptr;
        // These are the same arguments that `load` uses without options: A8R8G8B8, managed pool,
        // linear for both filters and no colour key. Change them in step with the defaults of
        // `Request` in load.cpp, or the two commands will disagree about a file.
        const HRESULT result = load_texture_file(device.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                                 D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr,
                                                 &texture);
        if (FAILED(result)) {
            if (json) {
                std::printf("{\"file\":%s,\"ok\":false,%s}\n", qmd::json_string(path).c_str(),
                            qmd::failure_json(path, result).c_str());
            } else {
                std::printf("%-7s not loaded: %s%s\n", name.c_str(), qmd::failure_text(path, result).c_str(),
                            origin.c_str());
            }
            // Set on failure and never reset, so a later file that loads cannot hide an earlier
            // one that did not. The loop goes on, and every file gets its line.
            status = EXIT_FAILED;
            continue;
        }
        Loaded loaded;
        // The description and level count are copied out before `Release`; the texture is not
        // touched after it.
        texture->GetLevelDesc(0, &loaded.desc);
        loaded.levels = texture->GetLevelCount();
        texture->Release();
        // Where it came from, for the person who made the file.
        MappedFile mapped;
        // The file is decoded a second time only to learn its reader and original picture, which
        // the texture's description does not tell. If that fails, the file still counts as loaded
        // and is printed with a "?" reader. `image` is declared after `mapped`, so it is destroyed
        // before the mapping it was decoded from.
        DecodedImage image;
        if (SUCCEEDED(mapped.open(path.c_str()))) {
            decode_image_with_reader(&image, mapped.view, mapped.size, &loaded.picture, &loaded.reader);
        }
        // The decoder writes through `&loaded.reader` and may replace the initial "?" with null,
        // which must not reach a `%s`.
        if (!loaded.reader) loaded.reader = "?";
        print_loaded(name, path, origin, loaded, json);
    }
    return status;
}

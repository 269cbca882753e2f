// qmd-tool make-assets: a thin command over the art generator (tools/assets): writes the game's fifteen
// texture files into a folder, and the desktop icon when asked, and lists what it wrote with the formats.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "assets/game_assets.h"
#include "commands.h"
#include "support.h"

namespace {

// Generates a fixed set of texture files in memory, then writes them one by one into a folder and
// reports each on standard output. One ok flag and one error string run through the whole
// sequence, so the first step that fails stops the later ones and its message is the one printed.
// Argument parsing and usage errors go through the shared qmd routines, which also supply the exit
// status in those cases.
const char* const HELP =
    "usage: qmd-tool make-assets DIR [--icon FILE]\n"
    "  Paints the game's texture files t.qmd, 00.qmd ... 0d.qmd and writes them into DIR (made if missing),\n"
    "  spread over every format the game reads; the same bytes on every run. With --icon, also writes the\n"
    "  128 x 128 desktop icon as a PNG.\n";

}  // namespace

int run_make_assets(int argc, char** argv)
{
    qv::cli::ParsedArguments args;
    int status = EXIT_OK;
    if (!qmd::read_arguments("make-assets", HELP, argc, argv, {{"icon", true}}, args, status)) {
        return status;
    }
    if (args.positional.size() != 1) {
        return qmd::usage_error("make-assets", "expected one folder and an optional --icon FILE");
    }
    const char* dir = args.positional[0].c_str();
    // The option table has a single entry, so a recorded option is an icon path, and the last one
    // recorded wins. This pointer and dir both point into args, which must stay unchanged until
    // the function returns.
    const char* icon = args.options.empty() ? nullptr : args.options.back().second.c_str();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // This test, not the error from create_directories, decides: a folder that already existed
    // passes, a plain file of that name does not.
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "qmd-tool make-assets: cannot make the folder %s\n", dir);
        return EXIT_FAILED;
    }

    std::vector<qv::assets::AssetFile> files;
    std::string error;
    bool ok = qv::assets::make_game_files(files, error);
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const qv::assets::AssetFile& f = files[i];
        ok = qv::assets::write_file(std::string(dir) + "/" + f.name, f.bytes, error);
        if (ok) {
            std::printf("%-7s %4d x %-4d %7zu bytes  %s\n", f.name.c_str(), f.source.width, f.source.height,
                        f.bytes.size(), qv::assets::format_name(f.format));
        }
    }
    if (ok && icon) {
        qv::assets::Bytes png;
        ok = qv::assets::make_icon_png(png, error) && qv::assets::write_file(icon, png, error);
        if (ok) std::printf("%s  desktop icon, %d x %d PNG\n", icon, qv::assets::ICON_SIZE, qv::assets::ICON_SIZE);
    }
    if (!ok) {
        std::fprintf(stderr, "qmd-tool make-assets: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

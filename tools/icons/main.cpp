// quorvane-icons OUTDIR: the desktop icon painted at every size of the icon theme, as
// OUTDIR/NxN/apps/quorvane.png; a build step of the installed layout, not installed itself.
#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/game_assets.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane-icons OUTDIR\n");
        return 2;
    }
    for (int size : qv::assets::ICON_THEME_SIZES) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        qv::assets::Bytes png;
        std::string error;
        if (ec || !qv::assets::make_icon_png(png, error, size) ||
            !qv::assets::write_file((folder / "quorvane.png").string(), png, error)) {
            std::fprintf(stderr, "quorvane-icons: %s\n", ec ? (folder.string() + ": " + ec.message()).c_str() : error.c_str());
            return 1;
        }
    }
    return 0;
}

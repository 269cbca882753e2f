// quorvane-icons OUTDIR: the desktop icon painted at every size of the icon theme, as OUTDIR/NxN/apps/quorvane.png;
// quorvane-icons --web OUTDIR: the browser page's favicon.ico and icons/quorvane-N.png for its manifest.
// A build step of the installed layout and of the page, not installed itself.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/game_assets.h"

namespace {

int fail(const std::string& error)
{
    std::fprintf(stderr, "quorvane-icons: %s\n", error.c_str());
    return 1;
}

// One painted PNG at `size` into `path`, its folder made first.
bool write_icon(const std::filesystem::path& path, int size, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = path.parent_path().string() + ": " + ec.message();
        return false;
    }
    qv::assets::Bytes png;
    return qv::assets::make_icon_png(png, error, size) && qv::assets::write_file(path.string(), png, error);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool web = argc == 3 && std::strcmp(argv[1], "--web") == 0;
    if (argc != 2 && !web) {
        std::fprintf(stderr, "usage: quorvane-icons OUTDIR\n       quorvane-icons --web OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[argc - 1];
    std::string error;
    if (web) {
        for (int size : qv::assets::WEB_ICON_SIZES) {
            if (!write_icon(out / "icons" / ("quorvane-" + std::to_string(size) + ".png"), size, error)) return fail(error);
        }
        qv::assets::Bytes ico;
        if (!qv::assets::make_favicon(ico, error) || !qv::assets::write_file((out / "favicon.ico").string(), ico, error)) {
            return fail(error);
        }
        return 0;
    }
    for (int size : qv::assets::ICON_THEME_SIZES) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        if (!write_icon(out / name / "apps" / "quorvane.png", size, error)) return fail(error);
    }
    return 0;
}

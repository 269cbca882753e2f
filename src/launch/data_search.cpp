// The texture folder search. Which folders take part is decided once at start; each file is then looked up
// in them in turn, so a player's folder may hold a single replaced picture.
#include "launch/data_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "system/environment.h"

#ifndef QV_INSTALLED_DATA_DIR
#define QV_INSTALLED_DATA_DIR "/usr/local/share/quorvane"
#endif
#ifndef QV_INSTALLED_LOCALE_DIR
#define QV_INSTALLED_LOCALE_DIR "/usr/local/share/locale"
#endif
#ifndef QV_BUILD_OUTPUT_DIR
#define QV_BUILD_OUTPUT_DIR ""
#endif

namespace qv::launch {

using platform::environment_value;

namespace {

constexpr const char* GAME_FOLDER_NAME = "quorvane";
constexpr const char* DEFAULT_DATA_HOME = ".local/share";
constexpr const char* BUILD_DATA_FOLDER = "game";     // where the build paints the game's own files
constexpr const char* BUILD_LOCALE_FOLDER = "locale"; // where it compiles the message catalogues

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether the running executable is the one the build wrote (a run from the build tree).
bool running_from_build_tree()
{
    const std::string build_dir = QV_BUILD_OUTPUT_DIR;
    if (build_dir.empty()) return false;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    return std::filesystem::equivalent(exe.parent_path(), build_dir, ec) && !ec;
}

bool is_regular_file(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

DataEnvironment current_data_environment()
{
    DataEnvironment environment;
    environment.xdg_data_home = environment_value("XDG_DATA_HOME");
    environment.home = platform::home_folder();
    environment.installed = !running_from_build_tree();
    if (!environment.installed) environment.build_data_dir = join(QV_BUILD_OUTPUT_DIR, BUILD_DATA_FOLDER);
    // The launcher knows where its own tree is, even one installed under another prefix or moved since.
    const std::string from_launcher = environment_value("QUORVANE_INSTALLED_DATA");
    const bool told = !from_launcher.empty() && from_launcher[0] == '/';
    environment.installed_dir = told ? from_launcher : QV_INSTALLED_DATA_DIR;
    std::error_code ec;
    environment.installed_dir_exists = std::filesystem::is_directory(environment.installed_dir, ec);
    const std::string locale_from_launcher = environment_value("QUORVANE_INSTALLED_LOCALE");
    if (!environment.installed) {
        environment.locale_dir = join(QV_BUILD_OUTPUT_DIR, BUILD_LOCALE_FOLDER);
    } else if (!locale_from_launcher.empty() && locale_from_launcher[0] == '/') {
        environment.locale_dir = locale_from_launcher;
    } else {
        environment.locale_dir = QV_INSTALLED_LOCALE_DIR;
    }
    return environment;
}

std::vector<DataFolder> data_search_folders(const std::string& data_option, const DataEnvironment& environment)
{
    if (!data_option.empty()) return {{data_option, "--data"}};
    if (!environment.installed) {
        std::vector<DataFolder> folders{{"", "working folder"}};
        if (!environment.build_data_dir.empty()) folders.push_back({environment.build_data_dir, "build folder"});
        return folders;
    }
    std::vector<DataFolder> folders;
    // The XDG rule: a relative or empty XDG_DATA_HOME is ignored in favour of ~/.local/share.
    std::string data_home = environment.xdg_data_home;
    if (data_home.empty() || data_home[0] != '/') {
        data_home = environment.home.empty() ? "" : join(environment.home, DEFAULT_DATA_HOME);
    }
    if (!data_home.empty()) folders.push_back({join(data_home, GAME_FOLDER_NAME), "user folder"});
    if (environment.installed_dir_exists) {
        folders.push_back({environment.installed_dir, "installed folder"});
    } else {
        folders.push_back({"", "working folder"});
    }
    return folders;
}

FoundDataFile find_data_file(const std::vector<DataFolder>& folders, const std::string& name)
{
    FoundDataFile found;
    for (const DataFolder& folder : folders) {
        found.path = join(folder.path, name);
        if (is_regular_file(found.path)) {
            found.folder = &folder;
            return found;
        }
    }
    return found;
}

}  // namespace qv::launch

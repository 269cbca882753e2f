// Where the game's texture files are looked for: --data alone when given; from the build tree the working
// folder, then the build's own files (so it plays from any folder); once installed, the player's own folder
// first and then the installed one, file by file.
#pragma once

#include <string>
#include <vector>

namespace qv::launch {

// One folder of the search. An empty path is the working folder (names are opened as given).
struct DataFolder {
    std::string path;
    std::string label;  // says where the file came from: "--data", "user folder" ...
};

// What the search depends on besides the command line; read from the process by current_data_environment.
struct DataEnvironment {
    std::string xdg_data_home;  // $XDG_DATA_HOME, used only when absolute
    std::string home;           // $HOME, else the password database
    bool installed = false;     // the executable is not the one in the build tree
    std::string installed_dir;  // $QUORVANE_INSTALLED_DATA from the launcher, else as the build configured it
    // False when that folder is missing (the binary run by hand from a moved tree): the working folder then
    // stands in for it.
    bool installed_dir_exists = true;
    // The message catalogues (share/locale): the build's own for its executable, else the one the launcher
    // names in $QUORVANE_INSTALLED_LOCALE, else the one the build configured.
    std::string locale_dir;
    std::string build_data_dir;  // the build tree's own texture files (<build>/game), for its executable
};

DataEnvironment current_data_environment();

// The folders to try, in order.
std::vector<DataFolder> data_search_folders(const std::string& data_option, const DataEnvironment& environment);

struct FoundDataFile {
    std::string path;                   // the path to open
    const DataFolder* folder = nullptr; // the folder that holds it; null when none does
};

// The first folder holding `name`; when none does, the path in the last folder, so opening it fails with
// the file-not-found code.
FoundDataFile find_data_file(const std::vector<DataFolder>& folders, const std::string& name);

}  // namespace qv::launch

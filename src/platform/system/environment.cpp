// The environment and the home folder, read once per call (the game reads them only at start and on F12).
// An empty $HOME falls back to the password database, as the XDG rules and most programs do.
#include "system/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::platform {

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder()
{
    std::string home = environment_value("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    }
    return home;
}

}  // namespace qv::platform

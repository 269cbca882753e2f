// What the process is told by its surroundings: environment variables and the user's home folder. The one
// reading of each, for every part of the program that needs one.
#pragma once

#include <string>

namespace qv::platform {

// The variable's value, or empty when it is not set.
std::string environment_value(const char* name);

// $HOME, else the password database's entry for this user; empty when neither says.
std::string home_folder();

}  // namespace qv::platform

// The player's settings file, $XDG_CONFIG_HOME/quorvane/quorvane.conf (else ~/.config/quorvane/): the window's
// size, position and fullscreen, the scaling filter, the render scale, the threads and the key bindings. Read at
// start (an INI file, through inih), written back when the game closes; a person may edit it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/key_names.h"
#include "launch/options.h"
#include "presentation/window_settings.h"

namespace qv::launch {

// The file is the player's to edit and anybody's to hand over: reading is bounded.
constexpr size_t SETTINGS_MAX_BYTES = 64 * 1024;

// What the file says; an entry it does not give (or gives wrongly) is empty. 0 is "auto" for the render scale
// and the threads.
struct Settings {
    std::optional<int> width, height;
    std::optional<int> x, y;
    std::optional<bool> fullscreen;
    std::optional<platform::ScalingFilter> scaling;
    std::optional<int> render_scale;
    std::optional<int> threads;
    // For each game key (platform::GAME_KEYS order), the keyboard keys that stand for it besides its own.
    std::optional<std::vector<int>> keys[platform::GAME_KEY_COUNT];
};

// W/A/S/D beside the arrows and Space beside Shift, for a file that names no keys.
std::vector<int> default_keys(int game_key_index);

// Where the file is: $XDG_CONFIG_HOME when it is absolute, else ~/.config; "" without either.
std::string settings_file_path();

enum class SettingsState {
    Missing,  // no file yet: the defaults, and one is written at close
    Read,     // read, every entry good
    Faulty,   // not read, or some entries not: reported, and the file is left as it is at close
};

struct SettingsLoad {
    SettingsState state = SettingsState::Missing;
    Settings settings;
    std::string problem;  // for Faulty: one line (without the program's name) saying what and where
};

// Reads the file at `path`: a regular file of at most SETTINGS_MAX_BYTES, opened without blocking. Each
// entry is range-checked; a faulty one is left out, a line that is no INI line makes the whole file ignored.
SettingsLoad load_settings(const std::string& path);
// The same, for the text of a file (`where` names it in the problem).
SettingsLoad parse_settings(const std::string& text, const std::string& where);

// The file's text for `settings`, every entry with a comment; an empty entry is written with its default.
std::string settings_text(const Settings& settings);

// Writes the file atomically: a temporary file beside it (beside its target, when it is a symbolic link),
// flushed to the disk and renamed over it; the folder is made when missing. False with `error` otherwise.
bool save_settings(const std::string& path, const Settings& settings, std::string& error);

// The key bindings the window backend gets: every game key's extra keys, each keyboard key once (a key named
// for two game keys counts for the first).
std::vector<platform::KeyBinding> key_bindings(const Settings& settings);

// The file's scaling, render scale and threads for whatever the command line did not give.
void apply_settings(const Settings& settings, LaunchOptions& options);

// The window the backend opens: the command line's choices, else the file's size, position and fullscreen.
platform::WindowSettings window_settings(const LaunchOptions& options, const Settings& settings);

// The file to write at close: what the player left the window as, except where the command line decided this
// run (those entries stay as the file had them).
Settings settings_after_run(const Settings& before, const LaunchOptions& options,
                            const platform::WindowPlacement& window);

}  // namespace qv::launch

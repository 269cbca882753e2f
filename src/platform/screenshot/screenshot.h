// The screenshot key: the next presented picture (as handed to the backend, at the render scale in force) saved
// as a PNG in the player's pictures folder under a date-and-time name, never over an existing file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace qv::platform {

// $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR line of user-dirs.dirs, else ~/Pictures; then "quorvane".
std::string screenshot_folder();

// "quorvane-2026-12-18_20-13-09.png"; attempts after the first add "-2", "-3" ... before ".png".
std::string screenshot_file_name(const std::tm& local_time, int attempt);

struct SavedScreenshot {
    bool ok = false;
    std::string path;   // the file written
    std::string error;  // why nothing was written
};

// Writes X8R8G8B8 rows as an RGB PNG into `folder` (made if missing), named for `when`; an existing file is
// never replaced (the name then gets a number).
SavedScreenshot save_screenshot(const std::string& folder, std::time_t when, const uint32_t* pixels, int width,
                                int height, int pitch_bytes);

// The key's state in a backend: a press asks, the next present copies the picture, and a worker thread writes
// it (a PNG of a large render scale takes a few frames) and prints the result, the path on standard output or
// a failure on standard error; the game goes on either way. The last file is finished before destruction.
class ScreenshotKey {
public:
    ScreenshotKey() = default;
    ScreenshotKey(const ScreenshotKey&) = delete;
    ScreenshotKey& operator=(const ScreenshotKey&) = delete;
    ~ScreenshotKey();

    void request() { pending_ = true; }
    bool pending() const { return pending_; }
    void on_present(const uint32_t* pixels, int width, int height, int pitch_bytes);

private:
    bool pending_ = false;
    std::thread writer_;
};

}  // namespace qv::platform

// Screenshots: the folder from the XDG user directories, an exclusive create so two shots in one second (or a
// file already there) never clobber each other, and libpng's simplified writer.
#include "screenshot/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "screenshot/rgb_picture.h"
#include "system/environment.h"

namespace qv::platform {
namespace {

// Turns a key request into a PNG on disk. The next present after a request copies the frame and
// starts a worker thread, which finds the folder, claims an unused name, converts the pixels to
// RGB and writes them. The pending flag is touched only by the calling side; the worker owns its
// copy of the pixels, so the two share no picture memory. Failures come back as text in the
// result, and the worker prints them.
constexpr int MAX_NAME_ATTEMPTS = 1000;
constexpr const char* GAME_FOLDER_NAME = "quorvane";

// The value of XDG_PICTURES_DIR in user-dirs.dirs ("$HOME/..." or an absolute path, in double quotes).
std::string pictures_from_user_dirs(const std::string& home)
{
    std::string config = environment_value("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=\"";
    std::string line;
    while (std::getline(file, line)) {
        // Matches only at the very start of a line, so commented-out entries are passed over; the
        // first match settles the result.
        if (line.rfind(key, 0) != 0) continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos) return "";
        std::string value = line.substr(key.size(), end - key.size());
        // Replaces the five characters of $HOME: with home /home/u, "$HOME/Shots" becomes
        // "/home/u/Shots".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A relative path counts as unset, which sends the caller on to its Pictures default.
        return !value.empty() && value[0] == '/' ? value : "";
    }
    return "";
}

}  // namespace

std::string screenshot_folder()
{
    const std::string home = home_folder();
    std::string pictures = environment_value("XDG_PICTURES_DIR");
    if (pictures.empty() || pictures[0] != '/') pictures = pictures_from_user_dirs(home);
    if (pictures.empty()) pictures = home + "/Pictures";
    return pictures + "/" + GAME_FOLDER_NAME;
}

std::string screenshot_file_name(const std::tm& local_time, int attempt)
{
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "quorvane-%Y-%m-%d_%H-%M-%S", &local_time);
    std::string name = stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".png";
}

SavedScreenshot save_screenshot(const std::string& folder, std::time_t when, const uint32_t* pixels, int width,
                                int height, int pitch_bytes)
{
    SavedScreenshot saved;
    // Also catches the null pointer the worker passes when the presented frame was unusable. A row
    // needs at least 4 bytes per pixel, so a negative pitch is refused too.
    if (pixels == nullptr || width <= 0 || height <= 0 || pitch_bytes < width * 4) {
        saved.error = "no picture has been shown yet";
        return saved;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        saved.error = "cannot make the folder " + folder + ": " + ec.message();
        return saved;
    }
    std::tm local{};
    // Fills a caller-owned struct instead of the static one localtime shares, which matters
    // because this runs on the worker thread.
    localtime_r(&when, &local);
    int fd = -1;
    for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS && fd < 0; ++attempt) {
        saved.path = folder + "/" + screenshot_file_name(local, attempt);
        // O_EXCL makes the existence check and the creation one step, so another process cannot
        // slip a file in between. Only EEXIST moves on to the next name; other errors would recur
        // and end the search.
        fd = ::open(saved.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            saved.error = "cannot create " + saved.path + ": " + std::strerror(errno);
            return saved;
        }
    }
    if (fd < 0) {
        saved.error = "every name for this second is taken in " + folder;
        return saved;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // must be closed here and the empty file removed.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(saved.path.c_str());
        saved.error = "cannot write " + saved.path + ": " + std::strerror(errno);
        return saved;
    }
    const RgbPicture rgb = rgb_from_xrgb(pixels, width, height, pitch_bytes);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, file, 0, rgb.pixels.data(), width * 3, nullptr) != 0;
    const std::string png_message = image.message;
    png_image_free(&image);
    // Closing flushes buffered bytes, so a full disk may show only now. It runs even after a
    // failed write, and either failure removes the partial file.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        ::unlink(saved.path.c_str());
        saved.error = "cannot write " + saved.path + ": " + (written ? std::strerror(errno) : png_message);
        return saved;
    }
    saved.ok = true;
    return saved;
}

ScreenshotKey::~ScreenshotKey()
{
    // Destroying a std::thread that is still joinable ends the program, so the wait is required.
    if (writer_.joinable()) writer_.join();
}

void ScreenshotKey::on_present(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    if (!pending_) return;
    // Cleared before the copy, so one request yields one attempt, and several presses between two
    // presents count as one.
    pending_ = false;
    // Rows packed into a copy of our own: the device may overwrite its buffer with the next frame.
    std::vector<uint32_t> picture;
    if (pixels != nullptr && width > 0 && height > 0 && pitch_bytes >= width * 4) {
        picture.resize((size_t)width * height);
        for (int y = 0; y < height; ++y) {
            // The source steps by pitch and the copy by width: at 640 pixels with a 2816-byte
            // pitch, 2560 bytes are taken and 256 skipped.
            std::memcpy(&picture[(size_t)y * width], (const uint8_t*)pixels + (size_t)y * pitch_bytes,
                        (size_t)width * 4);
        }
    }
    if (writer_.joinable()) writer_.join();  // one file at a time, in the order asked
    // The time is captured here, so the name reflects the present, not the end of the write.
    // Assigning over a joinable thread would terminate, which the join above prevents.
    writer_ = std::thread([picture = std::move(picture), width, height, when = std::time(nullptr)] {
        const uint32_t* rows = picture.empty() ? nullptr : picture.data();
        const SavedScreenshot saved = save_screenshot(screenshot_folder(), when, rows, width, height, width * 4);
        if (saved.ok) {
            std::printf("quorvane: screenshot saved to %s\n", saved.path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "quorvane: screenshot not saved: %s\n", saved.error.c_str());
        }
    });
}

}  // namespace qv::platform

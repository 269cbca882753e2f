// The screenshot key: names by date and time, the folder from the XDG user directories, never overwriting, the
// PNG holding the presented pixels, a failure reported, and F12 kept from the game on the SDL backend.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"
#include "scratch_folder.h"
#include "screenshot/screenshot.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // A null value removes the variable instead of setting it, so a test can also ask for "not set
    // at all".
    void set(const char* name, const char* value)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer hold it afterwards.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Newest first, so a name set twice ends at its oldest value: XDG_PICTURES_DIR set to
        // /data/shots and then unset goes back through /data/shots to what it was before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1); else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Screenshot : public ::testing::Test {
protected:
    qv::test::ScratchFolder scratch{"shot"};
    // Initialised from scratch, so it must stay declared after it.
    const fs::path root = scratch.path();
};

TEST_F(Screenshot, NamedByDateAndTime)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 11 is December.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 20;
    t.tm_min = 3;
    t.tm_sec = 9;
    // Number 1 adds no suffix; counting shows in the name only from 2 on. The 3 and the 9 also
    // check the padding to two digits.
    EXPECT_EQ(qv::platform::screenshot_file_name(t, 1), "quorvane-2026-12-18_20-03-09.png");
    EXPECT_EQ(qv::platform::screenshot_file_name(t, 2), "quorvane-2026-12-18_20-03-09-2.png");
}

TEST_F(Screenshot, FolderFollowsTheUserDirectories)
{
    ScopedEnvironment environment;
    environment.set("HOME", "/home/pat");
    // The lookup of user-dirs.dirs goes to the empty scratch folder, so the settings of whoever
    // runs the tests play no part.
    environment.set("XDG_CONFIG_HOME", root.c_str());
    environment.set("XDG_PICTURES_DIR", "/data/shots");
    EXPECT_EQ(qv::platform::screenshot_folder(), "/data/shots/quorvane");

    environment.set("XDG_PICTURES_DIR", nullptr);
    EXPECT_EQ(qv::platform::screenshot_folder(), "/home/pat/Pictures/quorvane");  // no user-dirs.dirs

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads it. $HOME has to be expanded there.
    std::ofstream(root / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                           << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(qv::platform::screenshot_folder(), "/home/pat/Bilder/quorvane");
}

TEST_F(Screenshot, NeverOverwritesAndHoldsThePresentedPixels)
{
    constexpr int W = 3, H = 2, PITCH = 16;  // a padded row, as the device's pitch may be
    // Three pixels take 12 of the 16 bytes; 0xDEADBEEF fills the rest and would turn up in the
    // second row if the pitch were ignored. The 0xAA on top of 0x123456 must be dropped.
    const uint32_t pixels[H][PITCH / 4] = {{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xDEADBEEFu},
                                           {0xAA123456u, 0x00FFFFFFu, 0x00000000u, 0xDEADBEEFu}};
    // Neither level exists yet, so the save has to create both.
    const fs::path folder = root / "new" / "quorvane";
    // Both saves share one second, which forces the name clash.
    const std::time_t when = 1800000000;
    const auto first = qv::platform::save_screenshot(folder, when, &pixels[0][0], W, H, PITCH);
    ASSERT_TRUE(first.ok) << first.error;
    const std::string first_bytes = read_bytes(first.path);
    const auto second = qv::platform::save_screenshot(folder, when, &pixels[0][0], W, H, PITCH);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(read_bytes(first.path), first_bytes);
    EXPECT_EQ(fs::path(second.path).filename().string().find("-2.png") != std::string::npos, true) << second.path;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, first.path.c_str()));
    image.format = PNG_FORMAT_RGB;
    // The size macro uses the width and height from the begin call and the format set just above:
    // 3 x 2 x 3 = 18 bytes.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, (png_uint_32)W);
    EXPECT_EQ(image.height, (png_uint_32)H);
    const std::vector<uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0x12, 0x34, 0x56, 255, 255, 255, 0, 0, 0};
    EXPECT_EQ(rgb, expected);
}

TEST_F(Screenshot, FailureSaysWhy)
{
    std::ofstream(root / "plain") << "a file where the folder would go";
    const uint32_t pixel = 0;
    // The pixel and sizes are valid, so only the file standing in the folder's place can cause the
    // failure.
    const auto blocked = qv::platform::save_screenshot(root / "plain" / "quorvane", 0, &pixel, 1, 1, 4);
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.error.find("cannot make the folder"), std::string::npos) << blocked.error;
    const auto nothing = qv::platform::save_screenshot(root, 0, nullptr, 640, 480, 2560);
    EXPECT_FALSE(nothing.ok);
    EXPECT_FALSE(nothing.error.empty());
}

// On the dummy video driver: F12 reaches no one as a key, and the next present writes the file.
TEST_F(Screenshot, TwelfthFunctionKeySavesTheNextPresentedPicture)
{
    ScopedEnvironment environment;
    environment.set("XDG_PICTURES_DIR", root.c_str());
    // SDL reads this when its video starts, so it must be set before the backend is created.
    environment.set("SDL_VIDEODRIVER", "dummy");
    std::unique_ptr<qv::platform::Backend> sdl(qv::platform::create_sdl_backend({}));
    if (!sdl) GTEST_SKIP() << "SDL has no dummy video driver here";
    ASSERT_TRUE(sdl->open_window("Quorvane 1.4", 640, 480));
    qv::platform::Event event;
    // Empties the queue of start-up events, so that anything polled after the F12 events comes
    // from them.
    while (sdl->poll_event(event)) {
    }
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event key{};
        key.type = type;
        key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        key.key.keysym.scancode = SDL_SCANCODE_F12;
        key.key.keysym.sym = SDLK_F12;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
    }
    EXPECT_FALSE(sdl->poll_event(event)) << "F12 reached the game as key " << event.virtual_key;
    std::vector<uint32_t> picture(640 * 480, 0x00336699u);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(sdl->present(picture.data(), 640, 480, 640 * 4));
    // Same size, so the same memory is overwritten: a save that only kept the pointer would now
    // find black.
    picture.assign(picture.size(), 0);                              // the next frame: not what was saved
    EXPECT_TRUE(sdl->present(picture.data(), 640, 480, 640 * 4));  // one press, one file
    sdl.reset();  // the file is written by then
    // Capture ends after the backend is gone, so a message printed as late as its destruction
    // still counts.
    const std::string said = ::testing::internal::GetCapturedStdout();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "quorvane")) files.push_back(entry.path());
    // Stops the test here on a wrong count, since files[0] is used below.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(said, "quorvane: screenshot saved to " + files[0].string() + "\n");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, files[0].c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // Red of the first pixel and blue of the last, from 0x00336699.
    EXPECT_EQ(rgb[0], 0x33);
    EXPECT_EQ(rgb[rgb.size() - 1], 0x99);
}

}  // namespace

// `cmake --install` of the build into a scratch prefix: the launcher, the game, its fifteen texture files
// (the build's own), the tools, the desktop entry, its icons, manual pages and AppStream entry; and the
// launcher really starts the game with its arguments from the caller's folder, naming the tree's texture
// folder (checked with a stand-in game).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const fs::path BUILD = QV_BINARY_DIR;
const char* const GAME_FILES[] = {"t.qmd",  "00.qmd", "01.qmd", "02.qmd", "03.qmd", "04.qmd", "05.qmd", "06.qmd",
                                  "07.qmd", "08.qmd", "09.qmd", "0a.qmd", "0b.qmd", "0c.qmd", "0d.qmd"};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AssetsInstall : public ::testing::Test {
protected:
    qv::test::ScratchFolder scratch{"install"};
    const fs::path prefix = scratch.path();
    void SetUp() override {
        if (!fs::exists(BUILD / "quorvane") || !fs::exists(BUILD / "game" / "t.qmd"))
            GTEST_SKIP() << "the game or its texture files are not built";
        std::string command = "cmake --install " + quoted(BUILD) + " --prefix " + quoted(prefix) + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

}  // namespace

// One test, so that no two installs from the same build folder run at once.
TEST_F(AssetsInstall, PutsEverythingInPlaceAndTheLauncherNamesItsTextureFolder) {
    EXPECT_TRUE(fs::exists(prefix / "libexec" / "quorvane" / "quorvane"));
    EXPECT_TRUE(fs::exists(prefix / "bin" / "qmd-tool"));
    auto launcher = fs::status(prefix / "bin" / "quorvane").permissions();
    EXPECT_NE(launcher & fs::perms::owner_exec, fs::perms::none);
    for (const char* name : GAME_FILES) {
        std::string installed = contents(prefix / "share" / "quorvane" / name);
        EXPECT_FALSE(installed.empty()) << name;
        EXPECT_TRUE(installed == contents(BUILD / "game" / name)) << name;
    }
    EXPECT_TRUE(fs::exists(prefix / "bin" / "quorvane-replay"));
    std::string entry = contents(prefix / "share" / "applications" / "quorvane.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=quorvane\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Icon=quorvane\n"), std::string::npos);
    // Every icon is a PNG whose IHDR width and height (big-endian) match the folder it sits in.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        std::string icon = contents(prefix / "share" / "icons" / "hicolor" / folder / "apps" / "quorvane.png");
        ASSERT_GT(icon.size(), 24u) << folder;
        EXPECT_EQ(icon.substr(1, 3), "PNG") << folder;
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(icon[at])) << 24 | uint32_t(uint8_t(icon[at + 1])) << 16 |
                   uint32_t(uint8_t(icon[at + 2])) << 8 | uint32_t(uint8_t(icon[at + 3]));
        };
        EXPECT_EQ(be32(16), uint32_t(size)) << folder;
        EXPECT_EQ(be32(20), uint32_t(size)) << folder;
    }
    // The manual pages, gzip-compressed as man expects them; the AppStream entry names the desktop entry.
    for (const char* page : {"man6/quorvane.6.gz", "man1/qmd-tool.1.gz", "man1/quorvane-replay.1.gz"}) {
        std::string gz = contents(prefix / "share" / "man" / page);
        ASSERT_GT(gz.size(), 2u) << page;
        EXPECT_EQ(uint8_t(gz[0]), 0x1F) << page;
        EXPECT_EQ(uint8_t(gz[1]), 0x8B) << page;
    }
    std::string metainfo = contents(prefix / "share" / "metainfo" / "local.quorvane.Quorvane.metainfo.xml");
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">quorvane.desktop</launchable>"), std::string::npos);

    // A stand-in for the game that writes down where it was started, with what, and the texture folder it
    // was told of.
    fs::path game = prefix / "libexec" / "quorvane" / "quorvane";
    fs::path report = prefix / "started-in";
    {
        std::ofstream stand_in(game, std::ios::trunc);
        stand_in << "#!/bin/sh\n{ pwd -P; echo \"$QUORVANE_INSTALLED_DATA\"; printf '%s|' \"$@\"; echo; } > "
                 << quoted(report) << "\n";
    }
    fs::permissions(game, fs::perms::owner_all, fs::perm_options::add);
    // Started through a symbolic link from another folder, as a menu or a PATH entry may do.
    fs::create_directories(prefix / "elsewhere");
    fs::create_symlink(prefix / "bin" / "quorvane", prefix / "elsewhere" / "q");
    std::string command = "cd / && " + quoted(prefix / "elsewhere" / "q") + " --data 'my pack' --scale=2";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string where = contents(report);
    EXPECT_EQ(where, "/\n" + fs::canonical(prefix / "share" / "quorvane").string() + "\n--data|my pack|--scale=2|\n");
}

// Where the game's texture files come from (--data, the working folder, the player's folder before the
// installed one, file by file), the warning a failing file gives, and the start-up outcome and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d8_support.h"
#include "launch/data_search.h"
#include "launch/texture_search.h"
#include "launch/start_outcome.h"
#include "scratch_folder.h"
#include "texture/texture.h"

namespace {

namespace fs = std::filesystem;
using qv::launch::DataEnvironment;
using qv::launch::DataFolder;

// Follows a texture file from the choice of folders to the message about a failure.
// data_search_folders turns --data and the environment into an ordered list, find_data_file takes
// the first folder that holds the file, and the loader with the search installed writes a warning
// for a file that fails. This helper reduces a folder list to its paths, so the order can be
// compared in one step. The last test stands apart: it checks the exit status and message drawn
// from the facts of a start.
std::vector<std::string> paths(const std::vector<DataFolder>& folders)
{
    std::vector<std::string> out;
    for (const DataFolder& folder : folders) out.push_back(folder.path);
    return out;
}

TEST(TextureSearch, FoldersInOrder)
{
    // Existence is passed in as a flag, so the expected lists do not depend on which folders the
    // testing machine has.
    DataEnvironment installed{"/xdg", "/home/pat", true, "/usr/share/games/quorvane", true, "", ""};
    EXPECT_EQ(paths(data_search_folders("", installed)),
              (std::vector<std::string>{"/xdg/quorvane", "/usr/share/games/quorvane"}));
    // A folder given with --data replaces the whole list; neither the player's nor the installed
    // folder is added.
    EXPECT_EQ(paths(data_search_folders("pack", installed)), (std::vector<std::string>{"pack"}));

    DataEnvironment relative_xdg = installed;
    relative_xdg.xdg_data_home = "xdg";  // not absolute: ignored, as XDG says
    EXPECT_EQ(paths(data_search_folders("", relative_xdg)),
              (std::vector<std::string>{"/home/pat/.local/share/quorvane", "/usr/share/games/quorvane"}));

    // With neither variable set there is no player's folder at all, rather than a path built on an
    // empty home, such as /.local/share/quorvane.
    DataEnvironment homeless{"", "", true, "/usr/share/quorvane", true, "", ""};
    EXPECT_EQ(paths(data_search_folders("", homeless)), (std::vector<std::string>{"/usr/share/quorvane"}));

    DataEnvironment moved = installed;
    moved.installed_dir_exists = false;  // installed under another prefix: the launcher's folder stands in
    EXPECT_EQ(paths(data_search_folders("", moved)), (std::vector<std::string>{"/xdg/quorvane", ""}));

    DataEnvironment build_tree = installed;
    // Outside an installation the player's folder is left out as well, although xdg_data_home is
    // still set.
    build_tree.installed = false;
    EXPECT_EQ(paths(data_search_folders("", build_tree)), (std::vector<std::string>{""}));
    // An empty folder must add no slash, or the name would become /t.qmd in the root folder.
    EXPECT_EQ(find_data_file(data_search_folders("", build_tree), "t.qmd").path, "t.qmd");  // opened as given
    // The build tree's executable also finds the build's own files, from whatever folder it was started in.
    build_tree.build_data_dir = "/build/game";
    EXPECT_EQ(paths(data_search_folders("", build_tree)), (std::vector<std::string>{"", "/build/game"}));
}

// Sets up a player's and an installed folder on disk beside the device of the base fixture. root
// is copied from scratch, so scratch must stay declared before it.
class TextureFolders : public qv::d3d8::test::DeviceFixture {
protected:
    qv::test::ScratchFolder scratch{"search"};
    const fs::path root = scratch.path();
    std::vector<DataFolder> folders;

    void SetUp() override
    {
        DeviceFixture::SetUp();
        fs::create_directories(root / "user");
        fs::create_directories(root / "installed");
        // The order is the priority: the player's folder is searched first.
        folders = {{(root / "user").string(), "user folder"}, {(root / "installed").string(), "installed folder"}};
    }
    void TearDown() override
    {
        // The search is installed outside this object, so it would stay in force for later tests
        // if it were not removed.
        qv::launch::remove_texture_search();
        DeviceFixture::TearDown();
    }
    void copy_fixture(const char* fixture, const fs::path& to)
    {
        fs::copy_file(std::string(QV_SOURCE_DIR) + "/tests/data/texture/" + fixture, to);
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // loader opens the file.
    void write(const fs::path& to, const std::string& bytes) { std::ofstream(to, std::ios::binary) << bytes; }
};

TEST_F(TextureFolders, PlayersFileWinsFileByFile)
{
    copy_fixture("im_grey.tga", root / "installed" / "t.qmd");
    copy_fixture("im_grey.tga", root / "installed" / "00.qmd");
    copy_fixture("im_pal.tga", root / "user" / "00.qmd");
    fs::create_directories(root / "user" / "01.qmd");  // a folder of that name is no file

    const auto t = find_data_file(folders, "t.qmd");
    const auto image = find_data_file(folders, "00.qmd");
    const auto sky = find_data_file(folders, "01.qmd");
    // The result points into the list that was passed in, so folders must not be changed or
    // destroyed while a result is in use.
    EXPECT_EQ(t.folder, &folders[1]);
    EXPECT_EQ(image.folder, &folders[0]);
    EXPECT_EQ(image.path, (root / "user" / "00.qmd").string());
    // A null folder means not found. The path then names the last folder searched, which gives a
    // message something to show.
    EXPECT_EQ(sky.folder, nullptr);
    EXPECT_EQ(sky.path, (root / "installed" / "01.qmd").string());
}

// The loader as the game calls it, with the search and the warnings installed: one line per failing file,
// nothing for the ones that load.
TEST_F(TextureFolders, EachFailingFileGivesOneWarningLine)
{
    // One file for each outcome: t.qmd loads, 00.qmd exists but is no picture, and 01.qmd is in
    // neither folder.
    copy_fixture("im_grey.tga", root / "installed" / "t.qmd");
    write(root / "user" / "00.qmd", "not a picture at all");
    std::FILE* warnings = std::tmpfile();
    ASSERT_NE(warnings, nullptr);
    qv::launch::install_texture_search(folders, warnings);
    std::vector<HRESULT> results;
    for (const char* name : {"t.qmd", "00.qmd", "01.qmd"}) {
        // Stays null when a load fails, so the release below is skipped for that file.
        IDirect3DTexture8* texture = nullptr;
        results.push_back(load_texture_file(device, name, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture));
        if (texture) texture->Release();
    }
    const std::vector<HRESULT> expected = {S_OK, TEXERR_UNRECOGNISED_IMAGE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)};
    EXPECT_EQ(results, expected);
    // Besides going back to the start, this is the repositioning C requires between writing to a
    // stream and reading from it.
    std::rewind(warnings);
    std::vector<std::string> lines;
    // Must hold a whole warning with its paths: fgets would split a longer one into two entries
    // and upset the count.
    char line[1024];
    while (std::fgets(line, sizeof line, warnings)) lines.push_back(line);
    std::fclose(warnings);
    ASSERT_EQ(lines.size(), 2u);
    const std::string broken = (root / "user" / "00.qmd").string();
    EXPECT_NE(lines[0].find(broken + " not loaded: 0x88760B59 TEXERR_UNRECOGNISED_IMAGE: "), std::string::npos)
        << lines[0];
    // The code is 0x80070000 with the Win32 error number 2 in its low bits, as HRESULT_FROM_WIN32
    // builds it.
    EXPECT_NE(lines[1].find("01.qmd (looked in " + folders[0].path + " and " + folders[1].path +
                            ") not loaded: 0x80070002 ERROR_FILE_NOT_FOUND: "),
              std::string::npos) << lines[1];
}

TEST(StartOutcome, ExitStatusAndReason)
{
    using qv::launch::StartFacts;
    struct Case {
        const char* name;
        StartFacts facts;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"started", {true, ":0", "", true, 1}, 0, ""},
        {"no display named", {false, "", "", false, 0}, 1, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"display unreachable", {false, ":99", "", false, 0}, 1, "DISPLAY=:99 cannot be opened"},
        {"wayland unreachable", {false, "", "wayland-1", false, 0}, 1, "WAYLAND_DISPLAY=wayland-1 cannot be opened"},
        {"no window", {true, ":0", "", false, 0}, 1, "window did not open"},
        {"device refused", {true, ":0", "", true, 0}, 1, "all three attempts were refused"},
    };
    for (const Case& c : cases) {
        // The second argument is 0 in every row, so a status of 1 can only come from the facts.
        const auto outcome = qv::launch::decide_start_outcome(c.facts, 0);
        EXPECT_EQ(outcome.exit_status, c.status) << c.name;
        // An empty text is found in any message, so the started row is really tested by the next
        // line, which demands a message exactly when the status is not 0.
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << c.name << ": " << outcome.message;
        EXPECT_EQ(outcome.message.empty(), c.status == 0) << c.name;
    }
}

}  // namespace

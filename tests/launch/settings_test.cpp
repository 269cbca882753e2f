// The settings file: what a person may write in it (a table of lines, good and bad), the file as an untrusted
// input (a folder, a FIFO, an oversized file, a symbolic link), the atomic write and its round trip, and how
// the command line and the file share a run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launch/settings.h"
#include "scratch_folder.h"
#include "win32/types.h"

namespace {

namespace fs = std::filesystem;
using qv::launch::Settings;
using qv::launch::SettingsState;
using qv::platform::ScalingFilter;

// Checks parse_settings on text in memory, load_settings and save_settings on files in a scratch
// folder, and then how file values and LaunchOptions combine. A load returns a state, the settings
// it could read and a problem text, which failing checks print. Settings fields are optional, so
// an entry that was not named stays distinct from one that was given, even one given as empty. The
// last test follows a run in order: apply_settings, window_settings, and settings_after_run for
// what is to be saved.
struct LineCase {
    const char* name;
    const char* text;
    SettingsState state;
    const char* problem_holds;  // "" when there is none
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class SettingsLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLines, AreReadOrReportedWithTheirLine)
{
    const LineCase& c = GetParam();
    const auto load = qv::launch::parse_settings(c.text, "quorvane.conf");
    EXPECT_EQ(load.state, c.state) << load.problem;
    // Needs its own branch: searching for an empty string succeeds in any text, so an unexpected
    // problem would go unnoticed.
    if (*c.problem_holds == '\0') {
        EXPECT_EQ(load.problem, "");
    } else {
        EXPECT_NE(load.problem.find(c.problem_holds), std::string::npos) << load.problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLines,
    ::testing::Values(
        LineCase{"Empty", "", SettingsState::Read, ""},
        LineCase{"CommentsOnly", "# nothing\n; nothing either\n", SettingsState::Read, ""},
        LineCase{"GoodWindow", "[window]\nwidth = 1000\nheight = 750\nx = -20\ny = 40\nfullscreen = yes\n",
                 SettingsState::Read, ""},
        LineCase{"EmptyPosition", "[window]\nx =\ny =\n", SettingsState::Read, ""},
        LineCase{"TooNarrow", "[window]\n\nwidth = 100\n", SettingsState::Faulty, "line 3: width = 100: not a whole"},
        LineCase{"NotANumber", "[window]\nheight = big\n", SettingsState::Faulty, "line 2: height = big"},
        LineCase{"Signed", "[window]\nwidth = +800\n", SettingsState::Faulty, "width = +800"},
        LineCase{"Scaling", "[window]\nscaling = blurry\n", SettingsState::Faulty, "not smooth or integer"},
        LineCase{"Fullscreen", "[window]\nfullscreen = maybe\n", SettingsState::Faulty, "not yes or no"},
        LineCase{"NoThreads", "[rendering]\nthreads = 0\n", SettingsState::Faulty, "not 1 to 256 or auto"},
        LineCase{"BigRenderScale", "[rendering]\nrender-scale = 5\n", SettingsState::Faulty, "not 1 to 4 or auto"},
        LineCase{"UnknownKey", "[keys]\nup = W Zed\n", SettingsState::Faulty, "'Zed' is not a key name"},
        LineCase{"WindowKey", "[keys]\njump = F11\n", SettingsState::Faulty, "F11 switches fullscreen"},
        LineCase{"PauseKey", "[keys]\nleft = p\n", SettingsState::Faulty, "P pauses the game"},
        LineCase{"UnknownSetting", "[window]\nwidht = 800\n", SettingsState::Faulty, "[window] widht is not a setting"},
        LineCase{"CountsTheRest", "[window]\nwidth = 1\nheight = 1\n", SettingsState::Faulty, "(and 1 more)"},
        LineCase{"NotIni", "[window]\nwidth 800\n", SettingsState::Faulty, "line 2: not a [section]"},
        LineCase{"SyntaxBeforeValue", "junk\n[window]\nwidth = 1\n", SettingsState::Faulty, "line 1: not a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ValuesAndDefaults)
{
    const auto load = qv::launch::parse_settings(
        "[window]\nwidth = 1000\nheight = 750\nfullscreen = no\nscaling = integer\n"
        "[rendering]\nrender-scale = auto\nthreads = 3\n[keys]\nup = W, K\njump =\n",
        "f");
    ASSERT_EQ(load.state, SettingsState::Read) << load.problem;
    const Settings& s = load.settings;
    EXPECT_EQ(s.width, 1000);
    EXPECT_EQ(s.height, 750);
    // The text names no x, so the field is empty rather than 0, which would be a real position.
    EXPECT_FALSE(s.x.has_value());
    // An empty optional does not equal false, so this also proves that the entry was read.
    EXPECT_EQ(s.fullscreen, false);
    EXPECT_EQ(s.scaling, ScalingFilter::Integer);
    EXPECT_EQ(s.render_scale, 0);  // auto
    EXPECT_EQ(s.threads, 3);
    // The index follows the order up, down, left, right, jump. Letters are kept as their capital
    // character codes, which are also their virtual-key codes.
    EXPECT_EQ(s.keys[0], (std::vector<int>{'W', 'K'}));
    EXPECT_EQ(s.keys[4], std::vector<int>{});  // jump: none beside Shift
    EXPECT_FALSE(s.keys[1].has_value());       // down: not named, so the default
}

TEST(SettingsFile, AFaultyEntryLeavesTheOthersAndABrokenFileNothing)
{
    // A bad value costs only its own entry: the width stays unset and the height after it is still
    // read.
    const auto faulty = qv::launch::parse_settings("[window]\nwidth = 1\nheight = 600\n", "f");
    EXPECT_FALSE(faulty.settings.width.has_value());
    EXPECT_EQ(faulty.settings.height, 600);
    // A line without an equals sign breaks the whole file, so even the good height before it is
    // dropped.
    const auto broken = qv::launch::parse_settings("[window]\nheight = 600\nwidth\n", "f");
    EXPECT_EQ(broken.state, SettingsState::Faulty);
    EXPECT_FALSE(broken.settings.height.has_value());
    // The length limit holds for comments too: this line is harmless in content and still
    // reported.
    const auto long_line = qv::launch::parse_settings("[window]\n# " + std::string(300, 'x') + "\n", "f");
    EXPECT_NE(long_line.problem.find("line 2 is longer than"), std::string::npos) << long_line.problem;
    // The explicit length of 11 keeps the zero byte and the x after it: 8 characters of header, a
    // newline, the zero and the x. Without it the string would end at the zero.
    const auto binary = qv::launch::parse_settings(std::string("[window]\n\0x", 11), "f");
    EXPECT_NE(binary.problem.find("binary data"), std::string::npos) << binary.problem;
}

TEST(SettingsFile, KeyBindingsDefaultToWasdAndSpaceAndAKeyCountsOnce)
{
    // Settings with no keys named give the defaults, in the order up, down, left, right, jump.
    const auto bindings = qv::launch::key_bindings(Settings{});
    const std::vector<std::pair<int, int>> expected = {
        {'W', VK_UP}, {'S', VK_DOWN}, {'A', VK_LEFT}, {'D', VK_RIGHT}, {VK_SPACE, VK_SHIFT}};
    std::vector<std::pair<int, int>> got;
    for (const auto& b : bindings) got.emplace_back(b.key, b.game_key);
    EXPECT_EQ(got, expected);

    // J is asked for by both up and down. Up comes first and keeps it, so down is left with K, and
    // the second binding is K rather than a second J.
    Settings twice;
    twice.keys[0] = std::vector<int>{'J'};
    twice.keys[1] = std::vector<int>{'J', 'K'};
    // The list is reused, and the indexes below count from the first binding of this second call.
    got.clear();
    for (const auto& b : qv::launch::key_bindings(twice)) got.emplace_back(b.key, b.game_key);
    EXPECT_EQ(got[0], std::make_pair((int)'J', VK_UP));
    EXPECT_EQ(got[1], std::make_pair((int)'K', VK_DOWN));
}

// dir_ refers to the path held by scratch_, so it must stay declared after it: members are
// initialised in the order of declaration.
class SettingsOnDisk : public ::testing::Test {
protected:
    qv::test::ScratchFolder scratch_{"settings"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(SettingsOnDisk, UntrustedFilesAreRefusedWithoutBlocking)
{
    // A missing file has a state of its own and is not a fault.
    EXPECT_EQ(qv::launch::load_settings((dir_ / "none.conf").string()).state, SettingsState::Missing);

    const auto folder = qv::launch::load_settings(dir_.string());
    EXPECT_EQ(folder.state, SettingsState::Faulty);
    EXPECT_NE(folder.problem.find("not a regular file"), std::string::npos) << folder.problem;

    // A FIFO with no writer: opened without blocking, and refused.
    const fs::path fifo = dir_ / "fifo.conf";
    // A blocking open for reading would wait for a writer that never comes, so a loader that lost
    // this property would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(qv::launch::load_settings(fifo.string()).problem.find("not a regular file"), std::string::npos);

    const fs::path big = dir_ / "big.conf";
    // One byte over the limit. The temporary stream closes at the end of the statement, so the
    // file is complete before it is loaded.
    std::ofstream(big) << std::string(qv::launch::SETTINGS_MAX_BYTES + 1, '#');
    EXPECT_NE(qv::launch::load_settings(big.string()).problem.find("larger than 64 KiB"), std::string::npos);
}

TEST_F(SettingsOnDisk, WrittenAtomicallyAndReadBackTheSame)
{
    // Neither of the two folders exists yet, so the save succeeds only if it creates them.
    const fs::path path = dir_ / "config" / "quorvane" / "quorvane.conf";
    Settings s;
    s.width = 1000;
    s.height = 750;
    s.x = 12;
    s.y = -3;
    s.fullscreen = true;
    s.scaling = ScalingFilter::Integer;
    s.render_scale = 2;
    // The value for auto. The table above refuses a written threads = 0, so the save has to put it
    // in another form for the file to load again.
    s.threads = 0;
    s.keys[4] = std::vector<int>{VK_SPACE, 'J'};
    std::string error;
    ASSERT_TRUE(qv::launch::save_settings(path.string(), s, error)) << error;
    const auto back = qv::launch::load_settings(path.string());
    ASSERT_EQ(back.state, SettingsState::Read) << back.problem;
    // Comparing the written form covers all that the file stores in one step; the lines below pin
    // single values, in case both texts left one out.
    EXPECT_EQ(qv::launch::settings_text(back.settings), qv::launch::settings_text(s));
    EXPECT_EQ(back.settings.x, 12);
    EXPECT_EQ(back.settings.threads, 0);
    EXPECT_EQ(back.settings.keys[4], (std::vector<int>{VK_SPACE, 'J'}));
    // Nothing but the file is left in its folder.
    size_t entries = 0;
    // The file counts 1 and anything else 100, so a temporary file left behind gives 101 and a
    // missing file gives 0.
    for (const auto& e : fs::directory_iterator(path.parent_path())) entries += e.path() == path ? 1 : 100;
    EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsOnDisk, ALinkedFileIsReplacedWhereItIs)
{
    const fs::path target = dir_ / "dotfiles" / "quorvane.conf";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "[window]\nwidth = 800\nheight = 600\n";
    const fs::path link = dir_ / "quorvane.conf";
    fs::create_symlink(target, link);
    auto load = qv::launch::load_settings(link.string());
    ASSERT_EQ(load.state, SettingsState::Read);
    load.settings.width = 960;
    load.settings.height = 720;
    std::string error;
    ASSERT_TRUE(qv::launch::save_settings(link.string(), load.settings, error)) << error;
    // Renaming a new file over the link would leave a regular file here and the old width of 800
    // in the target. Both checks together show that the link was followed and its target replaced.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(qv::launch::load_settings(target.string()).settings.width, 960);
}

TEST(SettingsAndCommandLine, TheCommandLineWinsForOneRunAndIsNotSaved)
{
    Settings file;
    file.width = 1000;
    file.height = 750;
    file.x = 100;
    file.y = 50;
    file.fullscreen = false;
    file.threads = 2;

    // Nothing is marked as given, so the file supplies the threads, the size and the position.
    qv::launch::LaunchOptions plain;
    qv::launch::apply_settings(file, plain);
    EXPECT_EQ(plain.threads, 2);
    const auto remembered = qv::launch::window_settings(plain, file);
    EXPECT_EQ(remembered.placement.width, 1000);
    EXPECT_TRUE(remembered.placement.has_position);

    // Set by hand as the parser would leave them: each value together with its given flag, without
    // which the file's value would count.
    qv::launch::LaunchOptions scale_one;
    scale_one.scale = 1;
    scale_one.given.scale = true;
    scale_one.fullscreen = true;
    scale_one.given.fullscreen = true;
    qv::launch::apply_settings(file, scale_one);
    const auto overridden = qv::launch::window_settings(scale_one, file);
    EXPECT_EQ(overridden.scale, 1);
    // A width of 0 stands for no remembered size, which leaves the window to the scale of 1.
    EXPECT_EQ(overridden.placement.width, 0);  // the file's size does not apply
    EXPECT_TRUE(overridden.placement.fullscreen);

    // The player moved the window, resized it and left fullscreen on: size and fullscreen were the command
    // line's this time, so the file keeps its own; the position was not, so it is remembered.
    qv::platform::WindowPlacement left{640, 480, true, 300, 200, true};
    // The same final placement is saved in two ways. Here scale and fullscreen were given, so the
    // width stays 1000 and fullscreen stays off, while x becomes 300.
    const Settings after = qv::launch::settings_after_run(file, scale_one, left);
    EXPECT_EQ(after.width, 1000);
    EXPECT_EQ(after.fullscreen, false);
    EXPECT_EQ(after.x, 300);
    // With nothing given, the window's last state replaces the file's: width 640 and fullscreen
    // on.
    const Settings after_plain = qv::launch::settings_after_run(file, plain, left);
    EXPECT_EQ(after_plain.width, 640);
    EXPECT_EQ(after_plain.fullscreen, true);
}

}  // namespace

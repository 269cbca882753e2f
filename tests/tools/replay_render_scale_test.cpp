// quorvane-replay --render-scale: at N the captures are N x 640 by N x 480 and the game cannot tell (the trace
// is the same as at the default scale 1); values outside 1 to 4 are usage errors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path REPLAY = fs::path(QV_BINARY_DIR) / "quorvane-replay";
const fs::path GAME_FILES = fs::path(QV_BINARY_DIR) / "game";
// Title, a run started, walking and turning, mouse-look: frame 40 shows terrain, sky and cards.
constexpr const char* SCRIPT = "1 down RETURN\n3 up RETURN\n5 down UP\n20 down LEFT\n25 down LBUTTON\n"
                               "26 mouse 300 200\n30 mouse 340 260\n";

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// empty before it trusts that two results are equal.
std::string bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& png)
{
    // Each char passes through uint8_t first; where char is signed, a byte above 0x7F would
    // otherwise spread ones over the higher bytes.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // The signature takes 8 bytes, the first chunk's length and type 4 each, so the width starts
    // at 16 and the height at 20. Anything under 24 bytes gives 0 x 0.
    return png.size() >= 24 ? std::pair{be32(16), be32(20)} : std::pair{0u, 0u};
}

class ReplayRenderScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(REPLAY) || !fs::exists(GAME_FILES / "t.qmd")) {
            GTEST_SKIP() << "quorvane-replay or the game's texture files are not built";
        }
        std::ofstream(dir_ / "script.qvs") << SCRIPT;
    }
    // One run into folder `name`: trace and the captures of frames 0 and 40.
    int run(const std::string& name, const std::string& arguments)
    {
        const fs::path out = dir_ / name;
        fs::create_directories(out);
        const std::string command = "'" + REPLAY.string() + "' --assets '" + GAME_FILES.string() + "' --frames 41 " +
                                    "--capture 0,40 --out '" + out.string() + "' --trace '" +
                                    (out / "trace.jsonl").string() + "' " + arguments + " '" +
                                    (dir_ / "script.qvs").string() + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    qv::test::ScratchFolder scratch_{"replay-scale"};
    const fs::path dir_ = scratch_.path();
};

// The default is the game's own 640 x 480 picture, whose pixels the device's tests hold to the fill rule.
TEST_F(ReplayRenderScale, LargerScalesCaptureLargerPicturesOfTheSameRun)
{
    ASSERT_EQ(run("default", ""), 0);
    EXPECT_EQ(png_size(bytes(dir_ / "default" / "frame-000040.png")), (std::pair{640u, 480u}));
    for (uint32_t n : {2u, 3u}) {
        const std::string name = "scale" + std::to_string(n);
        ASSERT_EQ(run(name, "--render-scale " + std::to_string(n)), 0);
        EXPECT_EQ(bytes(dir_ / name / "trace.jsonl"), bytes(dir_ / "default" / "trace.jsonl")) << n;
        EXPECT_EQ(png_size(bytes(dir_ / name / "frame-000040.png")), (std::pair{640u * n, 480u * n}));
        EXPECT_NE(bytes(dir_ / name / "frame-000040.png"), bytes(dir_ / "default" / "frame-000040.png"));
    }
}

TEST_F(ReplayRenderScale, ScalesOutsideOneToFourAreUsageErrors)
{
    for (const char* bad : {"0", "5", "auto", "2x", "-1"}) {
        // Exit code 2 is demanded exactly, so a crash or another failure does not pass. "2x"
        // checks that trailing characters are refused.
        EXPECT_EQ(run("bad", std::string("--render-scale ") + bad), 2) << bad;
    }
}

}  // namespace

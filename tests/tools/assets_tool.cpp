// `qmd-tool make-assets` as a person runs it: a run on the widest vector path and one on the plain loops
// (QV_SIMD=off) give the same fifteen files byte for byte, `qmd-tool check` loads every one of them, and bad
// arguments are refused with the usage code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const fs::path QMD_TOOL = fs::path(QV_BINARY_DIR) / "qmd-tool";
// Fourteen two-digit hexadecimal names, 00 to 0d, plus t. Both loops of the first test walk this
// list.
const char* const GAME_FILES[] = {"t.qmd",  "00.qmd", "01.qmd", "02.qmd", "03.qmd", "04.qmd", "05.qmd", "06.qmd",
                                  "07.qmd", "08.qmd", "09.qmd", "0a.qmd", "0b.qmd", "0c.qmd", "0d.qmd"};

// Runs a command line; its exit status and what it printed.
int run(const std::string& command, std::string& output) {
    output.clear();
    // The shell parses the command, so paths must come through quoted(). Standard error joins the
    // same pipe, which lets the tests print or search error text in output.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    int status = pclose(pipe);
    // A process ended by a signal gives -1, as a failed popen does; neither can pass for a real
    // exit status, which is 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path as one shell word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A file that can't be opened reads as an empty string, with no error raised.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AssetsTool : public ::testing::Test {
protected:
    qv::test::ScratchFolder scratch{"assets"};
    const fs::path dir = scratch.path();
    void SetUp() override {
        if (!fs::exists(QMD_TOOL)) GTEST_SKIP() << "qmd-tool is not built";
    }
};

}  // namespace

TEST_F(AssetsTool, PlainLoopsWriteTheSameFilesAndCheckLoadsThemAll) {
    std::string out;
    ASSERT_EQ(run("QV_SIMD=avx2 " + quoted(QMD_TOOL) + " make-assets " + quoted(dir / "a") + " --icon " +
                      quoted(dir / "icon.png"),
                  out),
              0)
        << out;
    ASSERT_EQ(run("QV_SIMD=off " + quoted(QMD_TOOL) + " make-assets " + quoted(dir / "b"), out), 0) << out;
    for (const char* name : GAME_FILES) {
        std::string a = contents(dir / "a" / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == contents(dir / "b" / name)) << name;
    }
    EXPECT_EQ(contents(dir / "icon.png").substr(1, 3), "PNG");

    ASSERT_EQ(run(quoted(QMD_TOOL) + " check " + quoted(dir / "a"), out), 0) << out;
    for (const char* name : GAME_FILES) EXPECT_NE(out.find(std::string(name) + " "), std::string::npos) << name;
    EXPECT_EQ(out.find("not loaded"), std::string::npos) << out;
}

TEST_F(AssetsTool, RefusesMissingOrExtraArguments) {
    std::string out;
    EXPECT_EQ(run(quoted(QMD_TOOL) + " make-assets", out), 2) << out;
    EXPECT_EQ(run(quoted(QMD_TOOL) + " make-assets a b", out), 2) << out;
    EXPECT_EQ(run(quoted(QMD_TOOL) + " make-assets --bogus", out), 2) << out;
    EXPECT_EQ(run(quoted(QMD_TOOL) + " make-assets --help", out), 0) << out;
    EXPECT_NE(out.find("usage: qmd-tool make-assets"), std::string::npos);
}

TEST_F(AssetsTool, FailsWhenTheFolderCannotBeMade) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file exists before the tool
    // starts. A folder can't be made beneath a regular file, whatever the user's permissions. The
    // arguments are well formed, so the status is 1, not the usage code 2.
    std::ofstream(dir / "plain-file") << "x";
    std::string out;
    EXPECT_EQ(run(quoted(QMD_TOOL) + " make-assets " + quoted(dir / "plain-file" / "sub"), out), 1) << out;
}

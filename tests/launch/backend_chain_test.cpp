// The chain of backends a live run builds from --play, --record and --trace gives the game the window's presented
// height, whichever links it holds: the device's automatic render scale follows it, so a chain that answered 0
// would draw --render-scale auto at 1 under any of those options. It refuses to play, record and trace into one
// file, names recordings that never finished, compares a played journal's hashes with the files the game would
// load (the player's own folder first), and a trace that cannot be kept says why.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "counting_backend.h"
#include "journal/hashes.h"
#include "journal/journal_file.h"
#include "launch/backend_chain.h"
#include "launch/options.h"
#include "replay/live_trace.h"
#include "scoped_environment.h"
#include "scratch_folder.h"

namespace {

using qv::test::CountingBackend;
using qv::test::ScratchFolder;

struct ChainCase {
    const char* name;
    std::vector<std::string> options;  // each naming its file, which the test puts in its folder
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

const ChainCase CHAINS[] = {
    {"record", {"--record"}},
    {"trace", {"--trace"}},
    {"play", {"--play"}},
    {"play record and trace", {"--play", "--record", "--trace"}},
};

// The game executable installs the live trace; this test installs the same writer, without the game's state.
std::unique_ptr<qv::launch::TraceWriter> trace_without_game(qv::platform::Backend& inner, const std::string& path,
                                                              std::string& error)
{
    return qv::replay::make_live_trace(inner, path, nullptr, error);
}

class BackendChainHeight : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override { qv::launch::set_trace_factory(trace_without_game); }
    void TearDown() override { qv::launch::set_trace_factory(nullptr); }
};

TEST_P(BackendChainHeight, IsTheWindowsPresentedHeight)
{
    ScratchFolder scratch("backend-chain");
    // A journal that ends at once is enough to play: the player's own display answers the height.
    {
        qv::platform::JournalWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(scratch.file("play.qvj"), qv::platform::JournalHeader{}, error)) << error;
        ASSERT_TRUE(writer.finish(error)) << error;
    }
    std::vector<std::string> args = {"quorvane"};
    for (const std::string& option : GetParam().options) {
        args.push_back(option);
        args.push_back(scratch.file(option.substr(2) + (option == "--trace" ? ".jsonl" : ".qvj")));
    }
    qv::launch::LaunchOptions options;
    ASSERT_EQ(qv::launch::parse_launch_options(args, options).action, qv::launch::LaunchAction::Run);

    CountingBackend window;
    qv::launch::BackendChain chain;
    std::string error;
    ASSERT_TRUE(chain.start(&window, options, error)) << error;
    ASSERT_NE(chain.backend(), &window) << "every case puts at least one wrapper in the chain";
    EXPECT_EQ(chain.backend()->presented_height(), CountingBackend::PRESENTED_HEIGHT);
    EXPECT_TRUE(chain.finish(error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Each, BackendChainHeight, ::testing::ValuesIn(CHAINS), qv::test::NamedBy<&ChainCase::name>{});

// A journal that ends at once, with the given texture lines, at `path`.
void write_empty_journal(const std::string& path, const std::vector<qv::platform::JournalTextureHash>& textures = {})
{
    qv::platform::JournalWriter writer;
    qv::platform::JournalHeader header;
    header.textures = textures;
    std::string error;
    ASSERT_TRUE(writer.open(path, header, error)) << error;
    ASSERT_TRUE(writer.finish(error)) << error;
}

qv::launch::LaunchOptions parsed(const std::vector<std::string>& args)
{
    qv::launch::LaunchOptions options;
    std::vector<std::string> line = {"quorvane"};
    line.insert(line.end(), args.begin(), args.end());
    EXPECT_EQ(qv::launch::parse_launch_options(line, options).action, qv::launch::LaunchAction::Run);
    return options;
}

TEST(BackendChainFiles, OneFileIsNotPlayedRecordedAndTracedAtOnce)
{
    ScratchFolder scratch("chain-files");
    const std::string journal = scratch.file("play.qvj");
    write_empty_journal(journal);
    std::filesystem::create_symlink(journal, scratch.file("link.qvj"));
    const struct {
        std::vector<std::string> args;
        const char* refusal;  // empty: the chain starts
    } cases[] = {
        {{"--play", journal, "--record", journal}, "names the journal being played"},
        {{"--play", journal, "--record", scratch.file("link.qvj")}, "names the journal being played"},
        {{"--play", journal, "--trace", scratch.file("./play.qvj")}, "--trace " },
        {{"--record", scratch.file("new.qvj"), "--trace", scratch.file("sub/../new.qvj")}, "both name"},
        {{"--play", journal, "--record", scratch.file("new.qvj"), "--trace", scratch.file("new.jsonl")}, ""},
    };
    qv::launch::set_trace_factory(trace_without_game);
    for (const auto& c : cases) {
        CountingBackend window;
        qv::launch::BackendChain chain;
        std::string error;
        const bool started = chain.start(&window, parsed(c.args), error);
        EXPECT_EQ(started, *c.refusal == '\0') << c.args[1] << " " << c.args[3] << ": " << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_TRUE(chain.finish(error)) << error;
    }
    qv::launch::set_trace_factory(nullptr);
    // Nothing refused touched the journal.
    qv::platform::Journal read_back;
    std::string error;
    EXPECT_TRUE(qv::platform::load_journal(journal, read_back, error)) << error;
}

TEST(BackendChainFiles, ARecordingThatNeverFinishedIsNamedAtTheNextStart)
{
    ScratchFolder scratch("chain-unfinished");
    const std::string path = scratch.file("run.qvj");
    std::ofstream(path + qv::platform::JOURNAL_PARTIAL_SUFFIX + "abc123") << "cut short";
    qv::launch::BackendChain chain;
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(chain.prepare(parsed({"--record", path}), error)) << error;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("note: " + path + ".partial-abc123 is a recording that never finished"), std::string::npos)
        << said;
    EXPECT_NE(said.find("quorvane --play " + path + ".partial-abc123"), std::string::npos) << said;
}

TEST(BackendChainFiles, PlayedHashesAreComparedWithTheFilesTheGameWouldLoad)
{
    // An installed game's search: the player's folder first, then the installed one (the test executable is not
    // the build tree's game, so it searches as an installed one does).
    ScratchFolder scratch("chain-hashes");
    const std::filesystem::path user = scratch / "xdg/quorvane", installed = scratch / "installed";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(installed);
    std::ofstream(user / "00.qmd") << "the player's own terrain";
    std::ofstream(installed / "00.qmd") << "the installed terrain";
    std::ofstream(installed / "01.qmd") << "the installed sky";
    qv::test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (scratch / "xdg").string());
    environment.set("QUORVANE_INSTALLED_DATA", installed.string());
    const std::string journal = scratch.file("play.qvj");
    write_empty_journal(journal, {qv::platform::hash_texture_file("00.qmd", (user / "00.qmd").string()),
                                  qv::platform::hash_texture_file("01.qmd", (installed / "01.qmd").string())});
    const auto notes_of_a_start = [&] {
        CountingBackend window;
        qv::launch::BackendChain chain;
        std::string error;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(chain.start(&window, parsed({"--play", journal}), error)) << error;
        EXPECT_TRUE(chain.finish(error)) << error;
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(notes_of_a_start(), "") << "the files the run was recorded with, each where the game finds it";
    std::ofstream(user / "00.qmd") << " changed";
    EXPECT_NE(notes_of_a_start().find("note: 00.qmd differs from the file of the recorded run"), std::string::npos);
}

TEST(BackendChainFiles, ATraceThatCannotBeKeptSaysWhy)
{
    ScratchFolder scratch("chain-trace");
    CountingBackend window;
    std::string error;
    {
        // Its folder removed while the game runs: the lines went nowhere anyone can find them.
        std::filesystem::create_directories(scratch / "out");
        auto trace = qv::replay::make_live_trace(window, scratch.file("out/trace.jsonl"), nullptr, error);
        ASSERT_TRUE(trace) << error;
        std::filesystem::remove_all(scratch / "out");
        EXPECT_FALSE(trace->finish(error));
        EXPECT_NE(error.find("was removed or replaced while the game ran"), std::string::npos) << error;
    }
    {
        // A write that fails says the system's reason (a size limit standing in for a full disk).
        auto trace = qv::replay::make_live_trace(window, scratch.file("trace.jsonl"), nullptr, error);
        ASSERT_TRUE(trace) << error;
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        trace->message_box("caption", std::string(100000, 'x'), 0);  // a box line is flushed at once
        const bool kept = trace->finish(error);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(kept);
        EXPECT_NE(error.find("cannot write the trace " + scratch.file("trace.jsonl") + ": File too large"),
                  std::string::npos)
            << error;
    }
}

}  // namespace

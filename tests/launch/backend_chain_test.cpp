// The chain of backends a live run builds from --play, --record and --trace gives the game the window's presented
// height, whichever links it holds: the device's automatic render scale follows it, so a chain that answered 0
// would draw --render-scale auto at 1 under any of those options.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "counting_backend.h"
#include "journal/journal_file.h"
#include "launch/backend_chain.h"
#include "launch/options.h"
#include "replay/live_trace.h"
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

}  // namespace

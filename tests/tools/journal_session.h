// A game run recorded live and a journal replayed, as the game and quorvane-replay do them, for tests that
// compare the two: the live chain is window <- recorder <- trace <- game, the replay the tool's own run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/game_context.h"
#include "journal/recorder.h"
#include "replay/game_probe.h"
#include "replay/live_trace.h"
#include "replay/replay_run.h"
#include "win32/types.h"

namespace qv::test {

// The game played to its end on `window`, recorded into `journal` and traced into `trace`.
inline void record_live_run(platform::Backend& window, const platform::JournalHeader& header,
                            const std::filesystem::path& journal, const std::filesystem::path& trace)
{
    platform::JournalRecorder recorder(window);
    std::string error;
    ASSERT_TRUE(recorder.open(journal.string(), header, error)) << error;
    auto tracer = replay::make_live_trace(recorder, trace.string(), replay::snapshot_game, error);
    ASSERT_TRUE(tracer) << error;
    game = GameContext{};
    platform::set_backend(tracer.get());
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    platform::set_backend(nullptr);
    EXPECT_TRUE(tracer->finish(error)) << error;
    EXPECT_TRUE(recorder.finish(error)) << error;
}

// `journal` replayed as quorvane-replay --journal does with `options` (its journal and trace set here); the
// replay's exit status.
inline int replay_journal(replay::ReplayOptions options, const std::filesystem::path& journal,
                          const std::filesystem::path& trace)
{
    options.journal_path = journal.string();
    options.trace_path = trace.string();
    replay::GameHooks hooks;
    hooks.entry = [] { return WinMain(nullptr, nullptr, nullptr, 0); };
    hooks.snapshot = replay::snapshot_game;
    game = GameContext{};
    return replay::run_replay(options, {}, hooks);
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace qv::test

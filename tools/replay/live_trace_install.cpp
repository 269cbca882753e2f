// Linked into the game executable only: gives the platform's --trace its trace writer and --record the names
// of the texture files to hash, both of which know the game while the platform does not.
#include "replay/game_probe.h"
#include "replay/live_trace.h"

namespace {

std::unique_ptr<qv::launch::TraceWriter> make_game_trace(qv::platform::Backend& inner, const std::string& path,
                                                           std::string& error)
{
    return qv::replay::make_live_trace(inner, path, qv::replay::snapshot_game, error);
}

const bool installed = [] {
    qv::launch::set_trace_factory(make_game_trace);
    qv::launch::set_journal_data_files(qv::replay::game_texture_files());
    return true;
}();

}  // namespace

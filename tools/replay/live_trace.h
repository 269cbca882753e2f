// The trace of a live run (quorvane --trace): the same JSON Lines quorvane-replay --trace writes, from the
// device's presents, the C runtime's seeds and the backend's message boxes. Wraps the backend the game uses.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "launch/backend_chain.h"
#include "replay/trace.h"

namespace qv::replay {

// A trace writer over `inner`; `snapshot` copies the game's state at each present. Null with `error` when the
// file cannot be created. Only one may exist at a time (it owns the device observer and the seed hook).
std::unique_ptr<launch::TraceWriter> make_live_trace(platform::Backend& inner, const std::string& path,
                                                       std::function<void(TraceFrame&)> snapshot, std::string& error);

}  // namespace qv::replay

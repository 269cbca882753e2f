// The chain of backends a live run puts between the window and the game, chosen by the command line: a journal
// player (--play), a journal recorder (--record) and a trace writer (--trace), each a wrapper of the one below.
// The window backend in, the backend the game is to use out; finish() completes the files once WinMain returned.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "launch/options.h"

namespace qv::launch {

// The trace knows the game's record, which the platform does not: the executable's own link installs the
// factory (tools/replay/live_trace_install.cpp). It wraps `inner` and writes the trace to `path`.
class TraceWriter : public platform::BackendWrapper {
public:
    using BackendWrapper::BackendWrapper;
    // Completes the trace; false with `error` when it could not be written.
    virtual bool finish(std::string& error) = 0;
};
using TraceFactory = std::unique_ptr<TraceWriter> (*)(platform::Backend& inner, const std::string& path, std::string& error);
void set_trace_factory(TraceFactory factory);
// The game's data files whose hashes a journal keeps, in load order (installed with the trace factory).
void set_journal_data_files(const std::vector<std::string>& names);

class BackendChain {
public:
    BackendChain();
    ~BackendChain();
    // Builds the chain over `window` (null without a display); false with `error` when a file named on the
    // command line cannot be read or written.
    bool start(platform::Backend* window, const LaunchOptions& options, std::string& error);
    // The backend for the game: the outermost wrapper, or `window` itself.
    platform::Backend* backend() const;
    // Closes the journal and the trace and notes on standard error how a played journal went; false with
    // `error` when a file could not be completed.
    bool finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::launch

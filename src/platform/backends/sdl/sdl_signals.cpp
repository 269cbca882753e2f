// The hang-up handler only sets a flag (nothing else is safe in a handler); the event loops read it between
// events, which they wait for at most a quarter of a second at a time.
#include "backends/sdl/sdl_signals.h"

#include <signal.h>

#include <atomic>

namespace qv::platform {

namespace {

volatile sig_atomic_t hangups = 0;
std::atomic<bool> watching{false};

void on_hangup(int)
{
    hangups = 1;
}

}  // namespace

void watch_for_hangup()
{
    if (watching.exchange(true)) {
        return;
    }
    struct sigaction before {};
    if (sigaction(SIGHUP, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_hangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool take_hangup()
{
    if (hangups == 0) {
        return false;
    }
    hangups = 0;
    return true;
}

}  // namespace qv::platform

// Hang-ups for the window backend: SDL turns SIGINT and SIGTERM into its quit event, and a closed terminal's
// SIGHUP is made to do the same, so each ends the game as a close request does (a box open included).
#pragma once

namespace qv::platform {

// Installs the SIGHUP handler once; a hang-up that was set to be ignored (nohup) stays ignored.
void watch_for_hangup();
// True once for each hang-up received since the last call.
bool take_hangup();

}  // namespace qv::platform

// The process entry of the game: installs the window backend and runs WinMain; the exit code is WinMain's.
#include "backend.h"
#include "win32/types.h"

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 0);
}

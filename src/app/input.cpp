// Key polling: GetKeyState's down bit in, the next edge state out. A down key becomes KEY_PRESSED only from
// KEY_IDLE, so a key seen down, up and down again at three polls never gives a second fresh press.
#include "app/input.h"

#include "win32/types.h"

namespace {
constexpr SHORT KEY_DOWN_BIT = 0x80;
}

KeyState next_key_state(KeyState before, bool down)
{
    if (down) {
        return before == KEY_IDLE ? KEY_PRESSED : KEY_HELD;
    }
    return before == KEY_PRESSED || before == KEY_HELD ? KEY_RELEASED : KEY_IDLE;
}

void update_key(int virtual_key, KeyState* key_state)
{
    const bool down = (GetKeyState(virtual_key) & KEY_DOWN_BIT) != 0;
    *key_state = next_key_state(*key_state, down);
}

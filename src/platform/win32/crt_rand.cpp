// The C runtime generator the game relies on: a 32-bit linear congruential state, results 0..32767.
#include "win32/types.h"

namespace crt {

namespace {
uint32_t rand_state = 1;
void (*srand_hook)(unsigned int seed) = nullptr;
}

void srand(unsigned int seed)
{
    rand_state = seed;
    if (srand_hook) {
        srand_hook(seed);
    }
}

void set_srand_hook(void (*hook)(unsigned int seed))
{
    srand_hook = hook;
}

int rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return (int)((rand_state >> 16) & 0x7fff);
}

}  // namespace crt

// The backend in use, installed by the process entry (window) or by a test or tool (headless).
#include "backend.h"

namespace qv::platform {

namespace {
Backend* current_backend = nullptr;
uint64_t generation = 0;
}

Backend* backend()
{
    return current_backend;
}

void set_backend(Backend* b)
{
    current_backend = b;
    ++generation;
}

uint64_t backend_generation()
{
    return generation;
}

}  // namespace qv::platform

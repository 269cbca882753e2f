// The backend in use, installed by the process entry (window) or by a test or tool (headless).
#include "backend.h"

namespace qv::platform {

namespace {
Backend* current_backend = nullptr;
}

Backend* backend()
{
    return current_backend;
}

void set_backend(Backend* b)
{
    current_backend = b;
}

}  // namespace qv::platform

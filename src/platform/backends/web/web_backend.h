// The browser backend's constructor (backend_web.cpp), for the page's process entry.
#pragma once

#include "backend.h"

namespace qv::platform {

// A new backend over the page's canvas (owned by the caller).
Backend* create_web_backend();

}  // namespace qv::platform

// The browser backend's constructor (web_backend.cpp), for the page's process entry.
#pragma once

#include "backend.h"

namespace qv::platform {

// A new backend over the page's canvas (owned by the caller).
Backend* create_web_backend();

}  // namespace qv::platform

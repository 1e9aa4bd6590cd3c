// The HTTP face of `velmor serve`: the JSON API, the event streams and the
// web chat page, installed as routes on a cpp-httplib server.
#pragma once

#include <atomic>
#include <cstddef>

#include <httplib.h>

#include "sessions.h"

namespace velmor::serve {

// Installs every route, the error handlers and the limits on server.
// store must outlive the server.
void InstallRoutes(httplib::Server& server, Sessions& store, std::atomic<size_t>& open_streams,
                   size_t max_streams);

}  // namespace velmor::serve

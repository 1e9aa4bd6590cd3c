// The HTTP face of `velmor serve`: the JSON API, the event streams, the
// OpenAPI description and the web chat page, as one table of routes that
// the dispatcher, the 405 answers (with Allow) and the test of the
// description all read.
#pragma once

#include <string>
#include <vector>

#include "http_server.h"
#include "sessions.h"

namespace velmor::serve {

struct RouteInfo {
  const char* Method;
  const char* Path;  // as the OpenAPI description writes it: "/v1/sessions/{id}"
};

// Every route the server answers.
std::vector<RouteInfo> Routes();

class HttpApi {
 public:
  HttpApi(Sessions& sessions, const ServeOptions& options);
  HttpResponse Handle(HttpRequest& req);
  // A JSON error for what the HTTP front refuses itself (400, 408, 413,
  // 431, 503).
  HttpResponse Error(int status, const std::string& why) const;

  Sessions& Store;
  const ServeOptions& Options;
  const std::string Page;  // the chat page with its title

 private:
  void AddCors(const HttpRequest& req, HttpResponse& res) const;
};

}  // namespace velmor::serve

// The settings of `velmor serve`, as its command line gives them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velmor::serve {

struct ServeOptions {
  std::string Brain;            // the script every session is read from (absolute)
  std::string Host = "127.0.0.1";
  int Port = 8080;              // 0: any free port (the one taken is printed)
  std::string SessionsDir;      // empty: sessions live in memory only
  size_t MaxLive = 1000;        // brains kept in memory at once
  double IdleTimeout = 1800;    // seconds; 0: never
  size_t MaxBody = 64 * 1024;   // bytes of a request body
  double Rate = 20;             // requests per second and session; 0: no limit
  double Burst = 40;            // requests a session may make at once
  size_t Threads = 128;         // request threads (an open event stream holds one)
  double SaveDelay = 1.0;       // seconds a session is quiet before it is written
  double SaveAtMost = 5.0;      // seconds a changed session waits at most
  std::vector<std::pair<std::string, std::string>> Facts;  // --fact NAME=VALUE
};

}  // namespace velmor::serve

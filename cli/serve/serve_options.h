// The settings of `velmor serve`, as its command line gives them.
#pragma once

#include <cstddef>
#include <cstdint>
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
  double SessionTtl = 30.0 * 24 * 3600;  // seconds an untouched session is kept in the store
  bool Seeded = false;          // --seed: every new session makes the same random choices
  uint32_t Seed = 0;
  double Drain = 0;             // seconds /v1/ready says 503 after SIGTERM before the server stops

  // A store shared by replicas (--store redis://... or unix://...).
  std::string Store;
  double Lease = 1.0;           // seconds a session's lease lasts unless its holder renews it
  double LockWait = 5.0;        // seconds a turn waits for another replica's lease at most
  double StoreTimeout = 1.0;    // seconds one store operation may take
  std::string Replica;          // this replica's name in the store (default: host, pid, port)
};

}  // namespace velmor::serve

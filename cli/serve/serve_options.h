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
  std::string Title;            // the chat page's title ("" : the brain's file name)
  std::string Host = "127.0.0.1";
  int Port = 8080;              // 0: any free port (the one taken is printed)
  std::string SessionsDir;      // empty: sessions live in memory only
  size_t MaxLive = 1000;        // brains kept in memory at once
  size_t MaxSessions = 100000;  // sessions kept in all (live or stored)
  uint64_t MaxSessionBytes = uint64_t{4} << 30;  // bytes of stored records
  double IdleTimeout = 1800;    // seconds; 0: never
  double SessionTtl = 30 * 86400.0;  // seconds without a request, then removed; 0: never
  size_t MaxBody = 64 * 1024;   // bytes of a request body
  double Rate = 20;             // requests per second and session; 0: no limit
  double Burst = 40;            // requests a session may make at once
  double CreateRate = 2;        // new sessions per second and client address; 0: no limit
  double CreateBurst = 20;
  size_t Threads = 64;          // request workers
  size_t ClientConcurrency = 4; // requests of one client address run at once
  size_t ClientQueue = 64;      // and wait, past which the client gets 503
  size_t MaxConnections = 10000;
  size_t MaxClientConnections = 256;
  double RequestTimeout = 10;   // seconds for a request's head and body
  double KeepAliveTimeout = 30; // seconds a connection may idle
  size_t StreamsPerSession = 2;
  size_t StreamsPerClient = 8;
  size_t MaxStreams = 4096;
  size_t MaxQueuedLines = 100;  // volition lines waiting for a stream
  size_t MaxQueuedBytes = 64 * 1024;
  double VolitionWriteInterval = 5;  // seconds between writes of volition-only changes
  int64_t TurnFuel = int64_t{1} << 26;  // work budget of one turn (15-170 ms of release-build work)
  int64_t LearnBytes = int64_t{256} << 10;  // text one session may teach itself
  bool AllowNative = false;     // Action, External and CallDLL may run
  std::vector<std::string> AllowOrigins;    // CORS: origins whose pages may call the API
  std::vector<std::string> TrustedProxies;  // peers whose X-Forwarded-For is believed
  std::vector<std::pair<std::string, std::string>> Facts;  // --fact NAME=VALUE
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

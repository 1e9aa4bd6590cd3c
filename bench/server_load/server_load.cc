// Load test of `velmor serve`: starts the server on a free loopback port,
// then from CLIENTS threads (each with one keep-alive connection) creates
// SESSIONS sessions, gives each TURNS turns of a demo conversation, and
// deletes them all. Reports turns per second, the latency of a turn
// (p50, p99, max, as the client sees it), errors, and the server's
// resident memory at its base, at its peak and after the deletes.
//
// Bounded in count and in time: every request has a 10 s timeout and the
// whole run gives up after --limit seconds. Loopback only.
//
// usage: velmor_server_load --velmor PROGRAM --brain BRAIN.vlf [--db DIR]
//                           [--sessions 1000] [--turns 10] [--clients 64] [--limit 300]
//                           [-- SERVER-OPTIONS...]
//        velmor_server_load --target PORT [--sessions ...]   (a server, or a load
//                           balancer, already listening on 127.0.0.1:PORT; no memory figures)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

struct Options {
  std::string Velmor, Brain, Db;
  int Sessions = 1000, Turns = 10, Clients = 64;
  double Limit = 300;
  int Target = 0;  // a port already served: start no server
  std::vector<std::string> ServerArgs;  // after "--": passed to velmor serve
};

// What a visitor of the demo might say, one per turn.
const char* const kTurns[] = {"hello",         "my name is Ann",   "how are you?",   "what is 12 times 7?",
                              "tell me a joke", "I'd like to order", "hot chocolate", "a muffin",
                              "yes please",    "what is my name?"};

long RssKiB(pid_t pid) {
  if (pid <= 0) return -1;  // not ours to measure
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct ServerProcess {
  pid_t Pid = -1;
  int Port = 0;

  bool Start(const Options& o) {
    int out[2];
    if (::pipe(out) != 0) return false;
    Pid = ::fork();
    if (Pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<std::string> args = {o.Velmor, "serve", "--port", "0", "--host", "127.0.0.1", o.Brain};
      args.insert(args.end(), o.ServerArgs.begin(), o.ServerArgs.end());
      if (!o.Db.empty()) {
        args.push_back("--fact");
        args.push_back("LorewellFolder=" + o.Db + "/");
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::perror("execv");
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    while (text.find("http://") == std::string::npos || text.find('\n', text.find("http://")) == std::string::npos) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
    // Keep draining the server's output so that it never blocks on it.
    std::thread([fd = out[0]] {
      char sink[512];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
      ::close(fd);
    }).detach();
    const size_t at = text.find("http://127.0.0.1:");
    if (at == std::string::npos) return false;
    Port = std::atoi(text.c_str() + at + std::strlen("http://127.0.0.1:"));
    return Port > 0;
  }

  void Stop() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    int status = 0;
    ::waitpid(Pid, &status, 0);
    Pid = -1;
  }
};

struct Shared {
  std::atomic<long> Errors{0};
  std::mutex M;
  std::vector<double> TurnMs;
  std::string FirstError;
  void Error(const std::string& what) {
    if (Errors++ == 0) {
      std::lock_guard<std::mutex> lock(M);
      FirstError = what;
    }
  }
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// Runs fn(client, index) for the indices [0, count) spread over the
// client threads, each with its own keep-alive connection.
template <class Fn>
double RunPhase(const Options& o, int port, int count, Clock::time_point deadline, Fn fn) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < o.Clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_connection_timeout(10);
      client.set_read_timeout(10);
      client.set_write_timeout(10);
      for (int i = c; i < count && Clock::now() < deadline; i += o.Clients) fn(client, i);
    });
  }
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i += 2) {
    if (std::string(argv[i]) == "--") {
      o.ServerArgs.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 >= argc) return false;
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--velmor") o.Velmor = v;
    else if (k == "--brain") o.Brain = v;
    else if (k == "--db") o.Db = v;
    else if (k == "--sessions") o.Sessions = std::atoi(v.c_str());
    else if (k == "--turns") o.Turns = std::atoi(v.c_str());
    else if (k == "--clients") o.Clients = std::atoi(v.c_str());
    else if (k == "--limit") o.Limit = std::atof(v.c_str());
    else if (k == "--target") o.Target = std::atoi(v.c_str());
    else return false;
  }
  return (o.Target > 0 || (!o.Velmor.empty() && !o.Brain.empty())) && o.Sessions > 0 && o.Turns > 0 &&
         o.Clients > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::cerr << "usage: velmor_server_load (--velmor PROGRAM --brain BRAIN.vlf [--db DIR] | --target PORT)"
                 " [--sessions N] [--turns N] [--clients N] [--limit SECONDS] [-- SERVER-OPTIONS...]\n";
    return 2;
  }
  ServerProcess server;
  server.Port = o.Target;
  if (o.Target == 0 && !server.Start(o)) {
    std::cerr << "velmor_server_load: the server did not start\n";
    return 1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(o.Limit * 1000));
  Shared shared;
  std::vector<std::string> ids(static_cast<size_t>(o.Sessions));

  auto create = [&](httplib::Client& client, int i) {
    auto r = client.Post("/v1/sessions", "", "application/json");
    if (!r || r->status != 201) return shared.Error("create: " + (r ? std::to_string(r->status) : "no answer"));
    ids[static_cast<size_t>(i)] = json::parse(r->body)["id"].get<std::string>();
  };
  auto remove = [&](httplib::Client& client, int i) {
    if (ids[static_cast<size_t>(i)].empty()) return;
    auto r = client.Delete(("/v1/sessions/" + ids[static_cast<size_t>(i)]).c_str());
    if (!r || r->status != 204) shared.Error("delete: " + (r ? std::to_string(r->status) : "no answer"));
  };

  // A warm-up round brings up the server's threads and allocator arenas;
  // the base is measured after it.
  const int warm = std::min(o.Sessions, o.Clients * 2);
  RunPhase(o, server.Port, warm, deadline, create);
  RunPhase(o, server.Port, warm, deadline, remove);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long base = RssKiB(server.Pid);
  shared.Errors = 0;

  const double create_s = RunPhase(o, server.Port, o.Sessions, deadline, create);
  const int total_turns = o.Sessions * o.Turns;
  // Turn t of every session before turn t + 1 of any: all sessions live
  // and conversing at once.
  const double turns_s = RunPhase(o, server.Port, total_turns, deadline, [&](httplib::Client& client, int k) {
    const int session = k % o.Sessions, turn = k / o.Sessions;
    const std::string& id = ids[static_cast<size_t>(session)];
    if (id.empty()) return;
    const std::string body = json{{"text", kTurns[turn % 10]}}.dump();
    const auto t0 = Clock::now();
    auto r = client.Post(("/v1/sessions/" + id + "/messages").c_str(), body, "application/json");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r || r->status != 200) return shared.Error("turn: " + (r ? std::to_string(r->status) + " " + r->body : "no answer"));
    if (json::parse(r->body, nullptr, false)["replies"].empty()) return shared.Error("turn: no reply");
    std::lock_guard<std::mutex> lock(shared.M);
    shared.TurnMs.push_back(ms);
  });
  const long peak = RssKiB(server.Pid);
  const double delete_s = RunPhase(o, server.Port, o.Sessions, deadline, remove);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the server trims its heap after deletes
  const long after = RssKiB(server.Pid);
  server.Stop();

  std::vector<double>& ms = shared.TurnMs;
  const size_t done = ms.size();
  const double p50 = Percentile(ms, 0.50), p99 = Percentile(ms, 0.99), max = Percentile(ms, 1.0);
  std::printf("velmor serve load test: %d sessions x %d turns from %d clients, loopback\n", o.Sessions, o.Turns,
              o.Clients);
  std::printf("  sessions created   %8.0f /s\n", o.Sessions / create_s);
  std::printf("  turns              %8zu of %d in %.2f s: %.0f turns/s\n", done, total_turns, turns_s,
              static_cast<double>(done) / turns_s);
  std::printf("  turn latency       p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99, max);
  std::printf("  sessions deleted   %8.0f /s\n", o.Sessions / delete_s);
  std::printf("  errors             %8ld%s%s\n", shared.Errors.load(), shared.FirstError.empty() ? "" : ", first: ",
              shared.FirstError.c_str());
  if (o.Target == 0)
    std::printf("  server memory      base %ld KiB, peak %ld KiB, after deletes %ld KiB (%+ld KiB from base)\n",
                base, peak, after, after - base);
  const bool ok = shared.Errors == 0 && static_cast<int>(done) == total_turns;
  return ok ? 0 : 1;
}

// Load test of `velmor serve`: starts the server on a free loopback port,
// then from CLIENTS threads (each with one keep-alive connection) creates
// SESSIONS sessions, gives each TURNS turns of a demo conversation, and
// deletes them all. Reports turns per second, the latency of a turn
// (p50, p99, max, as the client sees it), errors, and the server's
// resident memory at its base, at its peak and after the deletes.
//
// --slow N attaches N slowloris connections (a header byte every second,
// from 50 addresses of the loopback range) while the turns run.
// --engine N replays the same turns on one brain in this process through
// the library, N of them, and prints the median reply time; then N turns
// of one session, each after a request to a peer that only answers (the
// loopback floor): the server's median less the floor's and the engine's
// is what the server itself (HTTP, JSON, the session lock) adds.
// --keyword-brain N PATH writes a brain of N one-word patterns to PATH
// and exits (the large brains of `make bench-server`); --inputs
// keywords:N then names its keywords (N: 100,000 unless given).
// The time from starting the server to its first answer (a session made)
// is printed too.
//
// Bounded in count and in time: every request has a 10 s timeout and the
// whole run gives up after --limit seconds. Loopback only.
//
// usage: velmor_server_load --velmor PROGRAM --brain BRAIN.vlf [--db DIR]
//                           [--sessions 1000] [--turns 10] [--clients 64] [--limit 300]
//                           [--slow N] [--engine N] [--inputs demo|keywords[:N]]
//                           [-- SERVER-OPTIONS...]
//        velmor_server_load --target PORT [--sessions ...]   (a server, or a load
//                           balancer, already listening on 127.0.0.1:PORT; no memory figures)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <velmor/velmor_brain.h>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

struct Options {
  std::string Velmor, Brain, Db;
  int Sessions = 1000, Turns = 10, Clients = 64;
  double Limit = 300;
  int Slow = 0;        // slowloris connections during the turns
  int Engine = 0;      // replies timed in this process, 0: none
  bool Keywords = false;  // inputs for the keyword brain, not the demo
  int KeywordCount = 100000;  // its keywords
  int Target = 0;         // a port already served: start no server
  std::vector<std::string> ServerArgs;  // after "--": passed to velmor serve
};

// The input of turn t of session k.
std::string TurnText(const Options& o, int session, int turn);

// What a visitor of the demo might say, one per turn.
const char* const kTurns[] = {"hello",         "my name is Ann",   "how are you?",   "what is 12 times 7?",
                              "tell me a joke", "I'd like to order", "hot chocolate", "a muffin",
                              "yes please",    "what is my name?"};

std::string TurnText(const Options& o, int session, int turn) {
  if (o.Keywords)
    return "please say kw" + std::to_string((session * 7919 + turn * 104729) % o.KeywordCount) + " now";
  return kTurns[turn % 10];
}

// Slow clients: connected, a request head started and never ended, one
// more header byte every second.
class Slowloris {
 public:
  Slowloris(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in from{}, to{};
      from.sin_family = to.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl((127u << 24) | (10u + static_cast<unsigned>(i % 50)));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(port));
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      const char head[] = "POST /v1/sessions HTTP/1.1\r\nHost: x\r\n";
      if (::send(fd, head, sizeof head - 1, MSG_NOSIGNAL) < 0) {
        ::close(fd);
        continue;
      }
      fds_.push_back(fd);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        for (int fd : fds_) (void)::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Slowloris() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  size_t Count() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The median time of one reply through the library, for the same turns.
double EngineMedianUs(const Options& o) {
  velmor_brain* brain = velmor_new();
  velmor_set_output(brain, [](void*, const char*) {}, nullptr);
  velmor_set_message_handler(brain, [](void*, const char*) {}, nullptr);
  if (velmor_load(brain, o.Brain.c_str()) == VELMOR_ERROR_FILE) return -1;
  velmor_set_option(brain, VELMOR_OPTION_NATIVE_CODE, 0);
  velmor_set_option(brain, VELMOR_OPTION_FUEL, int64_t{1} << 26);
  if (!o.Db.empty()) velmor_set_fact(brain, "LorewellFolder", (o.Db + "/").c_str());
  std::vector<double> us;
  for (int k = 0; k < o.Engine; ++k) {
    const std::string text = TurnText(o, k / o.Turns, k % o.Turns);
    const auto t0 = Clock::now();
    velmor_reply(brain, text.c_str(), nullptr, 0);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  velmor_free(brain);
  std::nth_element(us.begin(), us.begin() + static_cast<long>(us.size() / 2), us.end());
  return us[us.size() / 2];
}

// An HTTP/1.1 client on one keep-alive connection from a source address
// of its own in the loopback range, as a visitor of its own would be (the
// server's limits are per client address). Enough for this server's
// answers: a status line, headers with Content-Length, a body.
class LoopbackClient {
 public:
  struct Result {
    int status = 0;
    std::string body;
  };
  LoopbackClient(int port, uint32_t source) : port_(port), source_(source) {}
  ~LoopbackClient() { Drop(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  std::unique_ptr<Result> Post(const std::string& path, const std::string& body, const char* type) {
    return Send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  std::unique_ptr<Result> Delete(const std::string& path) {
    return Send("DELETE " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

 private:
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port_));
    timeval tv{10, 0};
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      Drop();
      return false;
    }
    return true;
  }
  void Drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
  }
  std::unique_ptr<Result> Send(const std::string& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !Connect()) return nullptr;
      if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        if (auto r = Read()) return r;
      Drop();  // the server closed a kept-alive connection: once more on a new one
    }
    return nullptr;
  }
  std::unique_ptr<Result> Read() {
    char buf[16384];
    for (;;) {
      const size_t end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // Header names in any case: a proxy in between (HAProxy) sends
        // them in lower case.
        std::string head = in_.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t length = 0;
        const size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::strtoul(in_.c_str() + at + 17, nullptr, 10);
        if (in_.size() >= end + 4 + length) {
          auto r = std::make_unique<Result>();
          r->status = std::atoi(in_.c_str() + 9);
          r->body = in_.substr(end + 4, length);
          in_.erase(0, end + 4 + length);
          return r;
        }
      }
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return nullptr;
      in_.append(buf, static_cast<size_t>(n));
    }
  }
  const int port_;
  const uint32_t source_;
  int fd_ = -1;
  std::string in_;
};

// The floor under any server: a loopback peer that does nothing but send
// a canned answer to each request (the kernel's loopback and this client).
class CannedPeer {
 public:
  CannedPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n"
        "{\"replies\": [\"Nice to meet you, Ann!!\"]}";
    std::string in;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
        const size_t cl = in.find("Content-Length: ");
        const size_t body = cl == std::string::npos ? 0 : std::strtoul(in.c_str() + cl + 16, nullptr, 10);
        if (in.size() < end + 4 + body) break;
        in.erase(0, end + 4 + body);
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The medians of a request to the canned peer and of a turn of session id
// on the server, taken in alternation from one client so that both see the
// same moments of a shared machine (measured apart, the noise between two
// runs was larger than the server's whole cost).
void PairedMediansUs(const Options& o, int port, const std::string& id, double& floor_us, double& server_us) {
  CannedPeer peer;
  LoopbackClient canned(peer.Port(), (127u << 24) | 1u);
  LoopbackClient server(port, (127u << 24) | 2u);
  std::vector<double> floor, turn;
  for (int k = 0; k < o.Engine; ++k) {
    const std::string body = json{{"text", TurnText(o, k / o.Turns, k % o.Turns)}}.dump();
    auto t0 = Clock::now();
    if (!canned.Post("/v1/sessions/00000000000000000000000000000000/messages", body, "application/json")) break;
    floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    t0 = Clock::now();
    auto r = server.Post("/v1/sessions/" + id + "/messages", body, "application/json");
    if (!r || r->status != 200) break;
    turn.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  floor_us = Median(floor);
  server_us = Median(turn);
}

long RssKiB(pid_t pid) {
  if (pid <= 0) return -1;  // not ours to measure
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The processor time a process of ours has used (user and system), in s.
double CpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state, then 10 fields, then utime and stime.
  for (int i = 0; i < 11 && fields >> field; ++i) {
  }
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
      LoopbackClient client(port, (127u << 24) | (100u + static_cast<uint32_t>(c % 150)));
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
    else if (k == "--slow") o.Slow = std::atoi(v.c_str());
    else if (k == "--engine") o.Engine = std::atoi(v.c_str());
    else if (k == "--inputs") {
      o.Keywords = v.rfind("keywords", 0) == 0;
      if (o.Keywords && v.size() > 9 && v[8] == ':') o.KeywordCount = std::max(1, std::atoi(v.c_str() + 9));
    }
    else if (k == "--target") o.Target = std::atoi(v.c_str());
    else return false;
  }
  return (o.Target > 0 || (!o.Velmor.empty() && !o.Brain.empty())) && o.Sessions > 0 && o.Turns > 0 &&
         o.Clients > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--keyword-brain") {
    std::ofstream out(argv[3], std::ios::binary);
    out << "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {I see.},Just Text,{},{}\n";
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
      out << "For-Mode 0,0\n  Fragment AND,10,0, {kw" << i << "}, {}, {}\n  Response {Keyword " << i
          << ".},Just Text,{},{}\n";
    return out ? 0 : 1;
  }
  {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0) {
      lim.rlim_cur = lim.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
  }
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::cerr << "usage: velmor_server_load (--velmor PROGRAM --brain BRAIN.vlf [--db DIR] | --target PORT)"
                 " [--sessions N] [--turns N] [--clients N] [--limit SECONDS] [-- SERVER-OPTIONS...]\n";
    return 2;
  }
  ServerProcess server;
  server.Port = o.Target;
  const auto started = Clock::now();
  if (o.Target == 0 && !server.Start(o)) {
    std::cerr << "velmor_server_load: the server did not start\n";
    return 1;
  }
  // The first answer: a session made (and removed again).
  double first_answer_s = -1;
  {
    LoopbackClient client(server.Port, INADDR_LOOPBACK);
    if (auto r = client.Post("/v1/sessions", "", "application/json"); r && r->status == 201) {
      first_answer_s = std::chrono::duration<double>(Clock::now() - started).count();
      client.Delete("/v1/sessions/" + json::parse(r->body)["id"].get<std::string>());
    }
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(o.Limit * 1000));
  Shared shared;
  std::vector<std::string> ids(static_cast<size_t>(o.Sessions));

  auto create = [&](LoopbackClient& client, int i) {
    auto r = client.Post("/v1/sessions", "", "application/json");
    if (!r || r->status != 201) return shared.Error("create: " + (r ? std::to_string(r->status) : "no answer"));
    ids[static_cast<size_t>(i)] = json::parse(r->body)["id"].get<std::string>();
  };
  auto remove = [&](LoopbackClient& client, int i) {
    if (ids[static_cast<size_t>(i)].empty()) return;
    auto r = client.Delete("/v1/sessions/" + ids[static_cast<size_t>(i)]);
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
  const double cpu_before_turns = CpuSeconds(server.Pid);
  std::unique_ptr<Slowloris> slow;
  if (o.Slow > 0) slow = std::make_unique<Slowloris>(server.Port, o.Slow);
  const int total_turns = o.Sessions * o.Turns;
  // Turn t of every session before turn t + 1 of any: all sessions live
  // and conversing at once.
  const double turns_s = RunPhase(o, server.Port, total_turns, deadline, [&](LoopbackClient& client, int k) {
    const int session = k % o.Sessions, turn = k / o.Sessions;
    const std::string& id = ids[static_cast<size_t>(session)];
    if (id.empty()) return;
    const std::string body = json{{"text", TurnText(o, session, turn)}}.dump();
    const auto t0 = Clock::now();
    auto r = client.Post("/v1/sessions/" + id + "/messages", body, "application/json");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r || r->status != 200) return shared.Error("turn: " + (r ? std::to_string(r->status) + " " + r->body : "no answer"));
    if (json::parse(r->body, nullptr, false)["replies"].empty()) return shared.Error("turn: no reply");
    std::lock_guard<std::mutex> lock(shared.M);
    shared.TurnMs.push_back(ms);
  });
  double paired_floor = 0, paired_server = 0;
  if (o.Engine > 0 && !ids.empty() && !ids[0].empty())
    PairedMediansUs(o, server.Port, ids[0], paired_floor, paired_server);
  const long peak = RssKiB(server.Pid);
  const double turns_cpu_s = CpuSeconds(server.Pid) - cpu_before_turns;
  const size_t slow_attached = slow ? slow->Count() : 0;
  slow.reset();
  const double delete_s = RunPhase(o, server.Port, o.Sessions, deadline, remove);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the server trims its heap after deletes
  const long after = RssKiB(server.Pid);
  server.Stop();

  std::vector<double>& ms = shared.TurnMs;
  const size_t done = ms.size();
  const double p50 = Percentile(ms, 0.50), p99 = Percentile(ms, 0.99), max = Percentile(ms, 1.0);
  std::printf("velmor serve load test: %s, %d sessions x %d turns from %d clients, loopback%s\n", o.Brain.c_str(),
              o.Sessions, o.Turns, o.Clients, slow_attached ? "" : "");
  if (slow_attached) std::printf("  slow clients       %8zu attached during the turns\n", slow_attached);
  std::string server_args;
  for (const auto& a : o.ServerArgs) server_args += " " + a;
  if (!server_args.empty()) std::printf("  server options    %s\n", server_args.c_str());
  if (o.Target == 0) std::printf("  first answer       %8.3f s after the server was started\n", first_answer_s);
  std::printf("  sessions created   %8.0f /s\n", o.Sessions / create_s);
  std::printf("  turns              %8zu of %d in %.2f s: %.0f turns/s\n", done, total_turns, turns_s,
              static_cast<double>(done) / turns_s);
  std::printf("  turn latency       p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99, max);
  if (o.Target == 0 && done > 0)
    std::printf("  server processor   %8.1f us a turn (user and system, all threads)\n",
                turns_cpu_s * 1e6 / static_cast<double>(done));
  std::printf("  sessions deleted   %8.0f /s\n", o.Sessions / delete_s);
  std::printf("  errors             %8ld%s%s\n", shared.Errors.load(), shared.FirstError.empty() ? "" : ", first: ",
              shared.FirstError.c_str());
  if (o.Target == 0)
    std::printf("  server memory      base %ld KiB, peak %ld KiB, after deletes %ld KiB (%+ld KiB from base)\n",
                base, peak, after, after - base);
  if (o.Engine > 0) {
    const double engine = EngineMedianUs(o);
    std::printf("  engine alone       p50 %.1f us a reply (%d replies in this process)\n", engine, o.Engine);
    std::printf("  loopback floor     p50 %.1f us a request (this client against a peer that only answers)\n",
                paired_floor);
    std::printf("  server turn        p50 %.1f us (the same client, turns taken in alternation with the floor's)\n",
                paired_server);
    std::printf("  server's own cost  p50 %.1f us a turn (server turn less the engine's and the floor)\n",
                paired_server - engine - paired_floor);
  }
  const bool ok = shared.Errors == 0 && static_cast<int>(done) == total_turns;
  return ok ? 0 : 1;
}

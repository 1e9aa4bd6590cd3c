// `velmor serve`: many conversations with one brain script over HTTP, one
// brain per session, and a web chat page. Reads its options, checks the
// script once, prepares the sessions folder, then serves until SIGINT or
// SIGTERM, when it writes every changed session and stops.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <velmor/velmor_brain.h>

#include "../commands.h"
#include "http_api.h"
#include "session_id.h"
#include "serve_options.h"
#include "sessions.h"

namespace velmor::cli {

const char* const kServeHelp =
    "usage: velmor serve [options] BRAIN.vlf\n"
    "\n"
    "Serves conversations with a brain over HTTP: every visitor gets a session\n"
    "of their own, a brain read from BRAIN.vlf. A chat page is at /, the JSON\n"
    "API under /v1/ (see the README). Stops on Ctrl-C or SIGTERM, writing every\n"
    "changed session first.\n"
    "\n"
    "options:\n"
    "  --port N           port to listen on (8080; 0 takes any free port)\n"
    "  --host ADDRESS     address to listen on (127.0.0.1: this machine only)\n"
    "  --sessions DIR     keep sessions in DIR, so that they survive a restart and\n"
    "                     idle ones can leave memory (created if missing)\n"
    "  --max-live N       sessions kept in memory at once (1000); with --sessions\n"
    "                     the least recently used are written out and evicted,\n"
    "                     without it new sessions are refused\n"
    "  --idle-timeout S   seconds after which a session without requests and\n"
    "                     without an open page leaves memory: written out with\n"
    "                     --sessions, ended without (1800; 0 never)\n"
    "  --max-body BYTES   largest request body (65536)\n"
    "  --rate R           requests per second a session may make (20; 0 no limit)\n"
    "  --burst N          requests a session may make at once (40)\n"
    "  --threads N        request threads (128); each open event stream holds one\n"
    "  --fact NAME=VALUE  set a fact in every new session (repeatable)\n"
    "  --session-ttl S    seconds a session nobody talks to is kept in the store\n"
    "                     (2592000: 30 days)\n"
    "  --seed N           every new session makes the same random choices (tests)\n"
    "  --drain S          on SIGTERM, answer /v1/ready with 503 for S seconds\n"
    "                     while still serving, so that a load balancer moves away\n"
    "                     first (0)\n"
    "\n"
    "several replicas over one store (see docs/deployment.md):\n"
    "  --store URL        keep sessions in Redis, shared by every replica that names\n"
    "                     it: redis://HOST:PORT/DB or unix:///PATH[?db=N]; the\n"
    "                     password, if any, in VELMOR_REDIS_PASSWORD\n"
    "  --lease S          seconds a replica holds a session's lease unless it\n"
    "                     renews it (1)\n"
    "  --lock-wait S      seconds a turn waits for another replica's turn of the\n"
    "                     same session before 409 (5)\n"
    "  --store-timeout S  seconds one store operation may take (1)\n"
    "  --replica NAME     this replica's name in the store (host:pid:port)\n";

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

struct Usage {
  std::string Text;
};

template <class Number>
Number ParseNumber(const std::string& option, const std::string& value, Number low, Number high) {
  Number n{};
  auto r = std::from_chars(value.data(), value.data() + value.size(), n);
  if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < low || n > high)
    throw Usage{option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                value + "\""};
  return n;
}

serve::ServeOptions ParseArgs(const std::vector<std::string>& args) {
  serve::ServeOptions o;
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string value;
    const size_t eq = a.find('=');
    const std::string name = eq == std::string::npos ? a : a.substr(0, eq);
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else {
      if (i + 1 >= args.size()) throw Usage{name + " needs a value"};
      value = args[++i];
    }
    if (name == "--port") o.Port = ParseNumber<int>(name, value, 0, 65535);
    else if (name == "--host") o.Host = value;
    else if (name == "--sessions") o.SessionsDir = value;
    else if (name == "--max-live") o.MaxLive = ParseNumber<size_t>(name, value, 1, 10000000);
    else if (name == "--idle-timeout") o.IdleTimeout = ParseNumber<double>(name, value, 0, 1e9);
    else if (name == "--max-body") o.MaxBody = ParseNumber<size_t>(name, value, 64, size_t(1) << 30);
    else if (name == "--rate") o.Rate = ParseNumber<double>(name, value, 0, 1e9);
    else if (name == "--burst") o.Burst = ParseNumber<double>(name, value, 1, 1e9);
    else if (name == "--threads") o.Threads = ParseNumber<size_t>(name, value, 4, 4096);
    else if (name == "--session-ttl") o.SessionTtl = ParseNumber<double>(name, value, 1, 1e10);
    else if (name == "--seed") {
      o.Seed = ParseNumber<uint32_t>(name, value, 0, UINT32_MAX);
      o.Seeded = true;
    } else if (name == "--drain") o.Drain = ParseNumber<double>(name, value, 0, 3600);
    else if (name == "--store") o.Store = value;
    else if (name == "--lease") o.Lease = ParseNumber<double>(name, value, 0.1, 3600);
    else if (name == "--lock-wait") o.LockWait = ParseNumber<double>(name, value, 0, 3600);
    else if (name == "--store-timeout") o.StoreTimeout = ParseNumber<double>(name, value, 0.01, 600);
    else if (name == "--replica") o.Replica = value;
    else if (name == "--fact") {
      const size_t at = value.find('=');
      if (at == std::string::npos || at == 0) throw Usage{"--fact wants NAME=VALUE, not \"" + value + "\""};
      o.Facts.emplace_back(value.substr(0, at), value.substr(at + 1));
    } else {
      throw Usage{"unknown option " + name};
    }
  }
  if (positional.size() != 1) throw Usage{positional.empty() ? "no brain file given" : "one brain file only"};
  if (!o.Store.empty() && !o.SessionsDir.empty())
    throw Usage{"--store and --sessions are two places for the same sessions: give one"};
  o.Brain = positional[0];
  return o;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

void PrintDiagnostic(void*, const velmor_diagnostic* d) {
  std::cerr << d->file << ":" << d->line << ": " << (d->severity == VELMOR_SEVERITY_WARNING ? "warning: " : "")
            << d->message << "\n";
}

// Reads and checks the script once, so that its errors are shown at start
// (a check runs none of its clauses: nothing is logged or started); false
// when it cannot be read at all.
void PrintError(void*, const velmor_diagnostic* d) {
  if (d->severity == VELMOR_SEVERITY_ERROR) PrintDiagnostic(nullptr, d);
}

bool CheckScript(const std::string& path) {
  int errors = 0;
  if (velmor_check(path.c_str(), PrintError, nullptr, &errors, nullptr) != VELMOR_OK) {
    std::cerr << "velmor serve: cannot read " << path << "\n";
    return false;
  }
  if (errors > 0)
    std::cerr << "velmor serve: " << path << " has script errors (above); serving what the other lines built\n";
  return true;
}

// Makes the folder (and its parents) if missing, and clears temporary
// files that a killed server left beside its session files.
std::string PrepareSessionsDir(const std::string& dir) {
  std::string path;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      path = dir.substr(0, i);
      if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + path + ": " + std::strerror(errno);
    }
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is not a folder";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write in " + dir + ": " + std::strerror(errno);
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.find(".vlsnap.velmor-tmp-") != std::string::npos) ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
  return "";
}

std::string Absolute(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

const char* SignalName(int n) { return n == SIGINT ? "SIGINT" : "SIGTERM"; }

// The write end is written by the signal handler, which may do no more.
int g_stop_pipe[2] = {-1, -1};

void OnStopSignal(int signal_number) {
  const int saved = errno;
  const unsigned char n = static_cast<unsigned char>(signal_number);
  ssize_t ignored = ::write(g_stop_pipe[1], &n, 1);
  (void)ignored;
  errno = saved;
}

// The library's listen backlog is built in and small (5): 64 clients that
// connect at once would see their connections dropped and retried a second
// later. The listening socket is ours to widen once bound.
class Server : public httplib::Server {
 public:
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

int ServeCommand(const Args& args) {
  serve::ServeOptions options;
  try {
    options = ParseArgs(args);
  } catch (const Usage& u) {
    std::cerr << "velmor serve: " << u.Text << "\nTry `velmor serve --help`.\n";
    return kExitUsage;
  }
  {
    // Opened without waiting for a pipe's writer, and only a regular file
    // will do (the engine reads scripts the same way; this program sees
    // only the public interface, so it checks for itself).
    const int fd = ::open(options.Brain.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      std::cerr << "velmor serve: cannot read " << options.Brain << ": " << std::strerror(errno) << "\n";
      return kExitUsage;
    }
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
      std::cerr << "velmor serve: cannot read " << options.Brain << ": not a regular file (a folder, pipe or device)\n";
      return kExitUsage;
    }
  }
  // Sessions read the script later, from wherever the server then is.
  options.Brain = Absolute(options.Brain);
  if (!CheckScript(options.Brain)) {
    std::cerr << "velmor serve: cannot read " << options.Brain << "\n";
    return kExitUsage;
  }
  if (!options.SessionsDir.empty()) {
    const std::string problem = PrepareSessionsDir(options.SessionsDir);
    if (!problem.empty()) {
      std::cerr << "velmor serve: " << problem << "\n";
      return kExitUsage;
    }
    options.SessionsDir = Absolute(options.SessionsDir);
  }

  // SIGINT and SIGTERM only write to a pipe that a thread of ours reads:
  // the signal mask stays as it was, so programs that a brain starts
  // ("Action") get the signals as usual.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe(g_stop_pipe) != 0) {
    std::cerr << "velmor serve: " << std::strerror(errno) << "\n";
    return kExitUsage;
  }
  struct sigaction on_stop{};
  on_stop.sa_handler = OnStopSignal;
  sigemptyset(&on_stop.sa_mask);
  on_stop.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &on_stop, nullptr);
  ::sigaction(SIGTERM, &on_stop, nullptr);

  if (!options.Store.empty() && options.Replica.empty()) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    options.Replica = std::string(host) + ":" + std::to_string(::getpid()) + ":" + serve::NewSessionId().substr(0, 6);
  }
  serve::Sessions store(options);
  if (!options.Store.empty()) {
    std::string problem;
    if (!store.OpenSharedStore(problem)) {
      std::cerr << "velmor serve: cannot use the session store " << options.Store << ": " << problem << "\n";
      return kExitUsage;
    }
  }
  Server server;
  std::atomic<size_t> open_streams{0};
  const size_t threads = options.Threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(10);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  serve::InstallRoutes(server, store, open_streams, threads / 2);

  int port = options.Port;
  if (port == 0) {
    port = server.bind_to_any_port(options.Host);
    if (port <= 0) port = -1;
  } else if (!server.bind_to_port(options.Host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "velmor serve: cannot listen on " << options.Host << " port " << options.Port << ": "
              << std::strerror(errno) << "\n";
    return kExitUsage;
  }
  server.WidenBacklog();
  store.Start();

  const bool v6 = options.Host.find(':') != std::string::npos;
  const std::string url = "http://" + (v6 ? "[" + options.Host + "]" : options.Host) + ":" + std::to_string(port) + "/";
  std::cout << "velmor serve: " << options.Brain << " on " << url << std::endl;
  if (IsLoopback(options.Host))
    std::cout << "velmor serve: listening on " << options.Host
              << " only: this machine can connect, others cannot (--host to change)" << std::endl;
  else
    std::cout << "velmor serve: warning: listening on " << options.Host
              << ": anyone who can reach it can talk to the brain (no login, no TLS)" << std::endl;
  std::cout << "velmor serve: sessions "
            << (!options.Store.empty() ? "shared in " + options.Store + " (replica " + options.Replica + ")"
                : options.SessionsDir.empty() ? std::string("in memory only (lost when the server stops)")
                                              : "kept in " + options.SessionsDir)
            << std::endl;

  std::thread stopper([&] {
    unsigned char signal_number = 0;
    while (::read(g_stop_pipe[0], &signal_number, 1) < 0 && errno == EINTR) {
    }
    store.StartDraining();
    if (signal_number != 0 && options.Drain > 0) {
      // Still serving, but not ready: the load balancer's checks see it and
      // send elsewhere; a second signal stops at once.
      std::cout << "velmor serve: draining for " << options.Drain << " s (" << SignalName(signal_number) << ")"
                << std::endl;
      pollfd p{g_stop_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(options.Drain * 1000)) > 0) {
        unsigned char again = 0;
        ssize_t ignored = ::read(g_stop_pipe[0], &again, 1);
        (void)ignored;
      }
    }
    if (signal_number != 0)
      std::cout << "velmor serve: stopping (" << SignalName(signal_number) << ")" << std::endl;
    store.StopStreams();
    server.stop();
  });
  if (!server.listen_after_bind()) {
    // Ended by itself, not by a signal: let the stopper thread go too.
    const unsigned char none = 0;
    ssize_t ignored = ::write(g_stop_pipe[1], &none, 1);
    (void)ignored;
  }
  stopper.join();
  store.Shutdown();
  const serve::StoreStats st = store.Stats();
  std::cout << "velmor serve: stopped"
            << (options.SessionsDir.empty() ? std::string()
                                            : "; " + std::to_string(st.Saved) + " session writes in all")
            << std::endl;
  return kExitOk;
}

}  // namespace velmor::cli

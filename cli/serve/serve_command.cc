// `velmor serve`: many conversations with one brain script over HTTP, one
// brain per session, and a web chat page. Reads its options, checks the
// script once, opens the session store, then serves until SIGINT or
// SIGTERM, when it finishes the requests that run, writes what is not
// written and stops (exit 1 when something could not be written).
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
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <velmor/velmor_brain.h>

#include "../cli_common.h"
#include "../commands.h"
#include "http_api.h"
#include "http_server.h"
#include "redis_store.h"
#include "serve_options.h"
#include "session_brain.h"
#include "session_store.h"
#include "sessions.h"
#include "work_pool.h"

namespace velmor::cli {

// The defaults in parentheses are plain text: ParseArgs only overwrites fields of a fresh
// ServeOptions, so the values that really apply are set there. A changed default, or an option
// added to or dropped from the chain in ParseArgs, has to be repeated here by hand.
const char* const kServeHelp =
    "usage: velmor serve [options] BRAIN.vlf\n"
    "\n"
    "Serves conversations with a brain over HTTP: BRAIN.vlf is read once, and\n"
    "every visitor gets a session of their own, a conversation with it that\n"
    "keeps only what is its own. A chat page is at /, the JSON\n"
    "API under /v1/ (described at /v1/openapi.json; see the README). Stops on\n"
    "Ctrl-C or SIGTERM, writing what is not written first.\n"
    "\n"
    "options:\n"
    "  --port N             port to listen on (8080; 0 takes any free port)\n"
    "  --host ADDRESS       address to listen on (127.0.0.1: this machine only)\n"
    "  --title TEXT         the chat page's title (the brain's file name)\n"
    "  --sessions DIR       keep sessions in DIR: every turn is on disk before its\n"
    "                       reply is sent, and sessions survive a restart\n"
    "  --max-live N         brains kept in memory at once (1000); the least recently\n"
    "                       used leave memory and come back when asked for\n"
    "  --max-sessions N     sessions kept in all (100000; 0 no limit): 503 past it\n"
    "  --max-session-bytes N  bytes of stored sessions (4 GiB; 0 no limit)\n"
    "  --idle-timeout S     seconds after which a session without requests and\n"
    "                       without an open page leaves memory (1800; 0 never)\n"
    "  --session-ttl S      seconds without a request after which a session is\n"
    "                       removed, its record too (2592000: 30 days; 0 never)\n"
    "  --max-body BYTES     largest request body, in any framing (65536)\n"
    "  --rate R, --burst N  requests a session may make a second, and at once (20, 40)\n"
    "  --create-rate R, --create-burst N\n"
    "                       new sessions a client address may start a second, and\n"
    "                       at once (2, 20; 0 no limit)\n"
    "  --threads N          request workers (64)\n"
    "  --client-concurrency N  requests of one client address that run at once (4);\n"
    "                       more wait their turn, up to --client-queue (64)\n"
    "  --max-connections N  connections in all (10000)\n"
    "  --max-client-connections N  connections from one address (256)\n"
    "  --request-timeout S  seconds for a request's head and body (10)\n"
    "  --keep-alive-timeout S  seconds a connection may wait for its next request (30)\n"
    "  --streams-per-session N, --streams-per-client N, --max-streams N\n"
    "                       event streams open at once (2, 8, 4096)\n"
    "  --max-queued-lines N, --max-queued-bytes N\n"
    "                       what a brain may say by itself while no one reads it\n"
    "                       (100 lines, 65536 bytes); older lines are dropped\n"
    "  --volition-write-interval S  seconds between writes of a session that only\n"
    "                       its brain changed by itself (5)\n"
    "  --turn-fuel N        work budget of one request's engine call (67108864:\n"
    "                       40 to 170 ms of work in a release build; 0 the\n"
    "                       library's own, about 1 s); a turn cut short says\n"
    "                       \"cut_short\": true\n"
    "  --learn-bytes N      bytes of text one session may teach its brain (patterns\n"
    "                       and replies it learns: 262144; 0 the library's 64 MiB);\n"
    "                       past it the session is told, and others go on\n"
    "  --allow-native       let the brain run programs and load libraries (Action,\n"
    "                       External, CallDLL); off by default\n"
    "  --allow-origin ORIGIN  pages from ORIGIN may call the API (CORS; repeatable)\n"
    "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the\n"
    "                       client (repeatable)\n"
    "  --fact NAME=VALUE    set a fact in every new session (repeatable)\n"
    "  --seed N             every new session makes the same random choices (tests)\n"
    "  --drain S            on SIGTERM, go on serving for S seconds while /v1/ready\n"
    "                       answers 503, so that a load balancer moves away first (0)\n"
    "\n"
    "several replicas over one store (see docs/deployment.md):\n"
    "  --store URL          keep sessions in Redis, shared by every replica that names\n"
    "                       it: redis://HOST:PORT/DB or unix:///PATH[?db=N]; the\n"
    "                       password, if any, in VELMOR_REDIS_PASSWORD\n"
    "  --lease S            seconds a replica holds a session's lease unless it\n"
    "                       renews it (1)\n"
    "  --lock-wait S        seconds a turn waits for another replica's turn of the\n"
    "                       same session before 409 (5)\n"
    "  --store-timeout S    seconds one store operation may take (1)\n"
    "  --replica NAME       this replica's name in the store (host:pid:random)\n";

namespace {

// Thrown by ParseNumber and ParseArgs for a command line that cannot be used, and caught in
// ServeCommand, which adds the program's name and the hint about --help. It does not derive from
// std::exception, so a handler for that type would not catch it.
struct Usage {
  std::string Text;
};

// Reads the whole of value as a Number, with low and high themselves allowed. Empty text, a
// leading space or a plus sign is refused, and so is a minus sign when Number is unsigned, because
// std::from_chars takes none of them.
template <class Number>
Number ParseNumber(const std::string& option, const std::string& value, Number low, Number high) {
  Number n{};
  auto r = std::from_chars(value.data(), value.data() + value.size(), n);
  // The three ways to fail: nothing readable or too big for the type (ec), text left over, and out
  // of range. For --port, "80x" stops at the x, so ptr falls short of the end; "70000" is read in
  // full but is above 65535.
  if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < low || n > high) {
    std::ostringstream range;
    range << low << " to " << high;
    throw Usage{option + " wants a number from " + range.str() + ", not \"" + value + "\""};
  }
  return n;
}

// Goes through the arguments once. An option that is not given keeps the value ServeOptions starts
// with, a repeated one takes the last value, and --allow-origin, --trusted-proxy and --fact add to
// their lists instead. What depends on several arguments together is checked after the loop, so
// the order of options does not matter.
serve::ServeOptions ParseArgs(const std::vector<std::string>& args) {
  serve::ServeOptions o;
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Only two dashes make an option: "-p" counts as a file name, and next to the brain file it
    // ends in "one brain file only".
    if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      positional.push_back(a);
      continue;
    }
    // After a bare "--" everything is positional, so a brain file whose name begins with two
    // dashes can still be given.
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string value;
    // Only the first equals sign splits, so "--fact=color=red" gives the name "--fact" and the
    // value "color=red", which the --fact branch splits again.
    const size_t eq = a.find('=');
    const std::string name = eq == std::string::npos ? a : a.substr(0, eq);
    // The one option without a value has to be dealt with before the value is fetched below;
    // otherwise "--allow-native bot.vlf" would swallow the brain file as its value.
    if (name == "--allow-native") {
      if (eq != std::string::npos) throw Usage{"--allow-native takes no value"};
      o.AllowNative = true;
      continue;
    }
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else {
      // The next argument is the value whatever it looks like: "--title --port" sets the title to
      // "--port". The increment keeps the loop from reading it again as an argument of its own.
      if (i + 1 >= args.size()) throw Usage{name + " needs a value"};
      value = args[++i];
    }
    // The type of the low bound picks the type that is parsed: number(0.0, 1e9) reads a double and
    // takes "0.5", while number(0, 65535) reads an int and refuses it at the dot. Write the bounds
    // in the type of the field they fill.
    auto number = [&](auto low, auto high) { return ParseNumber<decltype(low)>(name, value, low, high); };
    if (name == "--port") o.Port = number(0, 65535);
    else if (name == "--host") o.Host = value;
    else if (name == "--title") o.Title = value;
    else if (name == "--sessions") o.SessionsDir = value;
    else if (name == "--max-live") o.MaxLive = number(size_t(1), size_t(10000000));
    else if (name == "--max-sessions") o.MaxSessions = number(size_t(0), size_t(1) << 40);
    else if (name == "--max-session-bytes") o.MaxSessionBytes = number(uint64_t(0), uint64_t(1) << 50);
    else if (name == "--idle-timeout") o.IdleTimeout = number(0.0, 1e9);
    else if (name == "--session-ttl") o.SessionTtl = number(0.0, 1e10);
    else if (name == "--max-body") o.MaxBody = number(size_t(64), size_t(1) << 30);
    else if (name == "--rate") o.Rate = number(0.0, 1e9);
    else if (name == "--burst") o.Burst = number(1.0, 1e9);
    else if (name == "--create-rate") o.CreateRate = number(0.0, 1e9);
    else if (name == "--create-burst") o.CreateBurst = number(1.0, 1e9);
    else if (name == "--threads") o.Threads = number(size_t(2), size_t(4096));
    else if (name == "--client-concurrency") o.ClientConcurrency = number(size_t(1), size_t(4096));
    else if (name == "--client-queue") o.ClientQueue = number(size_t(1), size_t(1) << 20);
    else if (name == "--max-connections") o.MaxConnections = number(size_t(1), size_t(1) << 20);
    else if (name == "--max-client-connections") o.MaxClientConnections = number(size_t(1), size_t(1) << 20);
    else if (name == "--request-timeout") o.RequestTimeout = number(0.1, 3600.0);
    else if (name == "--keep-alive-timeout") o.KeepAliveTimeout = number(0.1, 86400.0);
    else if (name == "--streams-per-session") o.StreamsPerSession = number(size_t(0), size_t(1) << 20);
    else if (name == "--streams-per-client") o.StreamsPerClient = number(size_t(0), size_t(1) << 20);
    else if (name == "--max-streams") o.MaxStreams = number(size_t(0), size_t(1) << 20);
    else if (name == "--max-queued-lines") o.MaxQueuedLines = number(size_t(1), size_t(1) << 20);
    else if (name == "--max-queued-bytes") o.MaxQueuedBytes = number(size_t(1), size_t(1) << 30);
    else if (name == "--volition-write-interval") o.VolitionWriteInterval = number(0.0, 1e6);
    else if (name == "--turn-fuel") o.TurnFuel = number(int64_t(0), int64_t(1) << 40);
    else if (name == "--learn-bytes") o.LearnBytes = number(int64_t(0), int64_t(1) << 40);
    else if (name == "--allow-origin") o.AllowOrigins.push_back(value);
    else if (name == "--trusted-proxy") o.TrustedProxies.push_back(value);
    else if (name == "--seed") {
      o.Seed = number(uint32_t(0), uint32_t(UINT32_MAX));
      // Kept apart from the number because 0 is a valid seed: without the flag, "--seed 0" could
      // not be told from no seed at all.
      o.Seeded = true;
    } else if (name == "--drain") o.Drain = number(0.0, 3600.0);
    else if (name == "--store") o.Store = value;
    else if (name == "--lease") o.Lease = number(0.1, 3600.0);
    else if (name == "--lock-wait") o.LockWait = number(0.0, 3600.0);
    else if (name == "--store-timeout") o.StoreTimeout = number(0.01, 600.0);
    else if (name == "--replica") o.Replica = value;
    else if (name == "--fact") {
      const size_t at = value.find('=');
      // The name may not be empty, but the value may: "color=" sets an empty value, "=red" is
      // refused, and "a=b=c" sets a to "b=c".
      if (at == std::string::npos || at == 0) throw Usage{"--fact wants NAME=VALUE, not \"" + value + "\""};
      o.Facts.emplace_back(value.substr(0, at), value.substr(at + 1));
    } else {
      throw Usage{"unknown option " + name};
    }
  }
  // Exactly one brain file is wanted; none and too many get different messages.
  if (positional.size() != 1) throw Usage{positional.empty() ? "no brain file given" : "one brain file only"};
  if (!o.Store.empty() && !o.SessionsDir.empty())
    throw Usage{"--store and --sessions are two places for the same sessions: give one"};
  o.Brain = positional[0];
  return o;
}

// Recognises "localhost" and literal addresses only and looks no name up, so another name that
// leads to this machine gives false. ServeCommand uses the answer to choose between the reassuring
// line and the warning at start; it does not change where the server listens.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Has the form of the callback that velmor_check takes. The first argument, the caller's own
// pointer, is not used, which is why PrintError can pass null.
void PrintDiagnostic(void*, const velmor_diagnostic* d) {
  std::cerr << d->file << ":" << d->line << ": " << (d->severity == VELMOR_SEVERITY_WARNING ? "warning: " : "")
            << d->message << "\n";
}

// Reads and checks the script once, so that its errors are shown at start
// (a check runs none of its clauses: nothing is logged or started); false
// when it cannot be read at all.
void PrintError(void*, const velmor_diagnostic* d) {
  // Warnings are dropped here, so a script that has only warnings starts without a word about
  // them.
  if (d->severity == VELMOR_SEVERITY_ERROR) PrintDiagnostic(nullptr, d);
}

// Tells two kinds of trouble apart: a script that cannot be read gives false and the server does
// not start, while one with errors in some lines is reported and served all the same. The error
// lines come out through PrintError during the call, so they stand above the summary.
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

// Makes the folder (and its parents) if missing.
std::string PrepareSessionsDir(const std::string& dir) {
  // Returns the problem as text, or an empty string when the folder is ready; ServeCommand tests
  // for just that.
  std::string path;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // Cuts the path at every slash and at its end: "/srv/a/b" makes "/srv", "/srv/a" and
    // "/srv/a/b" in turn, parents first. The test for i > 0 skips the leading slash, which would
    // otherwise ask for a folder with an empty name.
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      path = dir.substr(0, i);
      // New folders are open to their owner only; those that exist keep their mode. EEXIST is the
      // normal case for parents, and for the last part when the path ends in a slash and is tried
      // twice.
      if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + path + ": " + std::strerror(errno);
    }
  }
  struct stat st{};
  // EEXIST says only that something has this name, perhaps a plain file, so the kind is checked
  // here.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is not a folder";
  // Making a file in a folder takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write in " + dir + ": " + std::strerror(errno);
  return "";
}

// Also resolves symbolic links. realpath needs the path to exist, and when it fails the path comes
// back as it was given.
std::string Absolute(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// The write end is written by the signal handler, which may do no more.
int g_stop_pipe[2] = {-1, -1};

// Runs between any two instructions of whatever thread gets the signal, so it keeps to write(),
// which is allowed there. errno is put back because the interrupted code may be about to read the
// error of its own last call.
void OnStopSignal(int signal_number) {
  const int saved = errno;
  // One byte is enough for the two signals handled, and it tells the reader which one came.
  const unsigned char n = static_cast<unsigned char>(signal_number);
  ssize_t ignored = ::write(g_stop_pipe[1], &n, 1);
  (void)ignored;
  errno = saved;
}

// Every connection is a descriptor: take what the system allows.
size_t RaiseDescriptorLimit() {
  // Raises the soft limit to the hard one, which needs no privilege, then reads the limit back, so
  // that the result is what is in force even when the change was refused.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  // "No limit" becomes 1048576, a finite number that the connection arithmetic in ServeCommand can
  // work with.
  return lim.rlim_cur == RLIM_INFINITY ? size_t(1) << 20 : static_cast<size_t>(lim.rlim_cur);
}

}  // namespace

// Everything that can fail at start comes before sessions.Start() and server.Start() and returns
// kExitUsage. After that the calling thread only waits for a stop signal, and then takes the parts
// down in a fixed order.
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
    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
      std::cerr << "velmor serve: cannot read " << options.Brain << ": not a regular file (a folder, pipe or device)\n";
      return kExitUsage;
    }
  }
  // Sessions read the script later, from wherever the server then is.
  options.Brain = Absolute(options.Brain);
  // Runs on the absolute path, so the diagnostics name the same file that the sessions will read.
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
    // Only after PrepareSessionsDir, since the folder must exist before its path can be resolved.
    options.SessionsDir = Absolute(options.SessionsDir);
  }

  // SIGINT and SIGTERM only write to a pipe that a thread of ours reads:
  // the signal mask stays as it was, so programs that a brain starts
  // ("Action") get the signals as usual.
  ::signal(SIGPIPE, SIG_IGN);
  // The pipe has to exist before the handlers are set, or an early signal would be written to
  // descriptor -1. A signal that arrives during the rest of the start waits in the pipe: the start
  // runs to its end, and the read further down then returns at once.
  if (::pipe(g_stop_pipe) != 0) {
    std::cerr << "velmor serve: " << std::strerror(errno) << "\n";
    return kExitUsage;
  }
  struct sigaction on_stop{};
  on_stop.sa_handler = OnStopSignal;
  sigemptyset(&on_stop.sa_mask);
  // Blocking calls that can be restarted go on after the handler instead of failing with EINTR in
  // code that does not expect it.
  on_stop.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &on_stop, nullptr);
  ::sigaction(SIGTERM, &on_stop, nullptr);

  // A file-size limit must fail a write (EFBIG), not kill the server.
  ::signal(SIGXFSZ, SIG_IGN);

  serve::BrainSource source;
  source.Script = options.Brain;
  // Must succeed before the model is used: NativeCodeLines below reads source.Model.
  if (std::string why; !serve::LoadModel(source, why)) {
    std::cerr << "velmor serve: cannot read " << options.Brain << ": " << why << "\n";
    return kExitUsage;
  }
  source.Facts = options.Facts;
  // The bundled demo finds its database wherever it is started from, as in
  // `velmor chat`; a --fact given for it comes after and wins.
  if (const std::optional<DemoLocation> demo = DemoFor(options.Brain))
    source.Facts.insert(source.Facts.begin(), {kDemoLorewellFact, demo->LorewellFolder});
  source.TurnFuel = options.TurnFuel;
  source.LearnBytes = options.LearnBytes;
  source.NativeCode = options.AllowNative;
  source.Seeded = options.Seeded;
  source.Seed = options.Seed;
  {
    // The lines are listed whether or not they may run, so that the operator sees what
    // --allow-native does or would let loose.
    const std::vector<std::string> native = serve::NativeCodeLines(source.Model.get());
    if (!native.empty()) {
      std::cerr << "velmor serve: " << options.Brain << " has lines that run programs or load libraries:\n";
      for (const std::string& line : native) std::cerr << "  " << line << "\n";
      std::cerr << (options.AllowNative
                        ? "velmor serve: they run (--allow-native): every visitor can make the brain run them\n"
                        : "velmor serve: they do nothing here; --allow-native lets them run\n");
    }
  }

  // Leave descriptors for files, the journal and the brains' own.
  const size_t descriptors = RaiseDescriptorLimit();
  if (options.MaxConnections + 256 > descriptors) {
    // With 4096 descriptors the default of 10000 connections becomes 3840, leaving 256 for the
    // rest. Up to 512 the half is taken instead, so a limit of 200 gives 100 rather than a
    // subtraction below zero; at 512 both rules give 256.
    options.MaxConnections = descriptors > 512 ? descriptors - 256 : descriptors / 2;
    std::cerr << "velmor serve: at most " << options.MaxConnections << " connections (the system allows "
              << descriptors << " open files)\n";
  }

  serve::StoreLimits limits;
  limits.MaxSessions = options.MaxSessions;
  limits.MaxBytes = options.MaxSessionBytes;
  // Filled only on the way through OpenRedisStore, which gives null for a wrong address. A Redis
  // that cannot be reached shows later, in Open().
  std::string problem;
  std::unique_ptr<serve::SessionStore> store = options.Store.empty() ? serve::OpenStore(options.SessionsDir, limits)
                                                                     : serve::OpenRedisStore(options, problem);
  if (!store) {
    std::cerr << "velmor serve: cannot use the session store " << options.Store << ": " << problem << "\n";
    return kExitUsage;
  }
  if (const serve::StoreResult opened = store->Open(); !opened.ok()) {
    std::cerr << "velmor serve: " << (options.Store.empty() ? "" : "cannot use the session store " + options.Store + ": ")
              << opened.Detail << "\n";
    return kExitUsage;
  }
  // The store is already open when the sessions get it. Store, sessions, api, pool and server are
  // declared in the order they lean on each other, and C++ destroys them in reverse, so the
  // server, whose callbacks refer to api, goes first. Keep that order when adding a part.
  serve::Sessions sessions(options, source, *store);
  serve::HttpApi api(sessions, options);
  // Turns run on the I/O threads themselves while all but one of them are
  // free (a hand-off costs more than most turns); the workers take the rest.
  // Not with a durable store: a turn waits for its flush, and an I/O thread
  // that waited would hold every connection it serves.
  const size_t io_threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 16);
  serve::WorkPool pool(options.Threads, options.ClientConcurrency, options.ClientQueue,
                       store->Durable() ? 0 : io_threads - 1);
  serve::HttpLimits http;
  http.MaxBody = options.MaxBody;
  http.RequestTimeout = options.RequestTimeout;
  http.KeepAliveTimeout = options.KeepAliveTimeout;
  http.MaxConnections = options.MaxConnections;
  http.MaxConnectionsPerClient = options.MaxClientConnections;
  http.TrustedProxies = options.TrustedProxies;
  http.IoThreads = io_threads;
  serve::HttpServer server(
      http, pool, [&api](serve::HttpRequest& req) { return api.Handle(req); },
      [&api](int status, const std::string& why) { return api.Error(status, why); });

  std::string why;
  // Binds before anything is started, so a port in use is still a plain start error. The result is
  // the port really bound, which matters with --port 0, and is negative on failure.
  const int port = server.Listen(options.Host, options.Port, why);
  if (port < 0) {
    std::cerr << "velmor serve: cannot listen on " << options.Host << " port " << options.Port << ": " << why << "\n";
    // The store has been open since before the bind, so this way out closes it by hand.
    store->Close();
    return kExitUsage;
  }
  // The sessions run before the server does, so the first request finds them ready.
  sessions.Start();
  server.Start();

  const bool v6 = options.Host.find(':') != std::string::npos;
  const std::string url = "http://" + (v6 ? "[" + options.Host + "]" : options.Host) + ":" + std::to_string(port) + "/";
  std::cout << "velmor serve: " << options.Brain << " on " << url << std::endl;
  if (IsLoopback(options.Host))
    std::cout << "velmor serve: listening on " << options.Host
              << " only: this machine can connect, others cannot (--host to change)" << std::endl;
  else
    std::cout << "velmor serve: warning: listening on " << options.Host
              << ": anyone who can reach it can talk to the brain (no login, no TLS)" << std::endl;
  std::cout << "velmor serve: sessions " << store->Describe() << std::endl;

  unsigned char signal_number = 0;
  // The calling thread sleeps here for as long as the server serves. The loop only repeats a read
  // that a signal interrupted; the handler's byte ends it.
  while (::read(g_stop_pipe[0], &signal_number, 1) < 0 && errno == EINTR) {
  }
  const char* signal_name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
  // Called even without --drain, before anything is stopped.
  sessions.StartDraining();
  if (options.Drain > 0) {
    // Still serving, but not ready: a load balancer's checks see it and
    // send elsewhere; a second signal stops at once.
    std::cout << "velmor serve: draining for " << options.Drain << " s (" << signal_name << ")" << std::endl;
    pollfd p{g_stop_pipe[0], POLLIN, 0};
    // poll takes whole milliseconds: 2.5 s becomes 2500, and the longest drain allowed, 3600 s, is
    // 3600000, well within an int. poll is not restarted after a signal, so one delivered to this
    // thread gives -1 and ends the wait just as a readable pipe does.
    if (::poll(&p, 1, static_cast<int>(options.Drain * 1000)) > 0) {
      unsigned char again = 0;
      ssize_t ignored = ::read(g_stop_pipe[0], &again, 1);
      (void)ignored;
    }
  }
  std::cout << "velmor serve: stopping (" << signal_name << ")" << std::endl;
  // Streams end and idle connections close; requests that run finish.
  sessions.StopStreams();
  // The order from here on matters: first no new requests come in, then the workers finish, then
  // Shutdown writes what is left while no request can still change a session, and the store closes
  // last because that writing needs it.
  server.Stop(10);
  pool.Stop();
  bool ok = sessions.Shutdown();
  const serve::StoreResult closed = store->Close();
  if (!closed.ok()) {
    // A failed close counts as a failure even when Shutdown reported that all went well.
    ok = false;
    std::cerr << "velmor serve: the store could not be closed cleanly: " << closed.Detail << "\n";
  }
  // Read after Shutdown, so that the counts take in the writes made while stopping.
  const serve::SessionStats st = sessions.Stats();
  std::cout << "velmor serve: stopped"
            << (store->Durable() ? "; " + std::to_string(st.Store.Records) + " session writes in " +
                                       std::to_string(st.Store.Commits) + " commits"
                                 : std::string())
            << (ok ? "" : "; some sessions could not be written (see above)") << std::endl;
  return ok ? kExitOk : 1;
}

}  // namespace velmor::cli

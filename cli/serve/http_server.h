// The HTTP/1.1 front of `velmor serve`, event-driven (Boost.Beast over
// Asio): a few I/O threads hold every connection, and no thread waits for
// a client that is not sending. What a request asks for runs on the
// WorkPool, keyed by the client's address.
//
// What a client cannot do: hold a connection without finishing its request
// (the head and body together have one deadline from their first byte),
// idle on a keep-alive connection past its timeout, open more than its
// share of connections (per client address and in all), send a body past
// the limit in any framing (checked as it arrives; a Content-Length over
// the limit is refused before the body), or send framing that two parsers
// could read two ways (duplicate or conflicting Content-Length and
// Transfer-Encoding: 400, then the connection closes).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::serve {

class WorkPool;

struct HttpRequest {
  std::string Method;  // as sent, upper case by convention
  std::string Path;    // the target without its query
  std::string Query;
  std::string Body;
  std::string Client;  // the client's address (see HttpLimits::TrustedProxies)
  std::vector<std::pair<std::string, std::string>> Headers;
  // The first value of a header (names compare without case), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// An event stream's source: the server writes what Take gives, and waits
// for the notification when it gives nothing.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Appends the bytes ready to be written to out; false when the stream
  // is over (after out is written).
  virtual bool Take(std::string& out) = 0;
  // notify is called (from any thread, at most often) when Take has more.
  virtual void Listen(std::function<void()> notify) = 0;
  // The connection is gone.
  virtual void Closed() = 0;
};

struct HttpResponse {
  int Status = 200;
  std::string ContentType;  // "" for no body
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  // Set for an event stream: the head is sent, then what the source gives,
  // until it ends or the client goes.
  std::shared_ptr<StreamSource> Stream;
  bool Close = false;  // close the connection after this response
};

struct HttpLimits {
  size_t MaxBody = 64 * 1024;
  size_t MaxHead = 16 * 1024;        // request line and headers
  double RequestTimeout = 10;        // seconds from a request's first byte to its last
  double KeepAliveTimeout = 30;      // seconds a connection may wait for its next request
  double WriteTimeout = 10;          // seconds a response (or an event) may take to go out
  size_t KeepAliveRequests = 10000;  // requests on one connection, then it closes
  size_t MaxConnections = 10000;
  size_t MaxConnectionsPerClient = 256;
  size_t IoThreads = 2;
  // Peers whose X-Forwarded-For names the client (its last entry); their
  // own connections are not counted against a per-client cap.
  std::vector<std::string> TrustedProxies;
};

struct HttpStats {
  size_t Connections = 0;
  uint64_t Refused = 0;   // connections closed at once: over a cap
  uint64_t TimedOut = 0;  // requests that missed their deadline
};

class HttpServer {
 public:
  // handler runs on pool and must not throw; error(status) builds the
  // answer to a request the server cannot read or take (400, 408, 413,
  // 431, 503).
  using Handler = std::function<HttpResponse(HttpRequest&)>;
  using ErrorPage = std::function<HttpResponse(int status, const std::string& why)>;

  HttpServer(HttpLimits limits, WorkPool& pool, Handler handler, ErrorPage error);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0: any free port); the port taken, or -1 with why.
  int Listen(const std::string& host, int port, std::string& why);
  // Serves until Stop, on the I/O threads (returns at once).
  void Start();
  // Stops accepting, closes idle connections and streams, lets the
  // requests that run finish (up to grace seconds), then stops.
  void Stop(double grace);
  HttpStats Stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmor::serve

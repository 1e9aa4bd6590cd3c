// The event-driven HTTP front (see http_server.h for what it refuses).
//
// Each connection lives on one of a few I/O threads, each with an
// io_context of its own. A connection waits for its next request with the
// keep-alive deadline, then reads the head and body under one request
// deadline that starts with the first byte; requests run on the
// connection's thread or on the WorkPool, whose answers are posted back to
// the connection's thread. Event streams are
// written from their source whenever it says it has more, with a comment
// line every 15 s so that a client that left is noticed.
#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "work_pool.h"

namespace velmor::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kStreamPing = std::chrono::seconds(15);
// How long, and how much, a connection closed after an error answer still
// reads what its client sends (see Connection::Linger).
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t{4} << 20;
// A connection over a cap is answered 503 and closed; it may linger this
// long while what it sent is read and dropped, and only this many linger
// at once (past that, a bare close).
constexpr auto kRefusalLinger = std::chrono::seconds(1);
constexpr size_t kMaxLingering = 256;

// The read buffer holds what the parser has not taken yet: the head, a
// chunk's size line with its extensions, the trailer (body data moves on
// into the body as it arrives). Its bound keeps one client from filling
// memory with a line that never ends, and keeps a trailer field below the
// 64 KiB that the parser's field table can hold (past it the parser
// throws).
size_t ReadBufferLimit(const HttpLimits& limits) { return std::clamp<size_t>(2 * limits.MaxHead, 8192, 60000); }

std::chrono::steady_clock::duration Seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

bool SameText(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

const char* Reason(int status) { return http::obsolete_reason(static_cast<http::status>(status)).data(); }

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (SameText(k, name)) return v;
  return "";
}

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (SameText(k, name)) return true;
  return false;
}

class Connection;

struct HttpServer::Impl {
  Impl(HttpLimits limits, WorkPool& pool, Handler handler, ErrorPage error)
      : Limits(std::move(limits)), Pool(pool), Handle(std::move(handler)), Error(std::move(error)) {
    const size_t n = std::max<size_t>(Limits.IoThreads, 1);
    for (size_t i = 0; i < n; ++i) Ios.push_back(std::make_unique<asio::io_context>(1));
    Acceptor.emplace(*Ios[0]);
    AcceptPause.emplace(*Ios[0]);
  }

  HttpLimits Limits;
  WorkPool& Pool;
  Handler Handle;
  ErrorPage Error;
  std::atomic<bool> Stopping{false};

  // Declared before the io_context: connections that its queue still
  // holds when it is destroyed forget themselves here.
  mutable std::mutex Mutex;  // the registry and the per-client counts
  std::unordered_map<Connection*, std::weak_ptr<Connection>> Live;
  std::unordered_map<std::string, size_t> PerClient;
  std::atomic<uint64_t> Refused{0}, TimedOut{0};
  std::atomic<size_t> Lingering{0};  // refusals still open (see Refusal)
  // The answers to a connection over a cap, whole (built at Start).
  std::string OverClientCap, OverTotalCap;

  // One io_context a thread, each run by its thread alone: a connection
  // stays on the thread that accepted it for it, so that an answer never
  // waits for another thread to wake (on a shared context every event
  // could move between threads, and that cost more than the turn). The
  // acceptor lives on the first, whose thread runs no turn itself, so that
  // a long turn never holds up new connections.
  std::vector<std::unique_ptr<asio::io_context>> Ios;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> Guards;
  size_t NextIo = 0;  // where the next connection goes (the acceptor's thread only)
  std::optional<tcp::acceptor> Acceptor;
  std::optional<asio::steady_timer> AcceptPause;
  std::vector<std::thread> Threads;

  bool Trusted(const std::string& peer) const {
    for (const auto& p : Limits.TrustedProxies)
      if (p == peer) return true;
    return false;
  }
  void Accept();
  void Refuse(tcp::socket socket, bool over_total);
  void Forget(Connection* c, const std::string& counted_as);
};

// A connection over a cap: it gets its 503 and is closed. Closing a
// socket with unread bytes resets it, and a reset can discard the answer
// before the client reads it, so the sending side is shut after the
// answer and what the client sent is read and dropped until it closes or
// kRefusalLinger has passed.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  Refusal(HttpServer::Impl& s, tcp::socket socket, const std::string& answer)
      : s_(s), socket_(std::move(socket)), timer_(socket_.get_executor()), answer_(answer) {
    ++s_.Lingering;
  }
  ~Refusal() { --s_.Lingering; }

  void Start() {
    timer_.expires_after(kRefusalLinger);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Done();
    });
    asio::async_write(socket_, asio::buffer(answer_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Done();
      beast::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->Drain();
    });
  }

 private:
  void Drain() {
    socket_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Done();
      self->Drain();
    });
  }
  void Done() {
    timer_.cancel();
    beast::error_code ignored;
    socket_.close(ignored);
  }

  HttpServer::Impl& s_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  const std::string& answer_;
  char sink_[4096];
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& s, tcp::socket socket, std::string peer, std::string counted_as, bool may_inline)
      : s_(s), stream_(std::move(socket)), ping_(stream_.get_executor()), peer_(std::move(peer)),
        counted_as_(std::move(counted_as)), may_inline_(may_inline), buffer_(ReadBufferLimit(s.Limits)) {}
  ~Connection() { s_.Forget(this, counted_as_); }

  void Start() { Idle(); }

  // From Stop: an idle connection, a stream or a lingering close ends now;
  // one whose request runs ends after its answer.
  void Shutdown() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->phase_ == Phase::Idle || self->phase_ == Phase::Streaming || self->phase_ == Phase::Lingering)
        self->Close();
    });
  }

 private:
  enum class Phase { Idle, Reading, Working, Writing, Streaming, Lingering, Closed };

  void Idle() {
    phase_ = Phase::Idle;
    if (s_.Stopping) return Close();
    if (buffer_.size() > 0) return ReadHead();  // a pipelined request
    stream_.expires_after(Seconds(s_.Limits.KeepAliveTimeout));
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->ReadHead();
    });
  }

  void ReadHead() {
    phase_ = Phase::Reading;
    head_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(s_.Limits.MaxHead));
    parser_->body_limit(s_.Limits.MaxBody);
    // One deadline for the head and the body, from the first byte.
    stream_.expires_after(Seconds(s_.Limits.RequestTimeout));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->OnHead(ec);
    });
  }

  bool Refuse(beast::error_code ec) {
    if (!ec) return false;
    if (ec == beast::error::timeout) {
      ++s_.TimedOut;
      SendError(408, "The request did not arrive in time.");
    } else if (ec == http::error::header_limit) {
      SendError(431, "The request's head is too large.");
    } else if (ec == http::error::buffer_overflow) {
      SendError(400, "A chunk's size line or the request's trailer is too large.");
    } else if (ec == http::error::body_limit) {
      SendError(413, "");
    } else if (ec == http::error::end_of_stream || ec == asio::error::eof ||
               ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      Close();
    } else if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding) {
      SendError(400, "The request's framing is invalid: Content-Length and Transfer-Encoding conflict, repeat, or "
                     "hold no valid length.");
    } else {
      SendError(400, "The request could not be read as HTTP/1.1 (" + ec.message() + ").");
    }
    return true;
  }

  void OnHead(beast::error_code ec) {
    if (Refuse(ec)) return;
    const auto& head = parser_->get();
    // A second Content-Length, even an equal one, or a Transfer-Encoding
    // that is not exactly "chunked", is read differently by some proxy on
    // the way: refuse rather than guess.
    size_t lengths = 0, encodings = 0;
    std::string encoding;
    for (const auto& field : head) {
      if (field.name() == http::field::content_length) ++lengths;
      if (field.name() == http::field::transfer_encoding) {
        ++encodings;
        encoding = Trim(View(field.value()));
      }
    }
    if (lengths > 1 || encodings > 1 || (encodings == 1 && !SameText(encoding, "chunked")) ||
        (encodings == 1 && head.version() < 11))
      return SendError(400, "The request's framing is invalid: Content-Length and Transfer-Encoding conflict, repeat, "
                            "or name a coding this server does not take.");
    if (parser_->is_done()) return OnRequest();
    if (SameText(View(head[http::field::expect]), "100-continue")) {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(continue_), [self = shared_from_this()](beast::error_code e, size_t) {
        if (e) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (self->Refuse(ec)) return;
      self->OnRequest();
    });
  }

  void OnRequest() {
    phase_ = Phase::Working;
    stream_.expires_never();
    auto msg = parser_->release();
    parser_.reset();
    keep_alive_ = msg.keep_alive();
    head_ = msg.method() == http::verb::head;
    auto req = std::make_shared<HttpRequest>();
    req->Method = std::string(msg.method_string());
    const std::string target(msg.target());
    const size_t q = target.find('?');
    req->Path = target.substr(0, q);
    if (q != std::string::npos) req->Query = target.substr(q + 1);
    req->Body = std::move(msg.body());
    for (const auto& field : msg) req->Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    req->Client = peer_;
    if (s_.Trusted(peer_)) {
      const std::string forwarded = req->Header("X-Forwarded-For");
      const size_t comma = forwarded.rfind(',');
      const std::string last = Trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
      if (!last.empty() && last.size() <= 64) req->Client = last;
    }
    const std::string key = req->Client;
    auto self = shared_from_this();
    // Back on the connection's strand: at once when the request ran here.
    std::function<void()> task = [self, req] {
      HttpResponse res = self->s_.Handle(*req);
      asio::dispatch(self->stream_.get_executor(), [self, res = std::make_shared<HttpResponse>(std::move(res))]() mutable {
        self->Send(std::move(*res));
      });
    };
    if (may_inline_ && s_.Pool.TryInline(key, task)) return;
    const bool queued = s_.Pool.Submit(key, std::move(task));
    if (!queued) {
      HttpResponse busy = s_.Error(503, "Too many requests from this address are waiting; try again shortly.");
      busy.Headers.emplace_back("Retry-After", "1");
      Send(std::move(busy));
    }
  }

  void SendError(int status, const std::string& why) {
    unread_ = true;
    HttpResponse r = s_.Error(status, why);
    r.Close = true;  // the framing of what follows is unknown
    Send(std::move(r));
  }

  void Send(HttpResponse r) {
    if (phase_ == Phase::Closed) return;
    // The answer to HEAD is the head of the GET answer: a stream's head
    // (no length) and nothing of the stream.
    const bool unknown_length = head_ && r.Stream;
    if (unknown_length) {
      r.Stream->Closed();
      r.Stream.reset();
    }
    if (r.Stream) return StartStream(std::move(r));
    phase_ = Phase::Writing;
    ++served_;
    res_ = {};
    res_.version(11);
    res_.result(static_cast<unsigned>(r.Status));
    for (auto& [k, v] : r.Headers) res_.insert(k, v);
    if (!r.ContentType.empty()) res_.set(http::field::content_type, r.ContentType);
    res_.body() = std::move(r.Body);
    const bool again = keep_alive_ && !r.Close && !s_.Stopping && served_ < s_.Limits.KeepAliveRequests;
    res_.keep_alive(again);
    res_.prepare_payload();
    if (unknown_length) res_.erase(http::field::content_length);
    if (head_) res_.body().clear();  // Content-Length stays: the GET body's
    stream_.expires_after(Seconds(s_.Limits.WriteTimeout));
    http::async_write(stream_, res_, [self = shared_from_this(), again](beast::error_code ec, size_t) {
      if (!ec && !again && self->unread_) return self->Linger();
      if (ec || !again) return self->Close();
      self->Idle();
    });
  }

  void StartStream(HttpResponse r) {
    phase_ = Phase::Streaming;
    source_ = std::move(r.Stream);
    out_ = "HTTP/1.1 " + std::to_string(r.Status) + " " + Reason(r.Status) + "\r\n";
    for (const auto& [k, v] : r.Headers) out_ += k + ": " + v + "\r\n";
    out_ += "Content-Type: " + r.ContentType + "\r\nConnection: close\r\n\r\n";
    std::weak_ptr<Connection> weak = shared_from_this();
    source_->Listen([weak] {
      if (auto self = weak.lock()) asio::post(self->stream_.get_executor(), [self] { self->Pump(); });
    });
    // A stream's client sends nothing more: a read that ends means it left.
    stream_.socket().async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code, size_t) {
      self->Close();
    });
    Ping();
    Pump();
  }

  void Ping() {
    ping_.expires_after(kStreamPing);
    ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->phase_ != Phase::Streaming) return;
      if (self->out_.empty() && !self->writing_) self->out_ = ": keep-alive\n\n";
      self->Pump();
      self->Ping();
    });
  }

  void Pump() {
    if (phase_ != Phase::Streaming || writing_) return;
    if (!ended_ && !source_->Take(out_)) ended_ = true;
    if (out_.empty()) {
      if (ended_) Close();
      return;
    }
    writing_ = true;
    sending_.swap(out_);
    out_.clear();
    stream_.expires_after(Seconds(s_.Limits.WriteTimeout));
    asio::async_write(stream_, asio::buffer(sending_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      self->sending_.clear();
      if (ec) return self->Close();
      self->Pump();
    });
  }

  // After an error answer the client may still be sending the request:
  // closing at once would reset the connection, and the reset would throw
  // away the answer before the client read it. So the sending side closes
  // first and what still comes is read and dropped, for a moment and up to
  // a bound, then the connection closes.
  void Linger() {
    phase_ = Phase::Lingering;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    Drain(0);
  }

  void Drain(size_t drained) {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(8192), [self = shared_from_this(), drained](beast::error_code ec, size_t n) {
      if (ec || drained + n > kLingerBytes) return self->Close();
      self->Drain(drained + n);
    });
  }

  void Close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    if (source_) {
      source_->Closed();
      source_.reset();
    }
    ping_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  HttpServer::Impl& s_;
  beast::tcp_stream stream_;
  asio::steady_timer ping_;
  const std::string peer_, counted_as_;
  const bool may_inline_;  // turns may run on this connection's own thread
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  std::string continue_;
  Phase phase_ = Phase::Idle;
  bool keep_alive_ = true;
  bool unread_ = false;  // an error cut the request short: linger before closing
  bool head_ = false;  // the request being answered is a HEAD
  size_t served_ = 0;
  std::shared_ptr<StreamSource> source_;
  std::string out_, sending_;
  bool writing_ = false, ended_ = false;
  char sink_[512];
};

void HttpServer::Impl::Forget(Connection* c, const std::string& counted_as) {
  std::lock_guard<std::mutex> lock(Mutex);
  Live.erase(c);
  if (!counted_as.empty()) {
    auto it = PerClient.find(counted_as);
    if (it != PerClient.end() && --it->second == 0) PerClient.erase(it);
  }
}

void HttpServer::Impl::Accept() {
  // Connections go to the threads in turn; the acceptor's own thread takes
  // its share too, but runs none of their turns.
  const size_t io = NextIo++ % Ios.size();
  Acceptor->async_accept(Ios[io]->get_executor(), [this, io](beast::error_code ec, tcp::socket socket) {
    if (Stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: wait a moment rather than spin.
      AcceptPause->expires_after(std::chrono::milliseconds(50));
      AcceptPause->async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code e;
    const auto remote = socket.remote_endpoint(e);
    if (e) return Accept();
    std::string peer = remote.address().is_v6() && remote.address().to_v6().is_v4_mapped()
                           ? remote.address().to_v6().to_v4().to_string()
                           : remote.address().to_string();
    std::string counted_as = Trusted(peer) ? std::string() : peer;
    std::shared_ptr<Connection> c;
    bool over_total = false;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      over_total = Live.size() >= Limits.MaxConnections;
      const bool over_client = !counted_as.empty() && PerClient[counted_as] >= Limits.MaxConnectionsPerClient;
      if (over_total || over_client) {
        if (!counted_as.empty() && PerClient[counted_as] == 0) PerClient.erase(counted_as);
        ++Refused;
      } else {
        if (!counted_as.empty()) ++PerClient[counted_as];
        socket.set_option(tcp::no_delay(true), e);
        c = std::make_shared<Connection>(*this, std::move(socket), std::move(peer), std::move(counted_as),
                                         io != 0 || Ios.size() == 1);
        Live.emplace(c.get(), c);
      }
    }
    // Started on its own thread (a post: the first read is set up there).
    if (c) asio::post(Ios[io]->get_executor(), [c] { c->Start(); });
    else Refuse(std::move(socket), over_total);
    Accept();
  });
}

void HttpServer::Impl::Refuse(tcp::socket socket, bool over_total) {
  if (Lingering >= kMaxLingering) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  std::make_shared<Refusal>(*this, std::move(socket), over_total ? OverTotalCap : OverClientCap)->Start();
}

HttpServer::HttpServer(HttpLimits limits, WorkPool& pool, Handler handler, ErrorPage error)
    : impl_(std::make_unique<Impl>(std::move(limits), pool, std::move(handler), std::move(error))) {}

HttpServer::~HttpServer() { Stop(0); }

int HttpServer::Listen(const std::string& host, int port, std::string& why) {
  beast::error_code ec;
  tcp::resolver resolver(*impl_->Ios[0]);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    why = "cannot resolve " + host + ": " + ec.message();
    return -1;
  }
  const tcp::endpoint at = results.begin()->endpoint();
  auto& a = *impl_->Acceptor;
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = ec.message();
    a.close(ec);
    return -1;
  }
  return a.local_endpoint(ec).port();
}

namespace {

std::string WholeAnswer(HttpResponse r) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(r.Status));
  for (auto& [k, v] : r.Headers) res.insert(k, v);
  res.set(http::field::retry_after, "1");
  if (!r.ContentType.empty()) res.set(http::field::content_type, r.ContentType);
  res.body() = std::move(r.Body);
  res.keep_alive(false);
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return out.str();
}

}  // namespace

void HttpServer::Start() {
  impl_->OverClientCap = WholeAnswer(
      impl_->Error(503, "Too many connections from this address are open; close one or try again shortly."));
  impl_->OverTotalCap =
      WholeAnswer(impl_->Error(503, "The server holds as many connections as it may; try again shortly."));
  for (auto& io : impl_->Ios) impl_->Guards.push_back(asio::make_work_guard(*io));
  asio::post(*impl_->Ios[0], [this] { impl_->Accept(); });
  for (auto& io : impl_->Ios)
    impl_->Threads.emplace_back([&context = *io] {
      // A handler that throws must not end the server: the connection it
      // served is dropped with it, and the thread serves on.
      for (;;) {
        try {
          context.run();
          return;
        } catch (const std::exception& e) {
          std::cerr << "velmor serve: a connection failed and was closed: " << e.what() << "\n";
        }
      }
    });
}

void HttpServer::Stop(double grace) {
  Impl& s = *impl_;
  if (s.Threads.empty()) return;
  if (!s.Stopping.exchange(true)) {
    asio::post(*s.Ios[0], [&s] {
      beast::error_code ignored;
      s.Acceptor->close(ignored);
      s.AcceptPause->cancel();
    });
    std::vector<std::shared_ptr<Connection>> all;
    {
      std::lock_guard<std::mutex> lock(s.Mutex);
      for (auto& [raw, weak] : s.Live)
        if (auto c = weak.lock()) all.push_back(std::move(c));
    }
    for (auto& c : all) c->Shutdown();
    all.clear();
    const auto deadline = std::chrono::steady_clock::now() + Seconds(grace);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(s.Mutex);
        if (s.Live.empty()) break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  s.Guards.clear();
  for (auto& io : s.Ios) io->stop();
  for (auto& t : s.Threads)
    if (t.joinable()) t.join();
  s.Threads.clear();
}

HttpStats HttpServer::Stats() const {
  HttpStats st;
  {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    st.Connections = impl_->Live.size();
  }
  st.Refused = impl_->Refused;
  st.TimedOut = impl_->TimedOut;
  return st;
}

}  // namespace velmor::serve

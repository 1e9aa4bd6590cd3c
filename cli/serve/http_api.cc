// Routes of `velmor serve` (the table below; /v1/openapi.json describes
// the same routes for clients, and a test holds the two together).
//
// Every error is a JSON object {"error": CODE, "message": TEXT} with a 4xx
// or 5xx status.
#include "http_api.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>
#include <velmor/velmor_brain.h>

#include "web_assets.h"

namespace velmor::serve {
namespace {

using json = nlohmann::json;

// Texts from brains are 8-bit and need not be UTF-8: bytes that are not
// are shown as U+FFFD rather than failing the response.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Errors pass through here as well as results, so neither is cached: no-store keeps a browser or
// proxy from answering a later request with an old session state.
HttpResponse Json(int status, const json& body) {
  HttpResponse res;
  res.Status = status;
  res.ContentType = "application/json";
  res.Body = Dump(body);
  res.Headers.emplace_back("Cache-Control", "no-store");
  return res;
}

// Callers that owe the client another header, such as Retry-After or Allow, add it to the response
// this returns.
HttpResponse ErrorJson(int status, const char* code, const std::string& message) {
  return Json(status, json{{"error", code}, {"message", message}});
}

// Turns a refusal of the session store into its answer. Routes call it once they know the outcome
// is not Ok. retry_after is in seconds and counts only for RateLimited, Busy and Conflict; the
// other cases ignore it.
HttpResponse FromOutcome(Outcome outcome, double retry_after) {
  switch (outcome) {
    case Outcome::Ok:
      break;
    case Outcome::UnknownSession:
      return ErrorJson(404, "unknown_session", "There is no session with this id (it may have been deleted).");
    case Outcome::Full:
      return ErrorJson(503, "server_full", "The server holds as many sessions as it may; try again later.");
    case Outcome::RateLimited: {
      HttpResponse res = ErrorJson(429, "rate_limited", "Too many requests; slow down.");
      // Retry-After takes whole seconds, so the wait is rounded up, and it is at least 1: 0.2
      // gives 1, 2.0 gives 2 (2.999 cut), 2.3 gives 3 (3.299 cut). A wait of 0, when the caller
      // has none to give, also becomes 1.
      const int seconds = retry_after < 1 ? 1 : static_cast<int>(retry_after + 0.999);
      res.Headers.emplace_back("Retry-After", std::to_string(seconds));
      return res;
    }
    case Outcome::Broken:
      return ErrorJson(500, "session_unreadable",
                       "This session's saved record cannot be read back or was made for another brain.");
    case Outcome::StoreUnavailable: {
      HttpResponse res = ErrorJson(503, "store_unavailable",
                                   "The session could not be stored or read now; nothing was changed. Try again.");
      res.Headers.emplace_back("Retry-After", "1");
      return res;
    }
    case Outcome::TooManyStreams:
      return ErrorJson(503, "too_many_streams", "Too many event streams are open; try again later.");
    case Outcome::Failed:
      return ErrorJson(500, "internal", "The brain could not be created (see the server's log).");
    case Outcome::Busy:
    // Both are 409 with a wait, since sending the message again is the remedy for either; the code
    // in the body tells the two apart.
    case Outcome::Conflict: {
      HttpResponse res =
          outcome == Outcome::Busy
              ? ErrorJson(409, "session_busy",
                          "Another turn of this session is still running elsewhere; send the message again shortly.")
              : ErrorJson(409, "session_conflict",
                          "This session was changed by another server meanwhile, so this message was not taken; "
                          "send it again.");
      const int seconds = retry_after < 1 ? 1 : static_cast<int>(retry_after + 0.999);
      res.Headers.emplace_back("Retry-After", std::to_string(seconds));
      return res;
    }
  }
  // Reached by Ok, which has no error to show, and by a value without a case. The switch has no
  // default label, so a compiler that checks enum switches can point at an Outcome added without
  // an answer.
  return ErrorJson(500, "internal", "The server failed on this request.");
}

// Starts from json::array() because a default json is null: a turn without replies must read as []
// to the client.
json Strings(const std::vector<std::string>& texts) {
  json a = json::array();
  for (const auto& t : texts) a.push_back(t);
  return a;
}

// The "text" of a message body, or the error to send.
bool ReadText(const HttpRequest& req, std::string& text, HttpResponse& error) {
  // The last argument turns exceptions off: a malformed body comes back as a discarded value,
  // which the next check answers with 400.
  json body = json::parse(req.Body, nullptr, false);
  if (body.is_discarded()) {
    error = ErrorJson(400, "malformed_json", "The body is not valid JSON.");
    return false;
  }
  // Must come before find: on an array or a number find returns end(), and the client would be
  // told that "text" is missing.
  if (!body.is_object()) {
    error = ErrorJson(400, "bad_body", "The body must be a JSON object such as {\"text\": \"hello\"}.");
    return false;
  }
  auto it = body.find("text");
  if (it == body.end()) {
    error = ErrorJson(400, "missing_text", "The body has no \"text\".");
    return false;
  }
  // get<std::string> throws on any other type, and Handle would make a 500 of that; {"text": 5} is
  // the client's mistake and gets a 400.
  if (!it->is_string()) {
    error = ErrorJson(400, "text_not_string", "\"text\" must be a string.");
    return false;
  }
  text = it->get<std::string>();
  // The library takes NUL-terminated texts: a NUL would cut the input.
  if (text.find('\0') != std::string::npos) {
    error = ErrorJson(400, "text_has_nul", "\"text\" must not contain a NUL character.");
    return false;
  }
  return true;
}

// no-cache lets a browser keep its copy but makes it ask again before using it, so a new server's
// page and scripts are picked up. The size is passed along because the data is not read as a
// NUL-terminated string.
HttpResponse Asset(const char* data, size_t size, const char* type) {
  HttpResponse res;
  res.ContentType = std::string(type) + "; charset=utf-8";
  res.Body.assign(data, size);
  res.Headers.emplace_back("Cache-Control", "no-cache");
  res.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.Headers.emplace_back("Referrer-Policy", "no-referrer");
  // Scripts and styles load only from this server, and inline ones are blocked: code added to the
  // page belongs in /app.js or /app.css. connect-src 'self' leaves the page its API calls and
  // event stream; images may also be data: URIs.
  res.Headers.emplace_back("Content-Security-Policy",
                           "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src "
                           "'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  return res;
}

HttpResponse Asset(const WebAsset& a) {
  return Asset(reinterpret_cast<const char*>(a.Data), a.Size, a.ContentType);
}

// Works one character at a time, so the & of an entity it has just written is not escaped again.
// Both quotes are covered, which makes the result fit for a quoted attribute as well as for text.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Without a title of its own the page takes the last part of the brain's path: "brains/guide"
// gives "guide", and a path without a slash is used whole.
std::string PageWithTitle(const ServeOptions& o) {
  std::string title = o.Title;
  if (title.empty()) {
    const size_t slash = o.Brain.rfind('/');
    title = slash == std::string::npos ? o.Brain : o.Brain.substr(slash + 1);
  }
  std::string page(reinterpret_cast<const char*>(kIndexHtml.Data), kIndexHtml.Size);
  const std::string mark = "{{title}}", escaped = HtmlEscape(title);
  // The search goes on behind the inserted title. A title that itself holds {{title}} would
  // otherwise be found again and the loop would never end.
  for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + escaped.size()))
    page.replace(at, mark.size(), escaped);
  return page;
}

// An event stream of a session, in the text/event-stream format.
class EventStream : public StreamSource {
 public:
  // sub must not be null, since every method uses it unchecked; Events creates a stream only after
  // Subscribe has returned one.
  explicit EventStream(std::shared_ptr<Subscription> sub) : sub_(std::move(sub)) {}
  // The HTTP front calls Closed and then drops the stream, so Close runs twice on the same
  // subscription and must bear that. Here it covers a stream dropped without Closed.
  ~EventStream() override { sub_->Close(); }
  // Appends to out and never clears it: at the first call the front's buffer already holds the
  // response head. A false result makes the front close the connection once out is written.
  bool Take(std::string& out) override {
    // Sent once, even when no event waits, so the client sees bytes at once. retry asks it to wait
    // 2000 ms before it reconnects after a break.
    if (first_) {
      first_ = false;
      out += "retry: 2000\n: connected\n\n";
    }
    std::vector<SessionEvent> events;
    // The result is held back until the events are written out, so those that arrive together with
    // the final false are still sent.
    const bool go_on = sub_->Take(events);
    // The id is what a reconnecting client returns as Last-Event-ID, which Events reads. The text
    // travels as JSON because a raw line break in it would end the data line; Dump writes it as
    // \n. An event with a nonzero Dropped carries that count in place of a text.
    for (const SessionEvent& e : events) {
      if (e.Dropped)
        out += "id: " + std::to_string(e.Id) + "\nevent: dropped\ndata: " + Dump(json{{"dropped", e.Dropped}}) +
               "\n\n";
      else
        out += "id: " + std::to_string(e.Id) + "\nevent: volition\ndata: " + Dump(json{{"text", e.Text}}) + "\n\n";
    }
    return go_on;
  }
  void Listen(std::function<void()> notify) override { sub_->Listen(std::move(notify)); }
  void Closed() override { sub_->Close(); }

 private:
  std::shared_ptr<Subscription> sub_;
  bool first_ = true;
};

// ---- The routes -----------------------------------------------------------------------------

using RouteFn = HttpResponse (*)(HttpApi& api, HttpRequest& req, const std::string& id);

// Path is a literal or holds one {id}, the form Matches understands. Run is a plain function
// without state of its own: what it needs comes through api, and id is empty for a literal path.
struct Route {
  const char* Method;
  const char* Path;
  RouteFn Run;
};

// Answers 200 whatever the counters say; Ready is the route that turns a store out of reach into a
// 503. The inner braces become JSON objects only while each element is a pair that starts with a
// string: any other element would turn the whole list into an array.
HttpResponse Health(HttpApi& api, HttpRequest&, const std::string&) {
  const SessionStats st = api.Store.Stats();
  return Json(200, json{{"status", "ok"},
                        {"version", velmor_version()},
                        {"sessions",
                         {{"live", st.Live},
                          {"known", st.Known},
                          {"unsaved", st.Unsaved},
                          {"unreadable", st.Broken},
                          {"created", st.Created},
                          {"evicted", st.Evicted},
                          {"revived", st.Revived},
                          {"expired", st.Expired},
                          {"write_failures", st.WriteFailures}}},
                        {"store",
                         {{"records", st.Store.Sessions},
                          {"bytes", st.Store.Bytes},
                          {"commits", st.Store.Commits},
                          {"records_committed", st.Store.Records},
                          {"failures", st.Store.Failures}}},
                        {"event_streams", st.Streams},
                        {"persistent", !api.Options.SessionsDir.empty() || !api.Options.Store.empty()}});
}

// Readiness, for a load balancer's checks: 503 while the store cannot be
// reached or the server drains before it stops.
HttpResponse Ready(HttpApi& api, HttpRequest&, const std::string&) {
  std::string why;
  if (api.Store.Ready(why)) return Json(200, json{{"status", "ready"}});
  HttpResponse res = ErrorJson(503, "not_ready", "Not ready: " + why + ".");
  res.Headers.emplace_back("Retry-After", "1");
  return res;
}

HttpResponse MetricsText(HttpApi& api, HttpRequest&, const std::string&) {
  HttpResponse res;
  res.ContentType = "text/plain; version=0.0.4; charset=utf-8";
  res.Body = api.Store.MetricsPage();
  res.Headers.emplace_back("Cache-Control", "no-store");
  return res;
}

HttpResponse CreateSession(HttpApi& api, HttpRequest& req, const std::string&) {
  Reply r = api.Store.Create(req.Client);
  if (r.Result != Outcome::Ok) return FromOutcome(r.Result, r.RetryAfter);
  HttpResponse res = Json(201, json{{"id", r.Id}, {"replies", Strings(r.Texts)}});
  // The path is the one DescribeSession answers. AddCors exposes this header, so a page of another
  // allowed origin can read it too.
  res.Headers.emplace_back("Location", "/v1/sessions/" + r.Id);
  return res;
}

HttpResponse DescribeSession(HttpApi& api, HttpRequest&, const std::string& id) {
  SessionInfo info;
  double retry_after = 0;
  const Outcome o = api.Store.Describe(id, info, retry_after);
  if (o != Outcome::Ok) return FromOutcome(o, retry_after);
  return Json(200, json{{"id", id}, {"mode", info.Mode}, {"state", info.State}, {"procedure", info.Procedure},
                        {"step", info.Step}});
}

HttpResponse DeleteSession(HttpApi& api, HttpRequest&, const std::string& id) {
  const Outcome o = api.Store.Delete(id);
  // Delete reports no wait, so an outcome that needs one gets the minimum of one second.
  if (o != Outcome::Ok) return FromOutcome(o, 0);
  HttpResponse res;
  res.Status = 204;
  return res;
}

HttpResponse PostMessage(HttpApi& api, HttpRequest& req, const std::string& id) {
  std::string text;
  HttpResponse error;
  // The body is checked before the store is asked, so a bad body is a 400 even when the session
  // does not exist, and it starts no turn.
  if (!ReadText(req, text, error)) return error;
  Reply r = api.Store.Message(id, text);
  if (r.Result != Outcome::Ok) return FromOutcome(r.Result, r.RetryAfter);
  json body{{"replies", Strings(r.Texts)}};
  // The brain did not finish: what it said is there, the rest never came.
  if (r.CutShort) body["cut_short"] = true;
  return Json(200, body);
}

HttpResponse Events(HttpApi& api, HttpRequest& req, const std::string& id) {
  uint64_t last_id = 0;
  const std::string last = req.Header("Last-Event-ID");
  // The id counts only when the number fills the whole header: "17" resumes from 17, while "17x"
  // is treated as no id. last_id may hold 17 even then, so has_last is what decides.
  const bool has_last = !last.empty() && std::from_chars(last.data(), last.data() + last.size(), last_id).ptr ==
                                             last.data() + last.size();
  Outcome outcome = Outcome::Ok;
  double retry_after = 0;
  auto sub = api.Store.Subscribe(id, req.Client, last_id, has_last, outcome, retry_after);
  // A null subscription means a refusal, with outcome and retry_after filled in by Subscribe.
  if (!sub) return FromOutcome(outcome, retry_after);
  HttpResponse res;
  res.ContentType = "text/event-stream";
  res.Headers.emplace_back("Cache-Control", "no-store");
  // Asks a reverse proxy that knows this header to pass events on as they come instead of
  // collecting them.
  res.Headers.emplace_back("X-Accel-Buffering", "no");
  // For a HEAD request the front closes this stream without reading from it, which ends the
  // subscription just made.
  res.Stream = std::make_shared<EventStream>(std::move(sub));
  return res;
}

HttpResponse OpenApi(HttpApi&, HttpRequest&, const std::string&) {
  HttpResponse res = Asset(kOpenApiJson);
  res.ContentType = "application/json";
  return res;
}

HttpResponse Page(HttpApi& api, HttpRequest&, const std::string&) {
  return Asset(api.Page.data(), api.Page.size(), kIndexHtml.ContentType);
}
HttpResponse AppJs(HttpApi&, HttpRequest&, const std::string&) { return Asset(kAppJs); }
HttpResponse AppCss(HttpApi&, HttpRequest&, const std::string&) { return Asset(kAppCss); }

// A path has one row for each method. Handle, Allow and Routes() read the rows as they stand, so a
// new row needs no other change here, but the OpenAPI description must gain it too.
const Route kRoutes[] = {
    {"GET", "/", Page},
    {"GET", "/app.js", AppJs},
    {"GET", "/app.css", AppCss},
    {"GET", "/v1/openapi.json", OpenApi},
    {"GET", "/v1/health", Health},
    {"GET", "/v1/ready", Ready},
    {"GET", "/metrics", MetricsText},
    {"POST", "/v1/sessions", CreateSession},
    {"GET", "/v1/sessions/{id}", DescribeSession},
    {"DELETE", "/v1/sessions/{id}", DeleteSession},
    {"POST", "/v1/sessions/{id}/messages", PostMessage},
    {"GET", "/v1/sessions/{id}/events", Events},
};

// Whether a request of method is answered by route r: HEAD wherever GET
// is (the HTTP front sends the head of the GET answer without its body).
bool Answers(const Route& r, const std::string& method) {
  // One side is made a string_view because == on two char pointers would compare addresses, not
  // text.
  return method == r.Method || (method == "HEAD" && std::string_view(r.Method) == "GET");
}

// Whether path fits the route's path; id receives the {id} segment.
bool Matches(std::string_view pattern, std::string_view path, std::string& id) {
  const size_t at = pattern.find("{id}");
  if (at == std::string_view::npos) return pattern == path;
  const std::string_view before = pattern.substr(0, at), after = pattern.substr(at + 4);
  // The id needs at least one character, so "/v1/sessions/" matches no {id} route. The length test
  // comes first: it keeps the two fixed parts from overlapping and the subtraction below from
  // wrapping around.
  if (path.size() <= before.size() + after.size() || path.substr(0, before.size()) != before ||
      path.substr(path.size() - after.size()) != after)
    return false;
  const std::string_view segment = path.substr(before.size(), path.size() - before.size() - after.size());
  // Without this, "/v1/sessions/ab/events" would also fit "/v1/sessions/{id}" with the id
  // "ab/events". The id is taken as it was sent, without percent-decoding.
  if (segment.find('/') != std::string_view::npos) return false;
  id.assign(segment);
  return true;
}

}  // namespace

std::vector<RouteInfo> Routes() {
  std::vector<RouteInfo> out;
  for (const Route& r : kRoutes) out.push_back({r.Method, r.Path});
  return out;
}

// Store and Options are references, so both arguments must outlive this object. The page is built
// once here; a later change of the title does not reach it.
HttpApi::HttpApi(Sessions& sessions, const ServeOptions& options)
    : Store(sessions), Options(options), Page(PageWithTitle(options)) {}

// The origin must equal an allowed one exactly, scheme and port included, and is echoed alone
// because the header takes a single origin.
void HttpApi::AddCors(const HttpRequest& req, HttpResponse& res) const {
  const std::string origin = req.Header("Origin");
  if (origin.empty()) return;
  for (const std::string& allowed : Options.AllowOrigins) {
    if (allowed != origin) continue;
    res.Headers.emplace_back("Access-Control-Allow-Origin", origin);
    res.Headers.emplace_back("Access-Control-Expose-Headers", "Location, Retry-After");
    break;
  }
  // Added for a refused origin too: the answer depends on Origin either way, and a shared cache
  // must not hand one origin's copy to another.
  res.Headers.emplace_back("Vary", "Origin");
}

HttpResponse HttpApi::Error(int status, const std::string& why) const {
  switch (status) {
    case 408: return ErrorJson(408, "request_timeout", why);
    // why is not used here: the front passes an empty text, and the limit comes from the options.
    case 413:
      return ErrorJson(413, "body_too_large",
                       "The body is too large: at most " + std::to_string(Options.MaxBody) + " bytes.");
    case 431: return ErrorJson(431, "headers_too_large", why);
    case 503: return ErrorJson(503, "busy", why);
    default: return ErrorJson(status, "bad_request", why);
  }
}

// Walks the whole table even after a hit, because allow has to name every method of the path. An
// empty allow afterwards means that no row has this path, which separates the 404 from the 405.
HttpResponse HttpApi::Handle(HttpRequest& req) {
  HttpResponse res;
  std::string id, allow;
  const Route* found = nullptr;
  for (const Route& r : kRoutes) {
    // Kept apart from id, so that a later row with the same path but another method cannot
    // overwrite what the chosen route receives.
    std::string segment;
    if (!Matches(r.Path, req.Path, segment)) continue;
    // For "/v1/sessions/ab" this builds "GET, HEAD, DELETE".
    allow += (allow.empty() ? "" : ", ") + std::string(r.Method);
    if (std::string_view(r.Method) == "GET") allow += ", HEAD";
    if (Answers(r, req.Method) && !found) {
      found = &r;
      id = segment;
    }
  }
  if (found) {
    // Stops a route's exception here, so the client still gets a JSON answer and the thread that
    // runs the request never sees it.
    try {
      res = found->Run(*this, req, id);
    } catch (const std::exception&) {
      res = ErrorJson(500, "internal", "The server failed on this request.");
    }
  } else if (allow.empty()) {
    res = ErrorJson(404, "not_found", "No such resource.");
  } else if (req.Method == "OPTIONS") {
    // A CORS preflight for an origin we allow gets what it asks for; any
    // other OPTIONS the methods of the path.
    res.Status = 204;
    res.Headers.emplace_back("Allow", allow + ", OPTIONS");
    const std::string origin = req.Header("Origin");
    bool allowed = false;
    for (const std::string& o : Options.AllowOrigins) allowed = allowed || o == origin;
    // The requested-method header is what marks a preflight; an OPTIONS without it gets just Allow
    // and goes on to AddCors.
    if (allowed && req.HasHeader("Access-Control-Request-Method")) {
      res.Headers.emplace_back("Access-Control-Allow-Origin", origin);
      res.Headers.emplace_back("Access-Control-Allow-Methods", allow);
      res.Headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Last-Event-ID");
      res.Headers.emplace_back("Access-Control-Max-Age", "600");
      res.Headers.emplace_back("Vary", "Origin");
      // Returns before AddCors, which would append a second Access-Control-Allow-Origin; browsers
      // reject a response that carries two.
      return res;
    }
  } else {
    res = ErrorJson(405, "method_not_allowed", req.Method + " is not allowed here; allowed: " + allow + ".");
    res.Headers.emplace_back("Allow", allow + ", OPTIONS");
  }
  // Errors get the headers as well, or a page of an allowed origin could not read why its request
  // failed.
  AddCors(req, res);
  return res;
}

}  // namespace velmor::serve

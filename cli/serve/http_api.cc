// Routes of `velmor serve`.
//
//   GET    /                              the web chat page (and /app.js, /app.css)
//   GET    /v1/health                     {"status": "ok", ...}: the process lives
//   GET    /v1/ready                      {"status": "ready"}, or 503 while the store is away or it drains
//   GET    /metrics                       the Prometheus text format
//   POST   /v1/sessions                   201 {"id": ..., "replies": [...]}
//   GET    /v1/sessions/{id}              {"id", "mode", "state", "procedure", "step"}
//   POST   /v1/sessions/{id}/messages     {"text": ...} -> {"replies": [...]}
//   GET    /v1/sessions/{id}/events       server-sent events: "volition" with {"text": ...}
//   DELETE /v1/sessions/{id}              204
//
// Every error is a JSON object {"error": CODE, "message": TEXT} with a 4xx
// or 5xx status.
#include "http_api.h"

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <velmor/velmor_brain.h>

#include "web_assets.h"

namespace velmor::serve {
namespace {

using json = nlohmann::json;

// Texts from brains are 8-bit and need not be UTF-8: bytes that are not
// are shown as U+FFFD rather than failing the response.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(Dump(body), "application/json");
}

void SendError(httplib::Response& res, int status, const char* code, const std::string& message) {
  SendJson(res, status, json{{"error", code}, {"message", message}});
}

// Retry-After in whole seconds, at least one.
void SetRetryAfter(httplib::Response& res, double retry_after) {
  const int seconds = retry_after < 1 ? 1 : static_cast<int>(retry_after + 0.999);
  res.set_header("Retry-After", std::to_string(seconds));
}

// The JSON error for a store outcome other than Ok.
void SendOutcome(httplib::Response& res, Outcome outcome, double retry_after) {
  switch (outcome) {
    case Outcome::Ok:
      break;
    case Outcome::UnknownSession:
      SendError(res, 404, "unknown_session", "There is no session with this id (it may have been deleted).");
      break;
    case Outcome::Full:
      SendError(res, 503, "server_full", "The server holds as many sessions as it may; try again later.");
      break;
    case Outcome::RateLimited:
      SetRetryAfter(res, retry_after);
      SendError(res, 429, "rate_limited", "Too many requests for this session; slow down.");
      break;
    case Outcome::Broken:
      SendError(res, 500, "session_unreadable", "This session's saved file could not be read back.");
      break;
    case Outcome::Failed:
      SendError(res, 500, "internal", "The brain could not be created (see the server's log).");
      break;
    case Outcome::Busy:
      SetRetryAfter(res, retry_after);
      SendError(res, 409, "session_busy",
                "Another turn of this session is still running elsewhere; send the message again shortly.");
      break;
    case Outcome::Conflict:
      SetRetryAfter(res, retry_after);
      SendError(res, 409, "session_conflict",
                "This session was changed by another server meanwhile, so this message was not taken; send it "
                "again.");
      break;
    case Outcome::StoreUnavailable:
      SetRetryAfter(res, retry_after);
      SendError(res, 503, "store_unavailable",
                "The session store cannot be reached just now; nothing was changed. Try again shortly.");
      break;
  }
}

json Strings(const std::vector<std::string>& texts) {
  json a = json::array();
  for (const auto& t : texts) a.push_back(t);
  return a;
}

// The "text" of a message body, or an error already sent.
bool ReadText(const httplib::Request& req, httplib::Response& res, std::string& text) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    SendError(res, 400, "malformed_json", "The body is not valid JSON.");
    return false;
  }
  if (!body.is_object()) {
    SendError(res, 400, "bad_body", "The body must be a JSON object such as {\"text\": \"hello\"}.");
    return false;
  }
  auto it = body.find("text");
  if (it == body.end()) {
    SendError(res, 400, "missing_text", "The body has no \"text\".");
    return false;
  }
  if (!it->is_string()) {
    SendError(res, 400, "text_not_string", "\"text\" must be a string.");
    return false;
  }
  text = it->get<std::string>();
  // The library takes NUL-terminated texts: a NUL would cut the input.
  if (text.find('\0') != std::string::npos) {
    SendError(res, 400, "text_has_nul", "\"text\" must not contain a NUL character.");
    return false;
  }
  return true;
}

void SendAsset(httplib::Response& res, const WebAsset& asset) {
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  res.set_content(reinterpret_cast<const char*>(asset.Data), asset.Size,
                  std::string(asset.ContentType) + "; charset=utf-8");
}

std::string SseData(const std::string& text) { return Dump(json{{"text", text}}); }

}  // namespace

void InstallRoutes(httplib::Server& server, Sessions& store, std::atomic<size_t>& open_streams,
                   size_t max_streams) {
  server.set_payload_max_length(store.Options().MaxBody);

  // Errors that the library itself answers (no route, a body over the
  // limit, a request it cannot read) get the same JSON form.
  server.set_error_handler(httplib::Server::HandlerWithResponse([&store](const httplib::Request&,
                                                                          httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;  // ours already
    switch (res.status) {
      case 404:
        SendError(res, 404, "not_found", "No such resource.");
        break;
      case 413:
        // The library also limits a body sent as a form to 8 KiB of its own.
        SendError(res, 413, "body_too_large",
                  "The body is too large: at most " + std::to_string(store.Options().MaxBody) +
                      " bytes (8192 for one sent as application/x-www-form-urlencoded; send JSON as "
                      "application/json).");
        break;
      default:
        SendError(res, res.status, "bad_request",
                  "The request could not be read (HTTP " + std::to_string(res.status) +
                      "): a malformed request, or a POST without Content-Length (an empty body is fine).");
        break;
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendError(res, 500, "internal", "The server failed on this request.");
  });

  server.Get("/", [](const httplib::Request&, httplib::Response& res) { SendAsset(res, kIndexHtml); });
  server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) { SendAsset(res, kAppJs); });
  server.Get("/app.css", [](const httplib::Request&, httplib::Response& res) { SendAsset(res, kAppCss); });

  server.Get("/v1/health", [&store, &open_streams](const httplib::Request&, httplib::Response& res) {
    const StoreStats st = store.Stats();
    SendJson(res, 200,
             json{{"status", "ok"},
                  {"version", velmor_version()},
                  {"sessions",
                   {{"live", st.Live},
                    {"known", st.Known},
                    {"unsaved", st.Unsaved},
                    {"evicted", st.Evicted},
                    {"revived", st.Revived},
                    {"saved", st.Saved},
                    {"save_failures", st.SaveFailures}}},
                  {"event_streams", open_streams.load()},
                  {"persistent", !store.Options().SessionsDir.empty() || !store.Options().Store.empty()},
                  {"store", store.Options().Store.empty()
                                ? (store.Options().SessionsDir.empty() ? "memory" : "files")
                                : "shared"}});
  });

  // Readiness, for a load balancer's health checks: 503 while the store
  // cannot be reached or the server drains before it stops.
  server.Get("/v1/ready", [&store](const httplib::Request&, httplib::Response& res) {
    std::string why;
    if (store.Ready(why)) return SendJson(res, 200, json{{"status", "ready"}});
    res.set_header("Retry-After", "1");
    SendError(res, 503, "not_ready", "Not ready: " + why + ".");
  });

  server.Get("/metrics", [&store, &open_streams](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(store.MetricsPage(open_streams.load()), "text/plain; version=0.0.4; charset=utf-8");
  });

  server.Post("/v1/sessions", [&store](const httplib::Request&, httplib::Response& res) {
    Reply r = store.Create();
    if (r.Result != Outcome::Ok) return SendOutcome(res, r.Result, r.RetryAfter);
    res.set_header("Location", "/v1/sessions/" + r.Id);
    SendJson(res, 201, json{{"id", r.Id}, {"replies", Strings(r.Texts)}});
  });

  server.Get(R"(/v1/sessions/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    SessionInfo info;
    double retry_after = 0;
    const Outcome o = store.Describe(id, info, retry_after);
    if (o != Outcome::Ok) return SendOutcome(res, o, retry_after);
    SendJson(res, 200,
             json{{"id", id}, {"mode", info.Mode}, {"state", info.State}, {"procedure", info.Procedure},
                  {"step", info.Step}});
  });

  server.Delete(R"(/v1/sessions/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const Outcome o = store.Delete(req.matches[1]);
    if (o != Outcome::Ok) return SendOutcome(res, o, 0);
    res.status = 204;
  });

  server.Post(R"(/v1/sessions/([^/]+)/messages)", [&store](const httplib::Request& req, httplib::Response& res) {
    std::string text;
    if (!ReadText(req, res, text)) return;
    Reply r = store.Message(req.matches[1], text);
    if (r.Result != Outcome::Ok) return SendOutcome(res, r.Result, r.RetryAfter);
    SendJson(res, 200, json{{"replies", Strings(r.Texts)}});
  });

  server.Get(R"(/v1/sessions/([^/]+)/events)", [&store, &open_streams, max_streams](const httplib::Request& req,
                                                                                   httplib::Response& res) {
    // Each open stream holds a request thread for as long as it lasts.
    if (open_streams.fetch_add(1) >= max_streams) {
      --open_streams;
      return SendError(res, 503, "too_many_streams", "Too many event streams are open; try again later.");
    }
    uint64_t last_id = 0;
    const std::string last = req.get_header_value("Last-Event-ID");
    const bool has_last = !last.empty() &&
                          std::from_chars(last.data(), last.data() + last.size(), last_id).ptr == last.data() + last.size();
    uint64_t cursor = 0;
    Outcome outcome = Outcome::Ok;
    double retry_after = 0;
    std::shared_ptr<Session> session = store.Subscribe(req.matches[1], last_id, has_last, cursor, outcome, retry_after);
    if (!session) {
      --open_streams;
      return SendOutcome(res, outcome, retry_after);
    }
    // The library would compress a text/* stream for a browser that
    // accepts it, and its compressors hold data back until they have a
    // block: events would not arrive when they are said. The request is
    // ours to change (the library passes it on as const only).
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    bool first = true;
    res.set_chunked_content_provider(
        "text/event-stream",
        [&store, session, cursor, first](size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            const std::string hello = "retry: 2000\n: connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::vector<std::pair<uint64_t, std::string>> events;
          const bool go_on = store.Wait(*session, cursor, events, std::chrono::seconds(10));
          std::string out;
          for (const auto& [id, text] : events)
            out += "id: " + std::to_string(id) + "\nevent: volition\ndata: " + SseData(text) + "\n\n";
          if (out.empty()) out = ": keep-alive\n\n";
          if (!sink.write(out.data(), out.size())) return false;
          if (!go_on) sink.done();
          return true;
        },
        [&store, &open_streams, session](bool) {
          store.Unsubscribe(*session);
          --open_streams;
        });
  });
}

}  // namespace velmor::serve

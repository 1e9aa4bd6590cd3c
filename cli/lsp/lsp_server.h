// The language server's answers: the documents an editor has open, their
// diagnostics from the linter (published once the document has been quiet
// for a moment), and the requests on them. It sees messages, not bytes:
// lsp_command.cc reads and writes them.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::lsp {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

struct ServerOptions {
  std::vector<std::string> Facts;  // "NAME=VALUE", as the brain will run with them
  std::chrono::milliseconds Debounce{200};
};

class Server {
 public:
  explicit Server(ServerOptions options) : options_(std::move(options)) {}

  // Handles one message received at now; what to send is appended to out.
  void Handle(const Json& message, Clock::time_point now, std::vector<Json>& out);
  // The answer to a message whose content was no JSON.
  static Json ParseError();
  // When diagnostics wait to be published, the moment they are due.
  std::optional<Clock::time_point> NextDue() const;
  // Publishes the diagnostics that are due at now.
  void PublishDue(Clock::time_point now, std::vector<Json>& out);

  bool Exited() const { return exited_; }
  // 0 after shutdown then exit, 1 after exit alone.
  int ExitCode() const { return shutdown_ ? 0 : 1; }

 private:
  struct Document {
    std::string Uri;   // as the editor names it
    std::string Path;  // the file it is ("" for a document of no file)
    std::string Text;
    int Version = 0;
    std::optional<Clock::time_point> Due;  // diagnostics to publish then
    std::set<std::string> Published;       // URIs given diagnostics for it last time
  };

  Json Request(const std::string& method, const Json& params);
  void Notification(const std::string& method, const Json& params, Clock::time_point now, std::vector<Json>& out);
  void Publish(Document& doc, std::vector<Json>& out);

  Json Definition(const Json& params, bool references);
  Json Hover(const Json& params);
  Json Completion(const Json& params);
  Json DocumentSymbols(const Json& params);

  Document* Find(const Json& params);
  // The URI of a file that findings and symbols name: the document's own
  // as the editor gave it, else the file's.
  static std::string UriOf(const Document& doc, const std::string& file);
  // Where a request's position stands: its document, the line and the byte.
  struct Cursor {
    Document* Doc;
    std::vector<std::string_view> Lines;
    int Line;
    std::string_view Text;  // the line
    size_t At;              // the byte in it
  };
  std::optional<Cursor> CursorOf(const Json& params);

  ServerOptions options_;
  std::map<std::string, Document> documents_;  // by URI
  bool initialized_ = false, shutdown_ = false, exited_ = false;
};

}  // namespace velmor::lsp

// The language server's methods, on the library's checks for tools: the
// linter's findings (velmor_lint) become diagnostics, the names a script
// defines and uses (velmor_symbols) serve definitions, references,
// completion and the outline, and the reference's tables serve hover and
// completion of keywords, types and tokens.
#include "lsp_server.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../coverage_file.h"
#include "lsp_reference.h"
#include "lsp_text.h"
#include "velmor/velmor_brain.h"

namespace velmor::lsp {
namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602,
              kNotInitialized = -32002;

// Filled by position in SymbolsOf, so the order of the fields matters. The strings are copies that
// outlast the callback.
struct Symbol {
  velmor_symbol_kind Kind;
  std::string Name, Scope, File;
  int Line;
  bool Definition;
};

// The callback is a plain function pointer, so the lambda can capture nothing and the vector
// travels through user. The text is passed beside the path, so what is analysed is the editor's
// unsaved state. Symbols can carry the name of another file, which callers have to check.
std::vector<Symbol> SymbolsOf(const std::string& path, const std::string& text) {
  std::vector<Symbol> symbols;
  velmor_symbols(
      path.c_str(), text.data(), text.size(),
      [](void* user, const velmor_symbol* s) {
        static_cast<std::vector<Symbol>*>(user)->push_back(
            Symbol{s->kind, s->name, s->scope, s->file, s->line, s->definition != 0});
      },
      &symbols);
  return symbols;
}

// Filled by position in FindingsOf, like Symbol.
struct Finding {
  std::string File, Code, Message, Hint;
  int Line;
  bool Error;
};

std::vector<Finding> FindingsOf(const std::string& path, const std::string& text,
                                const std::vector<std::string>& facts) {
  // The pointers borrow from facts, which outlives the call, and the null entry ends the list.
  std::vector<const char*> list;
  for (const std::string& f : facts) list.push_back(f.c_str());
  list.push_back(nullptr);
  std::vector<Finding> findings;
  velmor_lint(
      path.c_str(), text.data(), text.size(), list.data(),
      [](void* user, const velmor_finding* f) {
        static_cast<std::vector<Finding>*>(user)->push_back(
            Finding{f->file, f->code, f->message, f->hint, f->line, f->severity == VELMOR_SEVERITY_ERROR});
      },
      &findings, nullptr, nullptr);
  return findings;
}

const char* KindName(velmor_symbol_kind kind) {
  // Indexed by the enum's value, so the order must be that of velmor_symbol_kind. kItemKinds in
  // Completion follows the same order, and a new kind needs an entry in both.
  static const char* const kNames[] = {"mode", "state", "procedure", "step", "collection", "fact", "object", "pattern"};
  return kNames[static_cast<int>(kind)];
}

// Lines here count from 0 as the protocol does, while symbols, findings and the coverage file
// count from 1. Callers subtract the one.
Json Position(int line, int character) { return {{"line", line}, {"character", character}}; }
Json Range(int line, int from, int to) { return {{"start", Position(line, from)}, {"end", Position(line, to)}}; }

Json ErrorReply(const Json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The letter case authors write a keyword in ("For-Mode").
std::string Pretty(std::string keyword) {
  // Letters are only ever lowered: the first one and those after a hyphen are left as they come,
  // so the keyword must arrive in capitals.
  bool start = true;
  for (char& c : keyword) {
    if (c >= 'A' && c <= 'Z' && !start) c = static_cast<char>(c + 32);
    start = c == '-';
  }
  return keyword;
}

// Lines of files that are not open, read once for a request.
class FileLines {
 public:
  // Keeps a reference, so the map must outlive this object.
  explicit FileLines(const std::map<std::string, std::string>& open) : open_(open) {}
  std::string_view Line(const std::string& file, int line) {
    auto it = texts_.find(file);
    if (it == texts_.end()) {
      std::string text;
      // The text of an open document wins over the file on disk, so that columns fit what the
      // editor shows. A file that cannot be read counts as empty.
      if (const auto o = open_.find(file); o != open_.end()) {
        text = o->second;
      } else {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
      }
      it = texts_.emplace(file, std::move(text)).first;
      // The views point into the string held by texts_. Entries of a std::map do not move when
      // others are added, so the views stay valid.
      lines_[file] = SplitLines(it->second);
    }
    const std::vector<std::string_view>& lines = lines_[file];
    // Lines count from 1. A number outside the file, such as 0 for a finding about the whole file,
    // gives an empty line instead of an error.
    return line >= 1 && static_cast<size_t>(line) <= lines.size() ? lines[static_cast<size_t>(line) - 1]
                                                                     : std::string_view();
  }

 private:
  const std::map<std::string, std::string>& open_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::vector<std::string_view>> lines_;
};

// Where name stands in a line (without regard to case), from the first
// occurrence at or after from; npos when it does not.
size_t FindName(std::string_view line, std::string_view name, size_t from = 0) {
  // Matches anywhere, inside longer words too. An empty name would match at once, so callers keep
  // empty names out.
  for (size_t at = from; at + name.size() <= line.size(); ++at)
    if (SameNoCase(line.substr(at, name.size()), name)) return at;
  return std::string_view::npos;
}

// The range of name on a line (the whole line when it is not there).
Json NameRange(std::string_view line, int index, std::string_view name) {
  const size_t at = name.empty() ? std::string_view::npos : FindName(line, name);
  if (at == std::string_view::npos) return Range(index, 0, Utf16Column(line, line.size()));
  return Range(index, Utf16Column(line, at), Utf16Column(line, at + name.size()));
}

// The first word of a line (letters and hyphens), upper-cased, and where it ends.
std::string FirstWord(std::string_view line, size_t& begin, size_t& end) {
  // Without a word, begin and end both stand at the first character after the indentation and the
  // result is empty.
  begin = 0;
  while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  end = begin;
  while (end < line.size() && (std::isalpha(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
  std::string word(line.substr(begin, end - begin));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

// Where the type field of a Fragment, Response or Task line stands: [from, to).
bool TypeField(std::string_view line, size_t& from, size_t& to) {
  // The range still holds the blanks around the type; Hover trims them. In "Response {a{b}}, Say,
  // hi" the braces are matched by depth, so the field runs from behind the first comma after the
  // outer "}" to the next comma: " Say".
  size_t begin, end;
  const std::string word = FirstWord(line, begin, end);
  size_t at = end;
  if (word == "FRAGMENT") {
    from = at;
  } else if (word == "RESPONSE" || word == "TASK") {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size() || line[at] != '{') return false;
    int depth = 0;
    for (; at < line.size(); ++at) {
      if (line[at] == '{') ++depth;
      else if (line[at] == '}' && --depth == 0) break;
    }
    // If the braces never close, at is the line's length, the search finds nothing and the line
    // has no type field yet.
    at = line.find(',', at);
    if (at == std::string_view::npos) return false;
    from = at + 1;
  } else {
    return false;
  }
  to = line.find(',', from);
  if (to == std::string_view::npos) to = line.size();
  return true;
}

// The expansion token around byte at: where its "^" stands, and its marker ("^Fact{").
bool TokenAround(std::string_view line, size_t at, size_t& caret, std::string& marker) {
  // The cursor counts as on the token from its "^" up to its "{". In "Hi ^Fact{Name}" that is
  // bytes 3 to 8, so a cursor inside Name is not on it and the name can be looked up as a symbol.
  for (size_t i = line.find('^'); i != std::string_view::npos; i = line.find('^', i + 1)) {
    size_t end = i + 1;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    if (end < line.size() && line[end] == '{' && at >= i && at <= end) {
      caret = i;
      marker = std::string(line.substr(i, end - i + 1));
      return true;
    }
  }
  return false;
}

// The symbol whose name the cursor stands on, in the symbols of line.
const Symbol* SymbolAt(const std::vector<Symbol>& symbols, const std::string& file, int line, std::string_view text,
                       size_t at) {
  // Symbols carry a line but no column, so each occurrence of the name in the line is tried. A
  // cursor right behind the last letter still counts. The result points into symbols and lives as
  // long as that vector is unchanged.
  for (const Symbol& s : symbols) {
    if (s.File != file || s.Line != line || s.Kind == VELMOR_SYMBOL_PATTERN || s.Name.empty()) continue;
    for (size_t from = FindName(text, s.Name); from != std::string_view::npos; from = FindName(text, s.Name, from + 1))
      if (at >= from && at <= from + s.Name.size()) return &s;
  }
  return nullptr;
}

bool SameSymbol(const Symbol& a, const Symbol& b) {
  if (a.Kind != b.Kind || !SameNoCase(a.Name, b.Name)) return false;
  // Steps of the same name in two procedures are different symbols. Where one side has no scope
  // the procedure is unknown, and the name alone decides.
  return a.Kind != VELMOR_SYMBOL_STEP || a.Scope.empty() || b.Scope.empty() || SameNoCase(a.Scope, b.Scope);
}

// How often each pattern fired in the last `velmor test --coverage` run in
// the current directory, by absolute file and line; empty when there is none.
std::map<std::pair<std::string, int>, int> LastCoverage() {
  // Read afresh on every call, so a new test run shows without restarting the server. A first line
  // other than kCoverageHeader makes the whole file count as absent.
  std::map<std::pair<std::string, int>, int> hits;
  std::ifstream in(cli::kCoverageFile, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != cli::kCoverageHeader) return hits;
  while (std::getline(in, line)) {
    // A search starting at npos finds nothing, so a line lacking either tab leaves b at npos and
    // is skipped.
    const size_t a = line.find('\t'), b = line.find('\t', a == std::string::npos ? a : a + 1);
    if (b == std::string::npos) continue;
    const long number = std::strtol(line.c_str() + a + 1, nullptr, 10);
    const long count = std::strtol(line.c_str() + b + 1, nullptr, 10);
    hits[{line.substr(0, a), static_cast<int>(number)}] = static_cast<int>(count);
  }
  return hits;
}

// The path as the coverage file names it.
std::string Absolute(const std::string& path) {
  // Must stay the same as the path building in Coverage::WriteHits, since the result is compared
  // with the paths written there. If it fails, both sides use the path as given.
  std::error_code ec;
  const std::string p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec).string();
  return ec ? path : p;
}

std::string FiredText(int hits) {
  return (hits == 0   ? std::string("never fired")
          : hits == 1 ? std::string("fired once")
                      : "fired " + std::to_string(hits) + " times") +
         " in the last `velmor test --coverage` run";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The id is null because none could be read from content that did not parse.
Json Server::ParseError() { return ErrorReply(nullptr, kParseError, "the message's content is no JSON"); }

// Replies and notifications are appended to out in the order they arise; the caller sends them.
void Server::Handle(const Json& message, Clock::time_point now, std::vector<Json>& out) {
  if (!message.is_object() || (message.contains("method") && !message["method"].is_string())) {
    out.push_back(ErrorReply(message.is_object() && message.contains("id") ? message["id"] : Json(nullptr),
                             kInvalidRequest, "a message must be a JSON object with a method"));
    return;
  }
  if (!message.contains("method")) return;  // a reply: this server asks nothing
  const std::string method = message["method"];
  const Json params = message.contains("params") ? message["params"] : Json::object();
  // JSON-RPC tells the two apart by the id: a message with one must be answered, one without must
  // not be.
  const bool request = message.contains("id");
  // The handlers read params with at() and typed conversions and do no checks of their own. A
  // missing or mistyped field throws, and the catch below turns that into an error reply or a log
  // message.
  try {
    if (!request) {
      Notification(method, params, now, out);
      return;
    }
    const Json id = message["id"];
    if (method == "initialize") {
      initialized_ = true;
      out.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"result", Request(method, params)}});
    } else if (!initialized_) {
      out.push_back(ErrorReply(id, kNotInitialized, "the server has not been initialized"));
    } else if (shutdown_) {
      out.push_back(ErrorReply(id, kInvalidRequest, "the server is shutting down"));
    } else {
      const Json result = Request(method, params);
      // A discarded value stands for an unknown method. Null cannot, because it is a proper result
      // of shutdown and of a hover with nothing to show.
      if (result.is_discarded()) out.push_back(ErrorReply(id, kMethodNotFound, "no method " + method));
      else out.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
    }
  } catch (const nlohmann::json::exception& e) {
    const std::string what = std::string("invalid params: ") + e.what();
    if (request) out.push_back(ErrorReply(message["id"], kInvalidParams, what));
    // A notification has no reply: the editor's log says it.
    else out.push_back({{"jsonrpc", "2.0"},
                        {"method", "window/logMessage"},
                        {"params", {{"type", 1}, {"message", "velmor lsp: " + method + ": " + what}}}});
  }
}

Json Server::Request(const std::string& method, const Json& params) {
  if (method == "initialize") {
    // The 1 under "change" asks the editor for whole texts, which the didChange handling depends
    // on. The trigger characters are those after which Completion may have something new: a token,
    // a field's names, or a type.
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", 1}, {"save", true}}},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"hoverProvider", true},
              {"documentSymbolProvider", true},
              {"completionProvider", {{"triggerCharacters", {"^", "{", ","}}}}}},
            {"serverInfo", {{"name", "velmor"}, {"version", velmor_version()}}}};
  }
  if (method == "shutdown") {
    // Only sets the flag, by which Handle refuses later requests. The server ends with the exit
    // notification.
    shutdown_ = true;
    return nullptr;
  }
  if (method == "textDocument/definition") return Definition(params, false);
  if (method == "textDocument/references") return Definition(params, true);
  if (method == "textDocument/hover") return Hover(params);
  if (method == "textDocument/completion") return Completion(params);
  if (method == "textDocument/documentSymbol") return DocumentSymbols(params);
  return Json(Json::value_t::discarded);
}

void Server::Notification(const std::string& method, const Json& params, Clock::time_point now,
                          std::vector<Json>& out) {
  // Stands before the check for initialization, so an editor can end a server it never
  // initialized.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_) return;
  if (method == "textDocument/didOpen") {
    const Json& item = params.at("textDocument");
    const std::string uri = item.at("uri");
    std::string text = item.at("text");
    const int version = item.value("version", 0);
    // Every field read first: a document with one wrong is not opened.
    Document& doc = documents_[uri];
    doc.Uri = uri;
    doc.Path = PathOfUri(uri);
    doc.Text = std::move(text);
    doc.Version = version;
    // An opened document is checked at once; the debounce applies to changes. Opening a URI again
    // reuses its entry, whose Published list lets old diagnostics be cleared.
    Publish(doc, out);
  } else if (method == "textDocument/didChange") {
    Document* doc = Find(params);
    if (!doc) return;
    // Whole texts only (the sync the server asks for): the last one wins.
    for (const Json& change : params.at("contentChanges"))
      if (!change.contains("range")) doc->Text = change.at("text");
    doc->Version = params.at("textDocument").value("version", doc->Version);
    // Every change moves the due time on: with a debounce of 200 ms, changes at 0 and 100 ms lead
    // to one check at 300 ms.
    doc->Due = now + options_.Debounce;
  } else if (method == "textDocument/didSave") {
    // An included file may have changed with it.
    if (Document* doc = Find(params)) doc->Due = now;
  } else if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return;
    // Published can name included files besides the document itself. An empty list for each
    // removes diagnostics the editor would otherwise keep showing.
    for (const std::string& u : it->second.Published)
      out.push_back({{"jsonrpc", "2.0"},
                     {"method", "textDocument/publishDiagnostics"},
                     {"params", {{"uri", u}, {"diagnostics", Json::array()}}}});
    documents_.erase(it);
  }
}

// For the document itself the editor's own spelling of the URI is returned, as one rebuilt from
// the path might be written differently.
std::string Server::UriOf(const Document& doc, const std::string& file) {
  return file == doc.Path ? doc.Uri : UriOfPath(file);
}

// Null for a document that is not open. A message without a textDocument or uri throws, which
// Handle answers.
Server::Document* Server::Find(const Json& params) {
  const auto it = documents_.find(params.at("textDocument").at("uri").get<std::string>());
  return it == documents_.end() ? nullptr : &it->second;
}

// Text and the lines are views into the document's text, so the Cursor is good only until that
// text changes. A line past the end gives no cursor, which the callers answer with an empty
// result.
std::optional<Server::Cursor> Server::CursorOf(const Json& params) {
  Document* doc = Find(params);
  if (!doc) return std::nullopt;
  const int line = params.at("position").at("line");
  std::vector<std::string_view> lines = SplitLines(doc->Text);
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return std::nullopt;
  const std::string_view text = lines[static_cast<size_t>(line)];
  const size_t at = ByteOffset(text, params.at("position").at("character"));
  return Cursor{doc, std::move(lines), line, text, at};
}

// The earliest due time of the open documents; LspCommand waits for input no longer than this
// before it calls PublishDue.
std::optional<Clock::time_point> Server::NextDue() const {
  std::optional<Clock::time_point> due;
  for (const auto& [uri, doc] : documents_)
    if (doc.Due && (!due || *doc.Due < *due)) due = doc.Due;
  return due;
}

void Server::PublishDue(Clock::time_point now, std::vector<Json>& out) {
  for (auto& [uri, doc] : documents_)
    if (doc.Due && *doc.Due <= now) Publish(doc, out);
}

void Server::Publish(Document& doc, std::vector<Json>& out) {
  // Clears the due time before anything else. Left in place, it would make NextDue report the
  // document as overdue again and again.
  doc.Due.reset();
  std::map<std::string, std::string> open;
  for (const auto& [uri, d] : documents_) open[d.Path] = d.Text;
  FileLines lines(open);
  const std::string own = doc.Uri;
  // The document's own entry exists from the start, so an empty list goes out when nothing is
  // found and replaces the earlier diagnostics.
  std::map<std::string, Json> by_uri{{own, Json::array()}};
  for (const Finding& f : FindingsOf(doc.Path, doc.Text, options_.Facts)) {
    const int index = std::max(f.Line, 1) - 1;
    const std::string_view text = lines.Line(f.File, f.Line);
    size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    // Findings have no columns, so the line is marked from its first non-blank to its end: columns
    // 2 to 5 for "  foo". Severity 1 is the protocol's error, 2 its warning.
    Json d = {{"range", Range(index, Utf16Column(text, first), Utf16Column(text, text.size()))},
              {"severity", f.Error ? 1 : 2},
              {"code", f.Code},
              {"source", "velmor"},
              {"message", f.Hint.empty() ? f.Message : f.Message + "\n" + f.Hint}};
    by_uri[UriOf(doc, f.File)].push_back(std::move(d));
  }
  std::set<std::string> published;
  for (const std::string& u : doc.Published)
    if (!by_uri.count(u)) by_uri[u] = Json::array();  // what was said before and holds no more
  for (auto& [uri, diagnostics] : by_uri) {
    Json params = {{"uri", uri}, {"diagnostics", diagnostics}};
    // The version belongs to this document's text, so it is not attached to diagnostics of
    // included files.
    if (uri == own) params["version"] = doc.Version;
    out.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
    // Remembers just the URIs that now show something. The next run sends an empty list to those
    // of them that have no findings left.
    if (!diagnostics.empty()) published.insert(uri);
  }
  doc.Published = published;
}

// Serves both requests: without references it lists the definitions of the symbol under the
// cursor, with them its uses too. Finding no symbol gives null for the first and an empty list for
// the second.
Json Server::Definition(const Json& params, bool references) {
  Json result = Json::array();
  const std::optional<Cursor> c = CursorOf(params);
  if (!c) return references ? result : Json(nullptr);
  Document* doc = c->Doc;
  const std::vector<Symbol> symbols = SymbolsOf(doc->Path, doc->Text);
  const Symbol* at = SymbolAt(symbols, doc->Path, c->Line + 1, c->Text, c->At);
  if (!at) return references ? result : Json(nullptr);
  const bool declarations =
      !references || params.value("context", Json::object()).value("includeDeclaration", true);
  // Holds this document alone, so ranges in included files are worked out from their text on disk.
  std::map<std::string, std::string> open{{doc->Path, doc->Text}};
  FileLines files(open);
  std::set<std::pair<std::string, int>> seen;
  for (const Symbol& s : symbols) {
    if (!SameSymbol(s, *at) || (!references && !s.Definition) || (s.Definition && !declarations)) continue;
    // Symbols have no column, so a line is listed once even if the name is used on it several
    // times, and NameRange marks its first occurrence.
    if (!seen.insert({s.File, s.Line}).second) continue;
    result.push_back({{"uri", UriOf(*doc, s.File)}, {"range", NameRange(files.Line(s.File, s.Line), s.Line - 1, s.Name)}});
  }
  return result;
}

Json Server::Hover(const Json& params) {
  const std::optional<Cursor> c = CursorOf(params);
  if (!c) return nullptr;
  Document* doc = c->Doc;
  const int line = c->Line;
  const std::string_view text = c->Text;
  const size_t at = c->At;
  auto hover = [&](const std::string& markdown, size_t from, size_t to) -> Json {
    return {{"contents", {{"kind", "markdown"}, {"value", markdown}}},
            {"range", Range(line, Utf16Column(text, from), Utf16Column(text, to))}};
  };
  size_t caret;
  std::string marker;
  // The readings are tried from the narrowest to the widest: token, keyword, type field, then a
  // name of the brain. A token missing from the table does not end the search; the later readings
  // still get their turn.
  if (TokenAround(text, at, caret, marker))
    if (const ReferenceRow* row = FindReferenceRow("tokens", marker))
      return hover(row->Markdown, caret, caret + marker.size());
  size_t begin, end;
  const std::string word = FirstWord(text, begin, end);
  if (at >= begin && at <= end && !word.empty())
    if (const ReferenceRow* row = FindReferenceRow("keywords", word)) {
      std::string markdown = row->Markdown;
      if (word == "FOR-MODE" || word == "FOR-STEP") {
        const auto hits = LastCoverage();
        // Coverage lines count from 1, hence the + 1. A recorded 0 says "never fired", while a
        // pattern without a record gets no sentence.
        if (const auto it = hits.find({Absolute(doc->Path), line + 1}); it != hits.end())
          markdown = "This pattern " + FiredText(it->second) + ".\n\n---\n\n" + markdown;
      }
      return hover(markdown, begin, end);
    }
  size_t from, to;
  if (TypeField(text, from, to) && at >= from && at <= to) {
    while (from < to && text[from] == ' ') ++from;
    while (to > from && text[to - 1] == ' ') --to;
    const std::string type(text.substr(from, to - from));
    // The blanks were trimmed first because the table's names have none, and so that the
    // highlighted range covers the type alone.
    if (const ReferenceRow* row = FindReferenceRow(word == "FRAGMENT" ? "fragment_types" : "response_types", type))
      return hover(row->Markdown, from, to);
  }
  // A name: what it is and where it is defined.
  const std::vector<Symbol> symbols = SymbolsOf(doc->Path, doc->Text);
  if (const Symbol* s = SymbolAt(symbols, doc->Path, line + 1, text, at)) {
    std::string where;
    // A name may be defined more than once, in several files. All places are joined, as in "one:3,
    // two:7", with the folders left out.
    for (const Symbol& d : symbols)
      if (d.Definition && SameSymbol(d, *s))
        where += (where.empty() ? "" : ", ") + BaseName(d.File) + ":" + std::to_string(d.Line);
    // Cannot fail: SymbolAt returned this symbol because its name was found in this line.
    const size_t name_at = FindName(text, s->Name);
    return hover(std::string(KindName(s->Kind)) + " `" + s->Name + "`" +
                     (s->Scope.empty() ? "" : " of `" + s->Scope + "`") +
                     (where.empty() ? ": defined nowhere" : ": defined at " + where),
                 name_at, name_at + s->Name.size());
  }
  return nullptr;
}

Json Server::Completion(const Json& params) {
  Json items = Json::array();
  const std::optional<Cursor> c = CursorOf(params);
  if (!c) return items;
  Document* doc = c->Doc;
  const int line = c->Line;
  const std::string_view text = c->Text;
  const size_t at = c->At;
  const std::string_view before = text.substr(0, at);
  // kind is the protocol's number for the item's icon: 14 keyword, 25 type parameter, 3 function.
  auto rows = [&](const char* table, int kind, bool pretty) {
    for (const ReferenceRow& row : ReferenceRows())
      if (row.Table == table)
        items.push_back({{"label", pretty ? Pretty(row.Name) : row.Name},
                         {"kind", kind},
                         {"documentation", {{"kind", "markdown"}, {"value", row.Markdown}}}});
  };
  // A token being written: the markers, replacing from its "^".
  const size_t caret = before.rfind('^');
  if (caret != std::string_view::npos &&
      std::all_of(before.begin() + static_cast<long>(caret) + 1, before.end(),
                  [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    // The edit spans the "^" and the letters typed so far, because the label brings its own "^".
    // In "Hi ^Fa" with the cursor at the end, columns 3 to 6 are replaced by "^Fact{".
    for (const ReferenceRow& row : ReferenceRows())
      if (row.Table == "tokens")
        items.push_back({{"label", row.Name},
                         {"kind", 3},
                         {"documentation", {{"kind", "markdown"}, {"value", row.Markdown}}},
                         {"textEdit",
                          {{"range", {{"start", Position(line, Utf16Column(text, caret))},
                                      {"end", Position(line, Utf16Column(text, at))}}},
                           {"newText", row.Name}}}});
    return items;
  }
  size_t begin, end;
  const std::string word = FirstWord(text, begin, end);
  // True in the indentation, inside the first word and right behind it. On a blank stretch
  // find_first_not_of gives npos, which is larger than any begin, so an empty line offers the
  // keywords too.
  if (at <= end && before.find_first_not_of(" \t") >= begin) {
    rows("keywords", 14, true);
    return items;
  }
  size_t from, to;
  if (TypeField(text, from, to) && at >= from && at <= to) {
    rows(word == "FRAGMENT" ? "fragment_types" : "response_types", 25, false);
    return items;
  }
  // Inside a field: the brain's own names (only facts or collections in a
  // token that reads them).
  int depth = 0;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < before.size(); ++i) {
    // The ++depth in the condition does the counting and is always non-zero, as depth never falls
    // below 0: a stray "}" is ignored by the other branch.
    if (before[i] == '{' && ++depth) open = i;
    else if (before[i] == '}' && depth > 0) --depth;
  }
  // Outside braces the text is free, so no names are offered.
  if (depth == 0) return items;
  std::optional<velmor_symbol_kind> only;
  size_t token_caret;
  std::string marker;
  // Passing the brace's position makes TokenAround match the token that ends in this very brace. A
  // plain "{" belongs to no token, leaves only unset and so allows every kind but patterns.
  if (open != std::string_view::npos && TokenAround(text, open, token_caret, marker)) {
    if (SameNoCase(marker, "^Fact{")) only = VELMOR_SYMBOL_FACT;
    else if (marker.size() > 7 && SameNoCase(marker.substr(0, 7), "^Member")) only = VELMOR_SYMBOL_COLLECTION;
  }
  static const int kItemKinds[] = {9, 20, 3, 3, 6, 6, 18, 6};  // Module, EnumMember, Function, ..., Reference
  std::set<std::pair<int, std::string>> seen;
  for (const Symbol& s : SymbolsOf(doc->Path, doc->Text)) {
    if (s.Kind == VELMOR_SYMBOL_PATTERN || (only && s.Kind != *only)) continue;
    // A name used in many places is offered once for each kind. One that is both a state and a
    // fact appears twice, told apart by its detail.
    if (!seen.insert({static_cast<int>(s.Kind), s.Name}).second) continue;
    items.push_back({{"label", s.Name}, {"kind", kItemKinds[static_cast<int>(s.Kind)]}, {"detail", KindName(s.Kind)}});
  }
  return items;
}

Json Server::DocumentSymbols(const Json& params) {
  Json result = Json::array();
  Document* doc = Find(params);
  if (!doc) return result;
  const std::vector<std::string_view> lines = SplitLines(doc->Text);
  auto line_of = [&](int line) {
    return line >= 1 && static_cast<size_t>(line) <= lines.size() ? lines[static_cast<size_t>(line) - 1]
                                                                     : std::string_view();
  };
  auto make = [&](const std::string& name, int kind, int line, const std::string& detail) -> Json {
    const std::string_view text = line_of(line);
    // Symbols have no columns or end, so an entry starts out covering its whole line; adopt then
    // stretches containers down to their children.
    const Json range = Range(line - 1, 0, Utf16Column(text, text.size()));
    return {{"name", name}, {"kind", kind}, {"detail", detail}, {"range", range}, {"selectionRange", range},
            {"children", Json::array()}};
  };
  // A container's range runs to its last child's.
  auto adopt = [](Json& parent, Json child) {
    if (child["range"]["end"]["line"] > parent["range"]["end"]["line"]) parent["range"]["end"] = child["range"]["end"];
    parent["children"].push_back(std::move(child));
  };
  std::vector<std::pair<std::string, Json>> modes, procedures;  // by name
  std::map<std::string, std::pair<std::string, Json>> steps;   // by "procedure/step": the procedure, the step
  std::vector<std::string> step_order;
  auto container = [&](std::vector<std::pair<std::string, Json>>& list, const std::string& name) -> Json* {
    for (auto& [n, j] : list)
      if (SameNoCase(n, name)) return &j;
    return nullptr;
  };
  const std::vector<Symbol> symbols = SymbolsOf(doc->Path, doc->Text);
  // Containers are collected in a first pass, so a pattern finds its mode or step wherever in the
  // file that is defined.
  for (const Symbol& s : symbols) {
    if (s.File != doc->Path || !s.Definition) continue;
    if (s.Kind == VELMOR_SYMBOL_MODE && !container(modes, s.Name)) modes.emplace_back(s.Name, make(s.Name, 3, s.Line, "mode"));
    if (s.Kind == VELMOR_SYMBOL_PROCEDURE && !container(procedures, s.Name))
      procedures.emplace_back(s.Name, make(s.Name, 5, s.Line, "procedure"));
    if (s.Kind == VELMOR_SYMBOL_STEP) {
      const std::string key = s.Scope + "/" + s.Name;
      // A step defined twice keeps its first place in the order but shows the later line, since
      // the entry is overwritten.
      if (!steps.count(key)) step_order.push_back(key);
      steps[key] = {s.Scope, make(s.Name, 12, s.Line, "step")};
    }
  }
  const auto hits = LastCoverage();
  const std::string absolute = Absolute(doc->Path);
  for (const Symbol& s : symbols) {
    if (s.File != doc->Path || s.Kind != VELMOR_SYMBOL_PATTERN) continue;
    const std::string where = BaseName(s.File) + ":" + std::to_string(s.Line);
    const auto fired = hits.find({absolute, s.Line});
    Json pattern = make(s.Name.empty() ? "pattern " + where : s.Name + " (" + where + ")", 6, s.Line,
                        fired == hits.end() ? "pattern" : "pattern, " + FiredText(fired->second));
    // For a step pattern the scope has the same "procedure/step" form as the keys of steps. A
    // scope not found there is taken as the name of a mode.
    if (const auto step = steps.find(s.Scope); step != steps.end()) {
      adopt(step->second.second, std::move(pattern));
      continue;
    }
    Json* mode = container(modes, s.Scope);
    if (!mode) {  // the first mode, "Default", has no line of its own
      modes.insert(modes.begin(), {s.Scope, make(s.Scope, 3, s.Line, "mode")});
      // Inserting can move the vector's elements, so the pointer is taken again from the front.
      mode = &modes.front().second;
    }
    adopt(*mode, std::move(pattern));
  }
  // Must come after the patterns have been placed: the step is copied into its procedure here,
  // with its children and its stretched range. A pattern adopted later would be lost.
  for (const std::string& key : step_order)
    if (Json* proc = container(procedures, steps[key].first)) adopt(*proc, steps[key].second);
  // Modes come first, then procedures, whatever their order in the file.
  for (auto& [name, j] : modes) result.push_back(j);
  for (auto& [name, j] : procedures) result.push_back(j);
  return result;
}

}  // namespace velmor::lsp

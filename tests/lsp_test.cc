// `velmor lsp` over a pipe, as an editor talks to it: every method of the
// protocol it serves, the debounce of diagnostics, and input it cannot
// take, which it must say on standard error and then go on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace velmor::test {
namespace {

using Json = nlohmann::json;

// The server in a process of its own, in dir, with pipes to both ends.
class LspProcess {
 public:
  // The stderr file is opened by the child before its chdir, and args are built after the fork, so
  // nothing the child allocates reaches the test process. Anything in extra follows the word lsp
  // on the command line.
  LspProcess(const TempDir& dir, const std::vector<std::string>& extra = {}) : err_(dir.File(".lsp-stderr")) {
    // in carries the test's bytes to the server's standard input, out carries the server's
    // standard output back. Index 0 is the reading end of each pipe, index 1 the writing end.
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      // The child must drop its copy of the writing end. While it held one, its own standard input
      // could never reach end of file, and Exit, which closes just the test's copy, would wait
      // forever.
      close(in[1]);
      close(out[0]);
      // _exit leaves at once, so the forked copy of the test program runs no exit handlers and
      // flushes no buffers it shares with the parent. The folder matters to the coverage test,
      // whose counts are left in dir.
      if (chdir(dir.path.c_str()) != 0) _exit(127);
      std::vector<std::string> args{kCli, "lsp"};
      args.insert(args.end(), extra.begin(), extra.end());
      // execv wants an array of char pointers closed by a null. The pointers lead into the strings
      // of args, so args must not grow or change once this loop has begun.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kCli.c_str(), argv.data());
      _exit(127);
    }
    // The test gives up the server's ends. If it kept out[1], the read in Receive would see no end
    // of file after the server had gone, and would wait out its whole time instead.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // With the signal ignored, writing to a server that has already ended makes write fail and
    // SendBytes report it, where the default would kill the test program. The setting holds for
    // the whole process and is passed on to servers started later.
    signal(SIGPIPE, SIG_IGN);
  }
  // A test that stops early never reaches Exit, so the server is killed and reaped here. SIGKILL
  // cannot be caught, which keeps waitpid from hanging. After Exit both steps are skipped, through
  // to_ being -1 and waited_ being true.
  ~LspProcess() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(from_);
  }

  // Takes raw bytes so that a test can send broken framing. A short write counts as a failure.
  // ASSERT_EQ returns from this function alone, so the calling test carries on after it.
  void SendBytes(const std::string& bytes) { ASSERT_EQ(write(to_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // The length counts the bytes of the body, not its characters, and leaves out the header and the
  // blank line that ends it.
  void Send(const Json& m) {
    const std::string body = m.dump();
    SendBytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void Request(int id, const std::string& method, const Json& params = Json::object()) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  // Without an id the server owes no reply, so a test can see the effect just through later
  // messages or requests.
  void Notify(const std::string& method, const Json& params = Json::object()) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // The next message, or nothing when none comes within the time.
  std::optional<Json> Receive(int ms = 10000) {
    // The deadline is fixed once, so a message that arrives in several pieces shares one allowance
    // of time and does not start it afresh with each piece.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      // The buffer is searched before polling, because one read may have brought several messages
      // and poll knows nothing of bytes already taken from the pipe.
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // Content-Length has to be the first header. In "Content-Length: 52" the colon is at 14
        // and the blank line begins at 18; stoul skips the space and stops at the carriage return.
        // The message is then complete at 18 + 4 + 52 = 74 bytes.
        const size_t length = std::stoul(buffer_.substr(buffer_.find(':') + 1, end));
        if (buffer_.size() >= end + 4 + length) {
          Json m = Json::parse(buffer_.substr(end + 4, length));
          // Just this message is removed. The start of the next one, if already read, stays for
          // the next call.
          buffer_.erase(0, end + 4 + length);
          return m;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{from_, POLLIN, 0};
      // Time run out, a poll that times out and a poll that fails all end the same way. Bytes of
      // an unfinished message stay in buffer_, so a later call can still complete it.
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      // Zero means the server closed its output, a negative value an error. Callers see the same
      // empty result as for a timeout.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The reply to request id, skipping notifications.
  Json Reply(int id) {
    // Messages that do not match are thrown away, so a test that wants a notification must call
    // Receive before it asks for a reply. The wait of ten seconds starts again with each message
    // received.
    while (std::optional<Json> m = Receive()) {
      if (m->contains("id") && (*m)["id"] == id) return *m;
    }
    // ASSERT macros need a void function, hence ADD_FAILURE. Looking up a key in the returned null
    // Json, when it is not const, gives null, so such callers fail their own comparison and do not
    // crash.
    ADD_FAILURE() << "no reply to request " << id << "; stderr: " << ReadFileBytes(err_);
    return Json();
  }
  // The id 1000 stays clear of the small ids the tests use. The reply is awaited before
  // "initialized" goes out, the order the protocol asks for.
  Json Initialize() {
    Request(1000, "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}});
    const Json r = Reply(1000);
    Notify("initialized");
    return r;
  }
  // Closing the input gives the server an end of file even if no exit was sent. The wait has no
  // time limit. A server ended by a signal gives -1, which no exit status can equal. Setting to_
  // and waited_ keeps the destructor from closing or killing a second time.
  int Exit() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stderr() const { return ReadFileBytes(err_); }

 private:
  std::string err_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool waited_ = false;
  // Bytes read but not yet handed out. Since Receive removes whole messages, it starts at the
  // beginning of a header.
  std::string buffer_;
};

std::string Uri(const std::string& path) { return "file://" + path; }

Json Open(const std::string& uri, const std::string& text, int version = 1) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "velmor"}, {"version", version}, {"text", text}}}};
}

// Lines and characters count from 0. The protocol counts characters in UTF-16 units by default,
// which for the ASCII texts here are the same as byte columns.
Json At(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The codes and lines of a publishDiagnostics, "code@line" each.
std::vector<std::string> Codes(const Json& publish) {
  std::vector<std::string> codes;
  // The lines stay as the protocol gives them, from 0: "reader@1" stands for the second line of
  // the text.
  for (const Json& d : publish["params"]["diagnostics"])
    codes.push_back(d["code"].get<std::string>() + "@" + std::to_string(d["range"]["start"]["line"].get<int>()));
  return codes;
}

// Follows a server through its states: requests are refused with -32002 before initialize and with
// -32600 after shutdown, and the exit status tells whether a shutdown came first.
TEST(Lsp, LifecycleCapabilitiesAndUnknownMethods) {
  TempDir dir;
  LspProcess lsp(dir);
  lsp.Request(1, "textDocument/hover", At("file:///x.vlf", 0, 0));
  EXPECT_EQ(lsp.Reply(1)["error"]["code"], -32002);  // not initialized yet
  const Json init = lsp.Initialize();
  const Json& caps = init["result"]["capabilities"];
  for (const char* c : {"definitionProvider", "referencesProvider", "hoverProvider", "documentSymbolProvider"})
    EXPECT_EQ(caps[c], true) << c;
  // 1 is full synchronisation: a change carries the whole new text. That is why the didChange
  // messages in these tests hold a text and no range.
  EXPECT_EQ(caps["textDocumentSync"]["change"], 1);
  EXPECT_TRUE(caps["completionProvider"].is_object());
  // Formatting is a method of the protocol that this server does not offer, so it answers "method
  // not found".
  lsp.Request(2, "textDocument/formatting", {});
  EXPECT_EQ(lsp.Reply(2)["error"]["code"], -32601);
  lsp.Notify("$/someNotification");  // ignored
  // The method is known but textDocument is a number, which gives "invalid params".
  lsp.Request(3, "textDocument/hover", {{"textDocument", 5}});
  EXPECT_EQ(lsp.Reply(3)["error"]["code"], -32602);
  // A notification has no id to answer, so the complaint comes as a window/logMessage. It is read
  // with Receive, since Reply would skip it, and it must be the very next message.
  lsp.Notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///x.vlf"}, {"text", 7}}}});
  const Json log = *lsp.Receive();
  EXPECT_EQ(log["method"], "window/logMessage");
  EXPECT_NE(log["params"]["message"].get<std::string>().find("textDocument/didOpen: invalid params"), std::string::npos);
  lsp.Request(4, "shutdown");
  EXPECT_TRUE(lsp.Reply(4)["result"].is_null());
  lsp.Request(5, "textDocument/hover", At("file:///x.vlf", 0, 0));
  EXPECT_EQ(lsp.Reply(5)["error"]["code"], -32600);
  lsp.Notify("exit");
  EXPECT_EQ(lsp.Exit(), 0);
  // exit without shutdown: 1.
  LspProcess abrupt(dir);
  abrupt.Initialize();
  abrupt.Notify("exit");
  EXPECT_EQ(abrupt.Exit(), 1);
}

TEST(Lsp, DiagnosticsOnOpenAndOnceAfterABurstOfChanges) {
  TempDir dir;
  const std::string uri = Uri(dir.File("brain.vlf"));
  LspProcess lsp(dir, {"--debounce", "1000"});
  lsp.Initialize();
  const std::string bad = "Velmor 9.0 Velmor-Language File\nResponse {early},Just Text,{},{}\nFor-Mode 0,0\n"
                          "  Response {go},Start Proc,{Ordr},{}\nProcedure {Order}\nStep {s},{?}\nFor-Step\n"
                          "  Response {},Halt Proc,{},{}\n";
  lsp.Notify("textDocument/didOpen", Open(uri, bad));
  const Json first = *lsp.Receive();
  EXPECT_EQ(first["method"], "textDocument/publishDiagnostics");
  EXPECT_EQ(first["params"]["uri"], uri);
  EXPECT_EQ(first["params"]["version"], 1);
  EXPECT_EQ(Codes(first), (std::vector<std::string>{"reader@1", "name@3"}));
  const Json& name = first["params"]["diagnostics"][1];
  EXPECT_EQ(name["severity"], 2);
  EXPECT_EQ(name["range"]["start"]["character"], 2);  // from the first non-blank
  EXPECT_NE(name["message"].get<std::string>().find("(did you mean \"Order\"?)"), std::string::npos);
  // In the protocol severity 1 is an error and 2 a warning: the misplaced line is an error, the
  // unknown name a warning.
  EXPECT_EQ(first["params"]["diagnostics"][0]["severity"], 1);
  // Two changes in quick succession: one publication, of the last text.
  const std::string fixed = "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {?},Just Text,{},{}\n";
  // The innermost braces make an object and the next pair the array around it, so contentChanges
  // holds one change. This text differs from the opened one, so the server has something new to
  // check before version 3 replaces it.
  lsp.Send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", bad + "x"}}}}}}});
  lsp.Send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params", {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", {{{"text", fixed}}}}}}});
  EXPECT_FALSE(lsp.Receive(300).has_value());  // still within the debounce
  // Had version 2 been published at all, it would arrive here first, so finding version 3 shows
  // that the two changes were merged.
  const Json second = *lsp.Receive();
  EXPECT_EQ(second["params"]["version"], 3);
  EXPECT_TRUE(second["params"]["diagnostics"].empty());
  EXPECT_FALSE(lsp.Receive(500).has_value());
  lsp.Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  // Anything the server publishes on the close is skipped by Reply.
  lsp.Request(9, "shutdown");
  lsp.Reply(9);
  lsp.Notify("exit");
  EXPECT_EQ(lsp.Exit(), 0);
}

// One brain with an included file, for the requests on names.
const char* const kBrain =
    "Velmor 9.0 Velmor-Language File\n"                                // 0
    "Include {parts.vlf}\n"                                            // 1
    "Fact {NAME} = {friend}\n"                                         // 2
    "For-Mode 0,0\n"                                                   // 3
    "Name-Object {greet}\n"                                            // 4
    "  Fragment In Collection,100,0, {}, {drinks}, {}\n"               // 5
    "  Response {Hi ^Fact{NAME}},Task List,{},{}\n"                    // 6
    "    Task {},Start Proc,{Order},{}\n"                              // 7
    "Mode {Quiz}\n"                                                    // 8
    "For-Mode 0,0\n"                                                   // 9
    "  Fragment AND,0,0, {x}, {}, {}\n"                                // 10
    "  Response {Back},Mode Change,{Quiz},{}\n"                        // 11
    "Procedure {Order}\n"                                              // 12
    "Step {drink},{What would you like?}\n"                            // 13
    "For-Step\n"                                                       // 14
    "  Response {},Goto Step,{drink},{}\n"                             // 15
    "  Response {},Do Response For,{greet},{}\n";                      // 16

TEST(Lsp, DefinitionReferencesHoverCompletionAndSymbols) {
  TempDir dir;
  // The included file has to be on disk before the brain is opened. The brain itself reaches the
  // server just as text in didOpen; the test never writes brain.vlf.
  WriteFileBytes(dir.File("parts.vlf"), "Start-Collection {drinks}\ntea\nEnd-Collection\n");
  const std::string path = dir.File("brain.vlf"), uri = Uri(path);
  LspProcess lsp(dir);
  lsp.Initialize();
  lsp.Notify("textDocument/didOpen", Open(uri, kBrain));
  lsp.Receive();  // its diagnostics
  // Definitions: a place each, across the INCLUDE too.
  // Positions by what stands there: the column of needle in a line of the brain.
  const std::vector<std::string> brain_lines = [] {
    std::vector<std::string> lines;
    std::string text = kBrain;
    // Cuts off one line at a time and drops what follows the last line end. kBrain ends in a line
    // end, so nothing is lost and the indexes 0 to 16 match the numbers beside its lines.
    for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) lines.push_back(text.substr(0, at));
    return lines;
  }();
  auto col = [&](int line, const std::string& needle) {
    return static_cast<int>(brain_lines[static_cast<size_t>(line)].find(needle));
  };
  struct Jump {
    int line;
    std::string needle, uri;
    int to_line;
    int from;  // -1: where the needle stands on that line of the brain
  };
  const std::string parts = Uri(dir.File("parts.vlf"));
  for (const Jump& j : std::vector<Jump>{{11, "Quiz", uri, 8, -1},   // Mode Change {Quiz}
                                         {15, "drink", uri, 13, -1},  // Goto Step {drink}
                                         {6, "NAME", uri, 2, -1},     // ^Fact{NAME}
                                         {5, "drinks", parts, 0, 18},  // In Collection {drinks}, in the INCLUDE
                                         {16, "greet", uri, 4, -1},   // Do Response For {greet}
                                         {7, "Order", uri, 12, -1}}) {  // Start Proc {Order}
    // One past the start puts the cursor inside the name. The id 10 can serve every round because
    // each reply is read before the next request is sent.
    lsp.Request(10, "textDocument/definition", At(uri, j.line, col(j.line, j.needle) + 1));
    const Json r = lsp.Reply(10)["result"];
    ASSERT_EQ(r.size(), 1u) << j.line << ": " << r.dump();
    // col knows the lines of the brain alone, so the row for parts.vlf gives its column itself: in
    // "Start-Collection {drinks}" the name starts at 18. For "Quiz" the definition "Mode {Quiz}"
    // gives 6, and the end, which is exclusive, is 10.
    const int from = j.from >= 0 ? j.from : col(j.to_line, j.needle);
    EXPECT_EQ(r[0]["uri"], j.uri) << j.line;
    EXPECT_EQ(r[0]["range"]["start"]["line"], j.to_line) << j.line;
    EXPECT_EQ(r[0]["range"]["start"]["character"], from) << j.line;
    EXPECT_EQ(r[0]["range"]["end"]["character"], from + static_cast<int>(j.needle.size())) << j.line;
  }
  lsp.Request(11, "textDocument/definition", At(uri, 10, 5));  // "Fragment": no name
  EXPECT_TRUE(lsp.Reply(11)["result"].is_null());
  // References of the procedure, with and without its definition.
  Json params = At(uri, 12, col(12, "Order"));
  params["context"] = {{"includeDeclaration", true}};
  // The cursor stands on the definition itself, so the search has to work from there as well as
  // from a use.
  lsp.Request(12, "textDocument/references", params);
  std::vector<int> lines;
  const Json refs = lsp.Reply(12);
  for (const Json& l : refs["result"]) lines.push_back(l["range"]["start"]["line"]);
  EXPECT_EQ(lines.size(), 2u) << refs.dump();
  EXPECT_EQ(lines, (std::vector<int>{7, 12}));
  params["context"]["includeDeclaration"] = false;
  lsp.Request(13, "textDocument/references", params);
  EXPECT_EQ(lsp.Reply(13)["result"].size(), 1u);
  // Hover: the reference's row for a type, a response type, a token and a keyword.
  struct Hover {
    int line, character;
    std::string piece;
  };
  for (const Hover& h : std::vector<Hover>{{10, col(10, "AND") + 1, "**`AND`**"},
                                           {11, col(11, "Mode Change") + 2, "**`Mode Change`**"},
                                           {6, col(6, "^Fact") + 2, "**`^Fact{`**"},
                                           {9, 2, "**`FOR-MODE`**"},
                                           {12, col(12, "Order") + 1, "procedure `Order`: defined at brain.vlf:13"}}) {
    lsp.Request(14, "textDocument/hover", At(uri, h.line, h.character));
    const Json r = lsp.Reply(14)["result"];
    ASSERT_TRUE(r.is_object()) << h.line;
    EXPECT_NE(r["contents"]["value"].get<std::string>().find(h.piece), std::string::npos)
        << h.line << ": " << r.dump();
  }
  // Completion: keywords, types, token markers, the brain's names.
  auto labels = [&](int line, int character, const std::string& text) {
    // The request follows the change at once, without waiting for diagnostics, so the completion
    // must come from the newest text. Diagnostics published in between are skipped by Reply.
    lsp.Send({{"jsonrpc", "2.0"},
              {"method", "textDocument/didChange"},
              {"params", {{"textDocument", {{"uri", uri}, {"version", 5}}}, {"contentChanges", {{{"text", text}}}}}}});
    lsp.Request(15, "textDocument/completion", At(uri, line, character));
    std::vector<std::string> out;
    const Json reply = lsp.Reply(15);
    for (const Json& item : reply["result"]) out.push_back(item["label"]);
    // Every caller expects labels, so an empty list prints the whole reply, which would show an
    // error answer.
    if (out.empty()) ADD_FAILURE() << reply.dump();
    return out;
  };
  auto has = [](const std::vector<std::string>& list, const std::string& label) {
    return std::find(list.begin(), list.end(), label) != list.end();
  };
  const std::string base = kBrain;
  const std::vector<std::string> keywords = labels(17, 3, base + "For");
  EXPECT_TRUE(has(keywords, "For-Mode") && has(keywords, "Start-Collection")) << keywords.size();
  const std::vector<std::string> types = labels(17, 11, base + "  Fragment ");
  // After Fragment the types of fragments are offered, and "Just Text", a response type, must be
  // absent.
  EXPECT_TRUE(has(types, "In Collection") && has(types, "EXTRACT") && !has(types, "Just Text"));
  // The appended line has 15 characters and the request names 16. The protocol takes a character
  // past the end as the end of the line, and the two requests after the token one rely on this as
  // well.
  const std::vector<std::string> responses = labels(17, 16, base + "  Response {x},");
  EXPECT_TRUE(has(responses, "Just Text") && has(responses, "Goto Step"));
  const std::vector<std::string> tokens = labels(17, 15, base + "  Response {^Me");
  EXPECT_TRUE(has(tokens, "^MemberX{") && has(tokens, "^Fact{"));
  // Inside ^Fact{ facts alone are wanted. Comparing the whole list shows that no mode, procedure
  // or collection slips in.
  const std::vector<std::string> facts = labels(17, 20, base + "  Response {^Fact{");
  EXPECT_EQ(facts, (std::vector<std::string>{"NAME"}));
  // The names offered here are of several kinds: a mode, a procedure, and a collection defined in
  // the included file.
  const std::vector<std::string> names = labels(17, 32, base + "  Response {},Mode Change,{");
  EXPECT_TRUE(has(names, "Quiz") && has(names, "Order") && has(names, "drinks"));
  // Document symbols: the modes with their patterns, the procedure with its step.
  lsp.Notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 6}}}, {"contentChanges", {{{"text", kBrain}}}}});
  // The text was just set back to kBrain, as the last completion had left an unfinished line at
  // its end.
  lsp.Request(16, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  const Json symbols = lsp.Reply(16)["result"];
  // The two modes and the procedure make three. The fact and the included collection get no entry
  // at this level.
  ASSERT_EQ(symbols.size(), 3u) << symbols.dump();
  EXPECT_EQ(symbols[0]["name"], "Default");
  EXPECT_EQ(symbols[0]["children"][0]["name"], "greet (brain.vlf:4)");
  EXPECT_EQ(symbols[1]["name"], "Quiz");
  EXPECT_EQ(symbols[1]["children"][0]["name"], "pattern brain.vlf:10");
  EXPECT_EQ(symbols[2]["name"], "Order");
  EXPECT_EQ(symbols[2]["children"][0]["name"], "drink");
  EXPECT_EQ(symbols[2]["children"][0]["children"][0]["name"], "pattern brain.vlf:15");
  // Ranges count from 0 again, so the 14 here is the For-Step line, which the name above shows as
  // 15.
  EXPECT_EQ(symbols[2]["range"]["end"]["line"], 14);
  lsp.Request(17, "shutdown");
  lsp.Reply(17);
  lsp.Notify("exit");
  EXPECT_EQ(lsp.Exit(), 0);
}

// After `velmor test --coverage` in the server's folder, a pattern's hover
// and outline say how often it fired.
TEST(Lsp, HitCountsOfTheLastCoverageRun) {
  TempDir dir;
  const std::string brain = "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {What?},Just Text,{},{}\n"
                            "For-Mode 0,0\n  Fragment AND,0,0, {hi}, {}, {}\n  Response {Hello},Just Text,{},{}\n";
  WriteFileBytes(dir.File("brain.vlf"), brain);
  // Both inputs contain the word hi, so the second pattern fires twice. The first, which has no
  // fragment, is left with no input and must be reported as never fired.
  WriteFileBytes(dir.File("t.txt"), "> hi\nHello\n> hi there\nHello\n");
  // The run comes before the server starts, so its counts already lie in dir. Without them the
  // checks below would mean nothing, hence ASSERT.
  ASSERT_EQ(RunCli(dir, {"test", "--coverage", "brain.vlf", "t.txt"}).code, 0);
  const std::string uri = Uri(dir.File("brain.vlf"));
  LspProcess lsp(dir);
  lsp.Initialize();
  lsp.Notify("textDocument/didOpen", Open(uri, brain));
  lsp.Receive();
  lsp.Request(2, "textDocument/hover", At(uri, 3, 2));
  EXPECT_NE(lsp.Reply(2)["result"]["contents"]["value"].get<std::string>().find(
                "This pattern fired 2 times in the last `velmor test --coverage` run."),
            std::string::npos);
  lsp.Request(3, "textDocument/hover", At(uri, 1, 2));
  EXPECT_NE(lsp.Reply(3)["result"]["contents"]["value"].get<std::string>().find("This pattern never fired"),
            std::string::npos);
  lsp.Request(4, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  // The one mode comes first in the outline, and its child 1 is the second pattern.
  EXPECT_EQ(lsp.Reply(4)["result"][0]["children"][1]["detail"],
            "pattern, fired 2 times in the last `velmor test --coverage` run");
}

TEST(Lsp, InputItCannotTakeIsSaidOnStandardErrorAndTheServerGoesOn) {
  TempDir dir;
  LspProcess lsp(dir);
  lsp.Initialize();
  // The framing is right, since {oops!} is 7 bytes, so the server can find the next message and
  // answers with a parse error.
  lsp.SendBytes("Content-Length: 7\r\n\r\n{oops!}");               // no JSON
  EXPECT_EQ(lsp.Receive()->at("error")["code"], -32700);
  // An empty array parses as JSON but is no request object, so the code is "invalid request" and
  // not "parse error".
  lsp.SendBytes("Content-Length: 2\r\n\r\n[]");                    // JSON, no request
  EXPECT_EQ(lsp.Receive()->at("error")["code"], -32600);
  // This and the next three header blocks carry no body, so another header can begin right after
  // each blank line. They are checked through standard error at the end, not through replies.
  lsp.SendBytes("Content-Type: x\r\n\r\n");                        // no length
  lsp.SendBytes("Content-Length: 12x\r\n\r\n");                    // a bad length
  lsp.SendBytes("Content-Length: 99999999999999999999\r\n\r\n");   // past 64 bits
  lsp.SendBytes("X-Long: " + std::string(10000, 'a') + "\r\n\r\n");  // a header too long
  // The limit is 64 * 1024 * 1024 = 67108864 bytes. Everything sent from here on counts toward
  // this length and is far too little to fill it.
  lsp.SendBytes("Content-Length: 99999999999\r\n\r\n");            // too big: skipped as it comes
  lsp.SendBytes(std::string(1000, ' '));
  lsp.Request(2, "shutdown");  // read as part of the skipped message
  // These bytes too belong to the skipped message, so the complaint expected below is about its
  // 99999999999 bytes and not about the 50 announced here.
  lsp.SendBytes("Content-Length: 50\r\n\r\n{\"jsonrpc\"");       // the input ends inside a message
  // The shutdown was swallowed with the skipped bytes, so the server ends by running out of input
  // without one, and the status is 1.
  EXPECT_EQ(lsp.Exit(), 1);
  // Read after Exit, when the process has ended and its output is complete.
  const std::string err = lsp.Stderr();
  for (const char* piece : {"velmor lsp: a message whose content is no JSON\n",
                            "velmor lsp: a message without a Content-Length header\n",
                            "velmor lsp: a Content-Length that is no number: \"12x\"\n",
                            "velmor lsp: a Content-Length past 64 bits: \"99999999999999999999\"\n",
                            "velmor lsp: a header line longer than 4096 bytes\n",
                            "velmor lsp: a message of 99999999999 bytes, more than the 67108864 a message may hold; "
                            "it is skipped, and the input ended inside it\n"})
    EXPECT_NE(err.find(piece), std::string::npos) << piece << "\n" << err;
}

}  // namespace
}  // namespace velmor::test

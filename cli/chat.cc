// `velmor chat`: a conversation with a brain in the terminal. The brain is
// woken, so volition speaks while the user is idle; its output, which then
// arrives on the timer thread, is queued and printed by the main thread on
// a line of its own above the prompt. Every input is traced (the events are
// only copied), so /why can explain the last reply after the fact; /reload
// and --watch read the script again and keep the conversation.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli_brain.h"
#include "cli_common.h"
#include "commands.h"
#include "model_index.h"
#include "terminal.h"
#include "trace.h"

namespace velmor::cli {

const char* const kChatHelp =
    "usage: velmor chat [options] [BRAIN.vlf]\n"
    "\n"
    "Talks with a brain in the terminal; with no file, with the bundled demo.\n"
    "The brain is awake: it may speak by itself while you are idle.\n"
    "\n"
    "options:\n"
    "  --save-on-exit FILE  write the brain to FILE when the session ends\n"
    "  --fact NAME=VALUE    set a fact after the script is read (repeatable)\n"
    "  --seed N             seed the random generator\n"
    "  --fuel N             the work budget of one reply (0: the default)\n"
    "  --trace              start with the trace on\n"
    "  --watch              read the file again whenever it changes, as /reload\n"
    "\n"
    "In the chat, lines starting with \"/\" are commands (\"//\" sends one \"/\"):\n"
    "  /help              this list\n"
    "  /save [FILE]       write the brain as a script file\n"
    "  /load FILE         replace the brain by one read from FILE\n"
    "  /reload            read the brain's file again, keeping the conversation\n"
    "  /facts             list the facts\n"
    "  /fact NAME [VALUE] show a fact, or set it\n"
    "  /state             the current state\n"
    "  /mode              the current mode and procedure step\n"
    "  /trace on|off      show how each input was scored\n"
    "  /why               how the last reply was chosen, every candidate in full\n"
    "  /patterns [WORD]   the patterns of the current mode (those mentioning WORD)\n"
    "  /collections [WORD] the collections (those mentioning WORD)\n"
    "  /procs             the procedures and their steps\n"
    "  /quit              leave (Ctrl-D too)\n";

namespace {

const char* const kCommandList =
    "/help  /save [FILE]  /load FILE  /reload  /facts  /fact NAME [VALUE]  /state  /mode  /trace on|off  /why\n"
    "/patterns [WORD]  /collections [WORD]  /procs  /quit\n"
    "A line starting with \"//\" is sent to the brain with one \"/\" removed.";

// Output texts of the brain, from whichever thread produced them, waiting
// for the main thread to print them.
struct OutputQueue {
  std::mutex mutex;
  std::vector<std::string> texts;
  int wake_write = -1;

  void Push(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(text);
    }
    Wake();
  }
  // Wakes the main thread's terminal loop.
  void Wake() {
    const char c = 'o';
    ssize_t ignored = write(wake_write, &c, 1);
    (void)ignored;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(texts);
    return out;
  }
};

std::string DefaultSaveName(const std::string& brain_file) {
  std::string base = brain_file;
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".vlf") == 0) base.resize(base.size() - 4);
  if (base.empty()) base = "brain";
  return base + "-saved.vlf";
}

bool ContainsNoCase(const std::string& text, const std::string& word) {
  if (word.empty()) return true;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  return lower(text).find(lower(word)) != std::string::npos;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Watches a file's modification time and size from a thread of its own and
// wakes the main thread when they change.
class FileWatcher {
 public:
  FileWatcher(std::string file, OutputQueue& queue) : file_(std::move(file)), queue_(queue) {
    RegularFile(file_, &mtime_, &size_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FileWatcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // True once after each change.
  bool Changed() { return changed_.exchange(false); }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(300), [this] { return stop_; })) {
      // The size too: on a file system with coarse times two quick saves
      // may share a modification time.
      int64_t now = 0, size = 0;
      if (!RegularFile(file_, &now, &size) || (now == mtime_ && size == size_)) continue;
      mtime_ = now;
      size_ = size;
      changed_ = true;
      queue_.Wake();
    }
  }

  const std::string file_;
  OutputQueue& queue_;
  int64_t mtime_ = 0, size_ = 0;
  std::atomic<bool> changed_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

class ChatSession {
 public:
  ChatSession(ChatTerminal& terminal, OutputQueue& queue, BrainSetup setup)
      : terminal_(terminal),
        queue_(queue),
        setup_(std::move(setup)),
        brain_(std::make_unique<CliBrain>([this](const std::string& text) { queue_.Push(text); },
                                          [this](const std::string& line) { queue_.Push(kMessageMark + line); })) {
    // Every input is recorded, so that /why can explain it afterwards.
    recorder_.Attach(brain_->Handle());
    recorder_.SetRecording(false);
    // Every pattern is scored, so that /why can show each one (the replies
    // are the same either way).
    velmor_set_option(brain_->Handle(), VELMOR_OPTION_FULL_SCAN, 1);
  }

  ~ChatSession() { recorder_.Attach(nullptr); }

  // (The brain is a pointer so that End can let it go, with its Finalize
  // clauses, while what they say can still be printed.)

  // Loads file with setup; false when it cannot be read (the brain there
  // stays as it was).
  bool Load(const std::string& file, const BrainSetup& setup) {
    const std::string unchanged = file_.empty() ? "" : "; the brain is unchanged.";
    const std::string problem = CheckReadable(file);
    if (!problem.empty()) {
      Say(problem + unchanged);
      return false;
    }
    const velmor_status status = brain_->Load(file, setup);
    if (status == VELMOR_ERROR_FILE) {
      PrintQueued();
      Say("cannot read " + file + unchanged);
      return false;
    }
    if (status == VELMOR_ERROR_FORMAT) {
      PrintQueued();  // why it is no brain
      if (!file_.empty()) {
        Say("Not loaded" + unchanged);
        return false;
      }
      // At the start there is no other brain: the conversation begins with
      // an empty one, and --watch reads the file once it holds a script.
      Say("The brain is empty.");
    }
    file_ = file;
    recorder_.Clear();
    velmor_wake(brain_->Handle());
    if (watcher_) Watch();  // the file loaded now is the one to watch
    return true;
  }

  void Watch() { watcher_ = std::make_unique<FileWatcher>(file_, queue_); }

  void SetSaveOnExit(const std::string& file) {
    save_on_exit_ = file;
    last_save_ = file;
  }

  void SetTrace(bool on) { trace_ = on; }

  // One line typed by the user; false ends the session.
  bool Line(const std::string& line) {
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/') return Input(line.substr(1));
    if (!line.empty() && line[0] == '/') return Command(line);
    return Input(line);
  }

  // Prints the output that has arrived, as lines, less the engine's message
  // `unsaid` (one the caller says better itself).
  void PrintQueued(const std::string& unsaid = std::string()) {
    for (const std::string& text : queue_.Take()) {
      if (text.rfind(kMessageMark, 0) == 0) {
        if (!unsaid.empty() && text.compare(kMessageMark.size(), std::string::npos, unsaid) == 0) continue;
        terminal_.PrintLine("[" + text.substr(kMessageMark.size()) + "]");
        continue;
      }
      // Empty and blank output texts show nothing.
      if (TrimBlanks(text).empty()) continue;
      terminal_.PrintLine(text);
    }
  }

  void Woken() {
    PrintQueued();
    if (watcher_ && watcher_->Changed()) Reload(true);
  }

  // Writes the brain when asked to at exit; false when that failed.
  bool End() {
    bool ok = true;
    if (!save_on_exit_.empty()) ok = Save(save_on_exit_);
    watcher_.reset();
    recorder_.Attach(nullptr);
    brain_.reset();  // runs the Finalize clauses
    PrintQueued();
    return ok;
  }

 private:
  // Marks a queued text as a message of the engine rather than speech.
  inline static const std::string kMessageMark = std::string("\x01", 1);

  void Say(const std::string& text) { terminal_.PrintLine(text); }

  bool Input(const std::string& text) {
    recorder_.Clear();
    recorder_.SetRecording(true);
    brain_->Reply(text);
    recorder_.SetRecording(false);
    last_events_ = recorder_.Take();
    last_input_ = text;
    if (trace_) {
      index_.Build(brain_->Handle());
      for (const std::string& l : TraceLines(last_events_, index_, kShownCandidates)) Say("  | " + l);
    }
    PrintQueued();
    return true;
  }

  bool Save(const std::string& file) {
    if (velmor_save(brain_->Handle(), file.c_str()) == VELMOR_OK) {
      last_save_ = file;
      Say("Saved the brain to " + file + ".");
      return true;
    }
    // The engine's own "Could not write file" names no reason; the line
    // below says the same with one, so a failure reads as one message.
    PrintQueued("Could not write file: " + file);
    const std::string why = WriteProblem(file);
    Say("Could not save the brain to " + file + (why.empty() ? "." : ": " + why + "."));
    return false;
  }

  void Reload(bool watched) {
    const velmor_status status = brain_->Reload(file_);
    PrintQueued();
    const std::string what = watched ? "The file changed: " : "";
    if (status == VELMOR_ERROR_FILE) {
      Say(what + "cannot read " + file_ + "; the brain is unchanged.");
      return;
    }
    if (status == VELMOR_ERROR_FORMAT) {  // why went through the message handler, above
      Say(what + (watched ? "not reloaded" : "Not reloaded") + "; the brain is unchanged.");
      return;
    }
    recorder_.Clear();
    last_events_.clear();
    SayWarnings(file_);
    Say(std::string(watched ? "The file changed: reloaded " : "Reloaded ") + file_ +
        (status == VELMOR_ERROR_SCRIPT ? " (with script errors, above)." : "; the conversation goes on."));
  }

  // What velmor check warns about in file, so that an edit that the reader
  // takes without an error but the linter doubts shows at once.
  void SayWarnings(const std::string& file) {
    std::vector<std::string> warnings;
    auto take = [](void* user, const velmor_diagnostic* d) {
      if (d->severity == VELMOR_SEVERITY_WARNING)
        static_cast<std::vector<std::string>*>(user)->push_back(FormatDiagnostic(*d));
    };
    int errors = 0, count = 0;
    if (velmor_check(file.c_str(), take, &warnings, &errors, &count) != VELMOR_OK) return;
    for (size_t i = 0; i < warnings.size() && i < kShownWarnings; ++i) Say("warning: " + warnings[i]);
    if (warnings.size() > kShownWarnings)
      Say("... and " + std::to_string(warnings.size() - kShownWarnings) + " more warnings: velmor check " + file);
  }

  bool Command(const std::string& line) {
    std::string name = line, rest;
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      name = line.substr(0, blank);
      rest = TrimBlanks(line.substr(blank + 1));
    }
    if (name == "/quit" || name == "/exit") return false;
    if (name == "/help") {
      Say(kCommandList);
    } else if (name == "/save") {
      Save(!rest.empty() ? rest : !last_save_.empty() ? last_save_ : DefaultSaveName(file_));
    } else if (name == "/load") {
      if (rest.empty()) Say("Which file? /load FILE");
      else if (Load(rest, setup_)) Say("Loaded " + rest + ".");
      PrintQueued();
    } else if (name == "/reload") {
      Reload(false);
    } else if (name == "/facts") {
      const auto facts = brain_->Facts();
      if (facts.empty()) Say("No facts yet.");
      for (const auto& [fact, value] : facts) Say(fact + " = " + value);
    } else if (name == "/fact") {
      FactCommand(rest);
    } else if (name == "/state") {
      const std::string state = brain_->State();
      // A state may be the empty text; no state at all reads the same.
      Say(state.empty() ? "No state is current." : "State: " + state);
    } else if (name == "/mode") {
      const std::string mode = brain_->Mode();
      Say(mode.empty() ? "No mode is current." : "Mode: " + mode);
      const std::string proc = brain_->Proc();
      if (!proc.empty()) {
        const std::string step = brain_->Step();
        Say("Procedure: " + proc + ", step " + (step.empty() ? "(none)" : step));
      }
    } else if (name == "/trace") {
      if (rest == "on") SetTrace(true);
      else if (rest == "off") SetTrace(false);
      else if (rest.empty()) SetTrace(!trace_);
      else Say("/trace on or /trace off");
      Say(std::string("Trace ") + (trace_ ? "on." : "off."));
    } else if (name == "/why") {
      Why();
    } else if (name == "/patterns") {
      Patterns(rest);
    } else if (name == "/collections") {
      Collections(rest);
    } else if (name == "/procs") {
      Procs();
    } else {
      Say("Unknown command " + name + ". Commands: " + kCommandList);
    }
    return true;
  }

  void Why() {
    if (last_input_.empty() && last_events_.empty()) {
      Say("Nothing to explain yet: say something first.");
      return;
    }
    index_.Build(brain_->Handle());
    Say("Why the reply to " + Quote(last_input_) + ":");
    for (const std::string& l : TraceLines(last_events_, index_)) Say("  " + l);
  }

  // A fragment as /patterns shows it.
  static std::string Fragment(const ObjectInfo& f) {
    std::string s = f.Type;
    if (!f.Text.empty()) s += " " + Quote(f.Text);
    if (f.Type != "AND" && f.Type != "OR" && f.Type != "NOT")
      s += " " + std::to_string(f.Bonus) + "/" + std::to_string(f.Penalty);
    return s;
  }

  void Patterns(const std::string& word) {
    index_.Build(brain_->Handle());
    const std::string mode_name = brain_->Mode();
    const ObjectInfo* mode = index_.Named(VELMOR_OBJECT_MODE, mode_name);
    if (!mode) {
      Say("No mode is current.");
      return;
    }
    const std::string proc = brain_->Proc();
    if (!proc.empty())
      Say("(The procedure " + proc + " is active: its step answers, not these patterns.)");
    int shown = 0;
    const auto patterns = index_.Children(mode->Id, VELMOR_OBJECT_PATTERN);
    for (const ObjectInfo* p : patterns) {
      std::string fragments, responses;
      bool mentions = ContainsNoCase(p->Name, word);
      for (const ObjectInfo* f : index_.Children(p->Id, VELMOR_OBJECT_FRAGMENT)) {
        fragments += (fragments.empty() ? "" : ", ") + Fragment(*f);
        mentions = mentions || ContainsNoCase(f->Text, word);
      }
      for (const ObjectInfo* r : index_.Children(p->Id, VELMOR_OBJECT_RESPONSE)) {
        responses += (responses.empty() ? "" : " | ") + (r->Text.empty() ? r->Type : r->Text);
        mentions = mentions || ContainsNoCase(r->Text, word);
      }
      if (!mentions) continue;
      ++shown;
      Say(PatternLabel(*p) + " (order " + std::to_string(p->Bonus) + "," + std::to_string(p->Penalty) + ", hits " +
          std::to_string(p->Hits) + "): " + (fragments.empty() ? "no fragments" : fragments) +
          (responses.empty() ? "" : " -> " + responses));
    }
    if (shown == 0)
      Say(word.empty() ? "The mode " + mode_name + " has no patterns."
                       : "No pattern of the mode " + mode_name + " mentions " + Quote(word) + ".");
  }

  void Collections(const std::string& word) {
    index_.Build(brain_->Handle());
    int shown = 0;
    for (const ObjectInfo& c : index_.All()) {
      if (c.Kind != VELMOR_OBJECT_COLLECTION) continue;
      const std::vector<std::string> members = brain_->Members(c.Name);
      bool mentions = ContainsNoCase(c.Name, word);
      std::string list;
      for (const std::string& m : members) {
        list += (list.empty() ? "" : ", ") + m;
        mentions = mentions || ContainsNoCase(m, word);
      }
      if (!mentions) continue;
      ++shown;
      Say(c.Name + " (" + std::to_string(members.size()) + ", " + Where(c) + "): " + list);
    }
    if (shown == 0) Say(word.empty() ? "No collections." : "No collection mentions " + Quote(word) + ".");
  }

  void Procs() {
    index_.Build(brain_->Handle());
    const std::string active = brain_->Proc(), step_now = brain_->Step();
    int shown = 0;
    for (const ObjectInfo& p : index_.All()) {
      if (p.Kind != VELMOR_OBJECT_PROCEDURE) continue;
      ++shown;
      Say(p.Name + " (" + Where(p) + ")" + (p.Name == active ? ", active" : "") + ":");
      for (const ObjectInfo* s : index_.Children(p.Id, VELMOR_OBJECT_STEP)) {
        const bool here = p.Name == active && EqualsNoCase(s->Name, step_now);
        Say(std::string(here ? "  * " : "    ") + "step " + s->Name + " (" + Where(*s) + "): " + Quote(s->Text) +
            ", " + std::to_string(index_.Children(s->Id, VELMOR_OBJECT_STEP_PATTERN).size()) + " step patterns");
      }
    }
    if (shown == 0) Say("No procedures.");
  }

  static bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ContainsNoCase(a, b);
  }

  void FactCommand(const std::string& rest) {
    if (rest.empty()) {
      Say("Which fact? /fact NAME [VALUE]");
      return;
    }
    std::string fact = rest, value;
    const size_t blank = rest.find(' ');
    if (blank != std::string::npos) {
      fact = rest.substr(0, blank);
      value = TrimBlanks(rest.substr(blank + 1));
    }
    if (blank == std::string::npos) {
      bool known = false;
      for (const auto& f : brain_->Facts()) known = known || EqualsNoCase(f.first, fact);
      Say(known ? fact + " = " + brain_->Fact(fact) : fact + " is not set.");
    } else {
      velmor_set_fact(brain_->Handle(), fact.c_str(), value.c_str());
      Say(fact + " = " + value);
    }
  }

  // How many candidates an inline trace shows; /why shows them all.
  static constexpr size_t kShownCandidates = 5;
  // How many of the new file's warnings a reload shows.
  static constexpr size_t kShownWarnings = 10;

  ChatTerminal& terminal_;
  OutputQueue& queue_;
  BrainSetup setup_;
  std::unique_ptr<CliBrain> brain_;
  TraceRecorder recorder_;
  ModelIndex index_;
  std::vector<TraceEvent> last_events_;
  std::string last_input_;
  std::unique_ptr<FileWatcher> watcher_;
  std::string file_;
  std::string save_on_exit_;
  std::string last_save_;
  bool trace_ = false;
};

}  // namespace

int ChatCommand(const Args& arguments) {
  std::vector<std::string> values = SetupValueOptions();
  values.push_back("--save-on-exit");
  ArgReader args(arguments, values, {"--trace", "--watch"});
  if (args.Positional().size() > 1) throw UsageError{"chat takes one brain file"};
  BrainSetup setup = SetupFromArgs(args);

  std::string file;
  if (!args.Positional().empty()) {
    file = args.Positional()[0];
  } else {
    std::optional<DemoLocation> demo = FindDemo();
    if (!demo) {
      std::cerr << "velmor chat: the bundled demo brain was not found; name a brain file\n";
      return kExitUsage;
    }
    file = demo->Brain;
  }
  const std::string problem = CheckReadable(file);
  if (!problem.empty()) {
    std::cerr << "velmor chat: " << problem << "\n";
    return kExitUsage;
  }

  int wake[2];
#ifdef _WIN32
  // The terminal waits on this pipe with a thread of its own (terminal_win.cc).
  if (_pipe(wake, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
#else
  if (pipe(wake) != 0) {
#endif
    std::perror("velmor chat: pipe");
    return kExitUsage;
  }
#ifndef _WIN32
  for (int fd : wake) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
#endif
  const bool interactive = isatty(0) && isatty(1);
  // Readline handles multibyte input by the terminal's character set.
  if (interactive) std::setlocale(LC_CTYPE, "");
  bool saved = true;
  {
    ChatTerminal terminal(interactive);
    OutputQueue queue;
    queue.wake_write = wake[1];
    ChatSession session(terminal, queue, setup);
    if (auto save = args.Value("--save-on-exit")) session.SetSaveOnExit(*save);
    if (interactive)
      terminal.PrintLine("Velmor chat with " + file + ". Type /help for commands, /quit or Ctrl-D to leave.");
    if (!session.Load(file, setup)) {  // nothing to save, nothing said
      close(wake[0]);
      close(wake[1]);
      return kExitUsage;
    }
    if (args.Has("--trace")) session.SetTrace(true);
    if (args.Has("--watch")) session.Watch();
    session.PrintQueued();
    terminal.Run(
        "> ", [&session](const std::string& line) { return session.Line(line); }, wake[0],
        [&session] { session.Woken(); });
    saved = session.End();
  }
  close(wake[0]);
  close(wake[1]);
  if (!saved) {
    std::cerr << "velmor chat: the brain was not saved to " << *args.Value("--save-on-exit") << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace velmor::cli

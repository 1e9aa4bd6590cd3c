// `velmor chat`: a conversation with a brain in the terminal. The brain is
// woken, so volition speaks while the user is idle; its output, which then
// arrives on the timer thread, is queued and printed by the main thread on
// a line of its own above the prompt. The main thread holds the brain's
// TickLock while it runs an input or a command, so a tick never overlaps
// them.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "terminal.h"
#include "trace.h"

#include "model/brain.h"
#include "model/knowledge.h"
#include "model/procedure.h"
#include "script/script_writer.h"

namespace velmor::cli {

// Runs a terminal conversation around a wake pipe: ChatCommand checks the arguments, loads the
// brain and gives the terminal one callback for typed lines and one for the pipe. A typed line
// goes through ChatSession::Line to a command or to the brain. What the brain says lands in
// OutputQueue, and PrintQueued later takes it out on the main thread. The queue needs its pipe end
// before the first Load, and the session must End before the pipe is closed.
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
    "\n"
    "In the chat, lines starting with \"/\" are commands (\"//\" sends one \"/\"):\n"
    "  /help              this list\n"
    "  /save [FILE]       write the brain as a script file\n"
    "  /load FILE         replace the brain by one read from FILE\n"
    "  /facts             list the facts\n"
    "  /fact NAME [VALUE] show a fact, or set it\n"
    "  /state             the current state\n"
    "  /mode              the current mode and procedure step\n"
    "  /trace on|off      show how each input was scored\n"
    "  /quit              leave (Ctrl-D too)\n";

namespace {

const char* const kCommandList =
    "/help  /save [FILE]  /load FILE  /facts  /fact NAME [VALUE]  /state  /mode  /trace on|off  /quit\n"
    "A line starting with \"//\" is sent to the brain with one \"/\" removed.";

// Output texts of the brain, from whichever thread produced them, waiting
// for the main thread to print them.
struct OutputQueue {
  // Guards texts only. wake_write is set before a brain exists and is not changed afterwards, so
  // Push reads it without the lock.
  std::mutex mutex;
  std::vector<std::string> texts;
  int wake_write = -1;

  // The text is stored before the byte is written, so a main thread woken by the byte finds it in
  // the queue.
  void Push(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(text);
    }
    const char c = 'o';
    // The pipe does not block. If it is full the write fails without harm: unread bytes already
    // wait to wake the main thread, and one Take fetches all texts.
    ssize_t ignored = write(wake_write, &c, 1);
    (void)ignored;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    // Swapping empties the queue in one step, so the printing happens outside the lock and does
    // not hold up a Push.
    out.swap(texts);
    return out;
  }
};

// Drops the folder and the ending: "brains/demo.vlf" gives "demo-saved.vlf", in the working
// directory. A path ending in "/" leaves nothing and gives "brain-saved.vlf".
std::string DefaultSaveName(const std::string& brain_file) {
  std::string base = brain_file;
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".vlf") == 0) base.resize(base.size() - 4);
  if (base.empty()) base = "brain";
  return base + "-saved.vlf";
}

// Owns the brain and is used from the main thread; only the queue's Push and the trace recorder
// are also reached from ticks. Line needs a brain, so a Load must have succeeded before it. The
// terminal and the queue are held by reference and must outlive the session.
class ChatSession {
 public:
  ChatSession(ChatTerminal& terminal, OutputQueue& queue, BrainSetup setup)
      : terminal_(terminal), queue_(queue), setup_(std::move(setup)) {}

  // Loads file with extra setup; false when it cannot be read, and then
  // the brain that was there stays, and the reason is said.
  bool Load(const std::string& file, const BrainSetup& setup) {
    const std::string problem = CheckReadable(file);
    if (!problem.empty()) {
      Say(problem + (brain_ ? "; the brain is unchanged." : ""));
      return false;
    }
    // The new brain is read first and takes over only once its file opened;
    // its Initialize clauses run after the old brain's Finalize clauses.
    OutputQueue* queue = &queue_;
    BrainSetup read_setup = setup;
    // Only the copy is changed; the caller's flag in setup still decides, after the swap, whether
    // the clauses run.
    read_setup.RunInitialize = false;
    bool opened = false;
    // Speech and engine messages share one queue, which keeps them in the order they came; the
    // mark tells them apart when printed.
    std::unique_ptr<BrainClass> loaded = LoadBrain(
        file, [queue](const std::string& text) { queue->Push(text); }, read_setup,
        [this](const std::string& line) { queue_.Push(kMessageMark + line); }, nullptr, &opened);
    if (!opened) {
      // Messages from the failed read come out before the reason, and brain_ has not been touched.
      PrintQueued();
      Say("cannot read " + file + (brain_ ? "; the brain is unchanged." : ""));
      return false;
    }
    Unload();
    brain_ = std::move(loaded);
    if (setup.RunInitialize) {
      EngineCall call(*brain_);
      brain_->RunInitializeClauses();
    }
    file_ = file;
    // Attached after the Initialize clauses, so their scoring stays out of the trace.
    if (trace_) trace_recorder_.Attach(brain_.get());  // no tick runs before Wakeup
    brain_->Wakeup();
    return true;
  }

  // Runs the Finalize clauses and lets the brain go.
  void Unload() {
    // With no brain this does nothing, so the first Load can call it too.
    if (!brain_) return;
    {
      // The guard's block ends before brain_.reset(), because the mutex is reached through the
      // brain and must still exist when it is unlocked.
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      brain_->Sleep();
      EngineCall call(*brain_);
      brain_->RunFinalizeClauses();
    }
    // Detached first, so the recorder is not left attached to a destroyed brain.
    trace_recorder_.Attach(nullptr);
    brain_.reset();
    trace_recorder_.Clear();
    PrintQueued();
  }

  void SetSaveOnExit(const std::string& file) {
    // The same file also becomes the default target of a plain /save.
    save_on_exit_ = file;
    last_save_ = file;
  }

  void SetTrace(bool on) {
    // Remembered even without a brain; the next Load then attaches the recorder.
    trace_ = on;
    if (!brain_) return;
    // A tick may be scoring on the timer thread right now.
    std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
    trace_recorder_.Clear();
    trace_recorder_.Attach(on ? brain_.get() : nullptr);
  }

  const std::string& File() const { return file_; }

  // One line typed by the user; false ends the session.
  bool Line(const std::string& line) {
    // "//help" reaches the brain as "/help", while "/help" is a command. An empty line is sent to
    // the brain as an empty input.
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/') return Input(line.substr(1));
    if (!line.empty() && line[0] == '/') return Command(line);
    return Input(line);
  }

  // Prints the output that has arrived, as lines.
  void PrintQueued() {
    for (const std::string& text : queue_.Take()) {
      // rfind from position 0 tests for a prefix: the mark is cut off and the rest is shown in
      // square brackets.
      if (text.rfind(kMessageMark, 0) == 0) {
        terminal_.PrintLine("[" + text.substr(kMessageMark.size()) + "]");
        continue;
      }
      // Empty and blank output texts show nothing.
      if (Trim(text).empty()) continue;
      terminal_.PrintLine(text);
    }
  }

  // False when the save at exit failed (it has said why).
  bool End() {
    bool ok = true;
    // Saved before Unload, so that changes made by the Finalize clauses do not get into the file.
    if (brain_ && !save_on_exit_.empty()) ok = Save(save_on_exit_);
    Unload();
    return ok;
  }

 private:
  // Marks a queued text as a message of the engine rather than speech.
  inline static const std::string kMessageMark = std::string("\x01", 1);

  void Say(const std::string& text) { terminal_.PrintLine(text); }

  bool Input(const std::string& text) {
    std::vector<std::string> trace_lines;
    {
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      // Drops what ticks have recorded since the last input, so the trace shows this input alone.
      trace_recorder_.Clear();
      brain_->RequestResponseFor(text);
      // Copied under the lock, since a tick may record again once it is released. The printing
      // waits until then, trace first and reply after.
      if (trace_) trace_lines = trace_recorder_.Lines();
      trace_recorder_.Clear();
    }
    for (const std::string& l : trace_lines) Say("  | " + l);
    PrintQueued();
    return true;
  }

  bool Save(const std::string& file) {
    bool ok;
    int error = 0;
    {
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      EngineCall call(*brain_);
      errno = 0;
      ok = WriteScriptFile(*brain_, file);
      // Taken before the guard and the EngineCall are destroyed, as their clean-up could change
      // errno. Zero means no reason is known, and the message then gives none.
      error = errno;
    }
    if (ok) {
      // Only a successful save changes the default, so a mistyped path is not reused.
      last_save_ = file;
      Say("Saved the brain to " + file + ".");
    } else {
      Say("Could not save the brain to " + file + (error ? std::string(": ") + std::strerror(error) : std::string()) +
          ".");
    }
    return ok;
  }

  bool Command(const std::string& line) {
    std::string name = line, rest;
    // Splits at the first blank only: "/fact name Ann Lee" gives "/fact" and "name Ann Lee".
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      name = line.substr(0, blank);
      rest = Trim(line.substr(blank + 1));
    }
    if (name == "/quit" || name == "/exit") return false;
    if (name == "/help") {
      Say(kCommandList);
    } else if (name == "/save") {
      // A name typed now comes first, then the last file saved or the one of --save-on-exit, then
      // a name made from the loaded file.
      Save(!rest.empty() ? rest : !last_save_.empty() ? last_save_ : DefaultSaveName(file_));
    } else if (name == "/load") {
      // Uses the setup from the command line, without the fact added for the bundled demo.
      if (rest.empty()) Say("Which file? /load FILE");
      else if (Load(rest, setup_)) Say("Loaded " + rest + ".");
      PrintQueued();
    } else if (name == "/facts") {
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      if (brain_->FactNames.Empty()) Say("No facts yet.");
      // Names and values are two lists matched by index; a name beyond the end of the values is
      // shown with an empty value.
      for (int i = 0; i < brain_->FactNames.Count(); ++i)
        Say(brain_->FactNames[i] + " = " + (i < brain_->FactValues.Count() ? brain_->FactValues[i] : ""));
    } else if (name == "/fact") {
      FactCommand(rest);
    } else if (name == "/state") {
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      const std::string state = brain_->GetCurrentState();
      Say(brain_->CurrentState < 0 ? "No state is current." : "State: " + state);
    } else if (name == "/mode") {
      std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
      KnowledgeClass* mode = brain_->CurrentModeObject();
      Say(mode ? "Mode: " + mode->ModeName : "No mode is current.");
      if (ProcClass* proc = brain_->CurrentProcObject())
        Say("Procedure: " + proc->ProcName + ", step " + (proc->CurrentStep.empty() ? "(none)" : proc->CurrentStep));
    } else if (name == "/trace") {
      if (rest == "on") SetTrace(true);
      else if (rest == "off") SetTrace(false);
      else if (rest.empty()) SetTrace(!trace_);
      else Say("/trace on or /trace off");
      Say(std::string("Trace ") + (trace_ ? "on." : "off."));
    } else {
      Say("Unknown command " + name + ". Commands: " + kCommandList);
    }
    return true;
  }

  void FactCommand(const std::string& rest) {
    if (rest.empty()) {
      Say("Which fact? /fact NAME [VALUE]");
      return;
    }
    std::string fact = rest, value;
    // One word shows a fact and more words set it: "name Ann Lee" sets "name" to "Ann Lee".
    // Command has trimmed the ends, so a name followed only by blanks shows the fact.
    const size_t blank = rest.find(' ');
    if (blank != std::string::npos) {
      fact = rest.substr(0, blank);
      value = Trim(rest.substr(blank + 1));
    }
    std::lock_guard<std::recursive_timed_mutex> lock(*brain_->Engine->TickLock);
    if (blank == std::string::npos) {
      // Points at the stored value, so it is read while the lock still keeps ticks away.
      const std::string* v = brain_->FindFact(fact);
      Say(v ? fact + " = " + *v : fact + " is not set.");
    } else {
      brain_->AddFact(fact, value);
      Say(fact + " = " + value);
    }
  }

  ChatTerminal& terminal_;
  OutputQueue& queue_;
  BrainSetup setup_;
  // Null before the first successful Load and after Unload.
  std::unique_ptr<BrainClass> brain_;
  std::string file_;
  std::string save_on_exit_;
  std::string last_save_;
  bool trace_ = false;
  TraceRecorder trace_recorder_;
};

}  // namespace

int ChatCommand(const Args& arguments) {
  std::vector<std::string> values = SetupValueOptions();
  values.push_back("--save-on-exit");
  ArgReader args(arguments, values, {"--trace"});
  if (args.Positional().size() > 1) throw UsageError{"chat takes one brain file"};
  BrainSetup setup = SetupFromArgs(args);

  std::string file;
  BrainSetup first_setup = setup;
  if (!args.Positional().empty()) {
    file = args.Positional()[0];
  } else {
    std::optional<DemoLocation> demo = FindDemo();
    if (!demo) {
      std::cerr << "velmor chat: the bundled demo brain was not found; name a brain file\n";
      return kExitUsage;
    }
    file = demo->Brain;
    // Applies to the first load only, and stands ahead of the facts given with --fact.
    first_setup.Facts.insert(first_setup.Facts.begin(), {kDemoLorewellFact, demo->LorewellFolder});
  }
  const std::string problem = CheckReadable(file);
  if (!problem.empty()) {
    std::cerr << "velmor chat: " << problem << "\n";
    return kExitUsage;
  }

  int wake[2];
  if (pipe(wake) != 0) {
    std::perror("velmor chat: pipe");
    return kExitUsage;
  }
  for (int fd : wake) {
    // Nonblocking, so a full pipe cannot stall the timer thread inside Push. The close-on-exec
    // flag below keeps both ends out of programs started from here.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  bool saved = true;
  const bool interactive = isatty(0) && isatty(1);
  // Readline handles multibyte input by the terminal's character set.
  if (interactive) std::setlocale(LC_CTYPE, "");
  {
    ChatTerminal terminal(interactive);
    // Declared before the session, so it is destroyed after it and the session's reference stays
    // valid.
    OutputQueue queue;
    queue.wake_write = wake[1];
    ChatSession session(terminal, queue, setup);
    if (auto save = args.Value("--save-on-exit")) session.SetSaveOnExit(*save);
    if (interactive)
      terminal.PrintLine("Velmor chat with " + file + ". Type /help for commands, /quit or Ctrl-D to leave.");
    if (!session.Load(file, first_setup)) {
      close(wake[0]);
      close(wake[1]);
      return kExitUsage;
    }
    // Switched on after loading, so the trace begins with the conversation.
    if (args.Has("--trace")) session.SetTrace(true);
    // Shows what the start-up clauses said before the first prompt appears.
    session.PrintQueued();
    terminal.Run(
        "> ", [&session](const std::string& line) { return session.Line(line); }, wake[0],
        [&session] { session.PrintQueued(); });
    // Called while the pipe is open, because the Finalize clauses may still push texts.
    saved = session.End();
  }
  close(wake[0]);
  close(wake[1]);
  // Can be false only when --save-on-exit was given, so its value exists for the message.
  if (!saved) {
    std::cerr << "velmor chat: the brain was not saved to " << *args.Value("--save-on-exit") << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace velmor::cli

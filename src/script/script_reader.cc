// The script reader: one pass over script lines, each line handled by its
// kind against the reader's current objects (ReaderState, shared with the
// reads nested by INCLUDE) and the read's own context and line number.
//
// Every object is built with all its fields before its add operation sees
// it, and while its name is still empty: names come only from NAME-OBJECT
// and AUTO-NAME lines. A line that fails shows two messages (the error text
// with the line number, then the line as read), builds nothing and leaves
// the reader's state as it was.
#include "script/script_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "brain/authoring_limits.h"
#include "brain/auto_name.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/reader_state.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"
#include "platform/content_hash.h"
#include "platform/file_descriptors.h"
#include "platform/files.h"
#include "script/script_syntax.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// Where RESPONSE lines go, and whether member lines are taken.
enum class ReadContext { None, Collection, Pattern, StepPattern, Threshold, StateResponse };

// The size of one read from a script file.
constexpr size_t kReadChunk = 64 * 1024;
constexpr char kEndOfFileByte = '\x1A';

void Show(BrainClass& brain, const std::string& text) {
  if (brain.Engine->ShowMessage) brain.Engine->ShowMessage(text);
}

// Every read runs in an engine call, whose state holds the reader's.
ReaderState& StateOf(BrainClass& brain) { return brain.Engine->Call->Reader; }

// The reset at the start of every read; the INCLUDE chain stays.
void ResetReaderState(BrainClass& brain) {
  ReaderState& s = StateOf(brain);
  KnowledgeClass* first = brain.Modes().empty() ? nullptr : brain.Modes()[0];
  s.LastObject = first;
  s.CurMode = first;
  s.CurCollection = nullptr;
  s.CurPattern = nullptr;
  s.CurStepPattern = nullptr;
  s.CurProc = nullptr;
  s.CurStep = nullptr;
  s.CurThreshold = nullptr;
  s.CurStateResponse = nullptr;
  s.CurResponse = nullptr;
}

// An object that its add operation would not keep (a procedure, step or
// collection with an empty name) still becomes current, as the lines after
// it expect; it is detached at once, so nothing registers it or anything
// added to it, and it dies when the read's engine call ends.
template <class T>
T* KeepDetached(BrainClass& brain, std::unique_ptr<T> object) {
  T* raw = object.get();
  brain.Detach(std::move(object));
  return raw;
}

bool ReadFileNested(BrainClass& brain, const std::string& file_name);

// One read: a file or a list of lines.
class ScriptRead {
 public:
  // file_name is empty for lines held in memory.
  ScriptRead(BrainClass& brain, std::string file_name)
      : brain_(brain),
        s_(StateOf(brain)),
        file_name_(std::move(file_name)),
        source_(file_name_.empty() ? nullptr : &*brain.SourceFiles.insert(file_name_).first) {}

  ~ScriptRead() { FlushMembers(); }

  int LineNumber() const { return line_number_; }

  void Take(std::string_view line) {
    ++line_number_;
    switch (ClassifyLine(line, context_ == ReadContext::Collection)) {
      case kLineNone: Member(line); break;
      case kLineFact: Fact(line); break;
      case kLineStartCollection: StartCollection(line); break;
      case kLineEndCollection:
        FlushMembers();
        context_ = ReadContext::None;
        s_.CurCollection = nullptr;
        break;
      case kLineMode: Mode(line); break;
      case kLineState: {
        std::string_view rest = StripKeywordView(line);
        brain_.AddState(TakeBraceField(rest));
        break;
      }
      case kLineProcedure: Procedure(line); break;
      case kLineStep: Step(line); break;
      case kLineForMode: ForMode(line); break;
      case kLineForStep: ForStep(line); break;
      case kLineThreshold: Threshold(line); break;
      case kLineForState: ForState(line); break;
      case kLineFragment: Fragment(line); break;
      case kLineResponse: Response(line); break;
      case kLineTask: Task(line); break;
      case kLineNameObject: {
        std::string_view rest = StripKeywordView(line);
        NameLastObject(TakeBraceField(rest));
        break;
      }
      case kLineAutoName:
        if (s_.LastObject) NameLastObject(AutoName(brain_));
        break;
      case kLineInclude: Include(line); break;
      default: break;
    }
  }

 private:
  // Records where the object being built comes from.
  template <class T>
  T* Mark(T* object) {
    object->SourceFile = source_;
    object->SourceLine = source_ ? line_number_ : 0;
    return object;
  }

  void Error(const char* text, std::string_view line) {
    ScriptDiagnostic d{file_name_, line_number_, text, std::string(line)};
    if (brain_.Engine->OnDiagnostic) brain_.Engine->OnDiagnostic(d);
    if (brain_.Engine->OnDiagnostic && brain_.Engine->DiagnosticsOnly) return;
    Show(brain_, d.Message + std::to_string(d.Line));
    Show(brain_, d.LineText);
  }

  // Member lines of a sorted collection are gathered and merged in at the
  // end of the block: nothing can look at the collection in between, and
  // adding them one by one would move the members for every line.
  void Member(std::string_view line) {
    if (context_ != ReadContext::Collection || !s_.CurCollection) return;
    if (pending_target_ != s_.CurCollection) FlushMembers();
    if (!s_.CurCollection->Members.Sorted()) {
      s_.CurCollection->AddMember(std::string(line));
      return;
    }
    pending_target_ = s_.CurCollection;
    pending_members_.emplace_back(line);
  }

  void FlushMembers() {
    if (pending_target_ && !pending_members_.empty()) pending_target_->AddMembers(pending_members_);
    pending_members_.clear();
    pending_target_ = nullptr;
  }

  void Fact(std::string_view line) {
    std::string_view rest = StripKeywordView(line);
    std::string name = TakeBraceField(rest);
    std::string value = TakeBraceField(rest);
    brain_.AddFact(name, value);
  }

  void StartCollection(std::string_view line) {
    std::string_view rest = StripKeywordView(line);
    auto collection = std::make_unique<DataCollectionClass>();
    Mark(collection.get());
    collection->CollectionName = TakeBraceField(rest);
    if (AsciiUpper(TrimView(TakeBraceField(rest))) == "UNSORTED") collection->Members.SetSorted(false);
    DataCollectionClass* raw = collection.get();
    if (raw->CollectionName.empty()) {
      raw->Owner = &brain_;
      KeepDetached(brain_, std::move(collection));
    } else {
      const std::string name = raw->CollectionName;
      brain_.AddCollection(name, std::move(collection));
    }
    context_ = ReadContext::Collection;
    s_.CurCollection = raw;
    s_.LastObject = raw;
  }

  void Mode(std::string_view line) {
    std::string_view rest = StripKeywordView(line);
    auto mode = std::make_unique<KnowledgeClass>();
    Mark(mode.get());
    mode->ModeName = TakeBraceField(rest);
    KnowledgeClass* raw = mode.get();
    const std::string name = raw->ModeName;
    brain_.AddMode(name, std::move(mode));
    s_.CurMode = raw;
    s_.LastObject = raw;
  }

  void Procedure(std::string_view line) {
    std::string_view rest = StripKeywordView(line);
    auto proc = std::make_unique<ProcClass>();
    Mark(proc.get());
    proc->ProcName = TakeBraceField(rest);
    ProcClass* raw = proc.get();
    if (raw->ProcName.empty()) {
      // Owned by the brain in name only, so that whatever later lines
      // displace inside it also reaches the brain's graveyard.
      raw->Owner = &brain_;
      KeepDetached(brain_, std::move(proc));
    } else {
      const std::string name = raw->ProcName;
      brain_.AddProcedure(name, std::move(proc));
    }
    s_.CurProc = raw;
    s_.LastObject = raw;
  }

  void Step(std::string_view line) {
    if (!s_.CurProc) return Error("No Current Procedure In Line ", line);
    std::string_view rest = StripKeywordView(line);
    auto step = std::make_unique<StepClass>();
    Mark(step.get());
    step->StepName = TakeBraceField(rest);
    step->Prompt = TakeBraceField(rest);
    StepClass* raw = step.get();
    if (raw->StepName.empty()) {
      raw->Owner = s_.CurProc;
      KeepDetached(brain_, std::move(step));
    } else {
      const std::string name = raw->StepName;
      s_.CurProc->AddStep(name, std::move(step));
    }
    s_.CurStep = raw;
    s_.LastObject = raw;
  }

  void ForMode(std::string_view line) {
    if (!s_.CurMode) return Error("No Current Mode In Line ", line);
    // Make Code over a shared model adds to the conversation's own version
    // of the mode (the first one is the model's when the read starts).
    s_.CurMode = brain_.Own(s_.CurMode);
    if (!s_.CurMode) return Error("No Current Mode In Line ", line);
    std::string_view rest = StripKeywordView(line);
    auto pattern = std::make_unique<PatternClass>();
    Mark(pattern.get());
    pattern->OrderBonus = ReadPlainInteger(TakeCommaField(rest));
    pattern->OrderPenalty = ReadPlainInteger(TakeCommaField(rest));
    PatternClass* raw = pattern.get();
    s_.CurMode->AddPattern(std::move(pattern));
    context_ = ReadContext::Pattern;
    s_.CurPattern = raw;
    s_.LastObject = raw;
  }

  void ForStep(std::string_view line) {
    if (!s_.CurStep) return Error("No Current Step In Line ", line);
    auto step_pattern = std::make_unique<StepPatternClass>();
    Mark(step_pattern.get());
    StepPatternClass* raw = step_pattern.get();
    s_.CurStep->AddStepPattern(std::move(step_pattern));
    context_ = ReadContext::StepPattern;
    s_.CurStepPattern = raw;
    s_.LastObject = raw;
  }

  void Threshold(std::string_view line) {
    if (context_ == ReadContext::StepPattern)
      return Error("Can Not Add Threshold To a Procedure Step In Line ", line);
    if (!s_.CurPattern) return Error("No Current Clause In Line ", line);
    std::string_view rest = StripKeywordView(line);
    auto threshold = std::make_unique<ThresholdClass>();
    Mark(threshold.get());
    threshold->HitFrom = ReadIntField(TakeCommaField(rest));
    threshold->HitTo = ReadIntField(TakeCommaField(rest));
    ThresholdClass* raw = threshold.get();
    s_.CurPattern->AddThreshold(std::move(threshold));
    context_ = ReadContext::Threshold;
    s_.CurThreshold = raw;
    s_.LastObject = raw;
  }

  void ForState(std::string_view line) {
    if (context_ == ReadContext::StepPattern)
      return Error("Can Not Add State Responses To a Procedure Step In Line ", line);
    if (!s_.CurPattern) return Error("No Current Clause In Line ", line);
    std::string_view rest = StripKeywordView(line);
    auto state = std::make_unique<StateClass>();
    Mark(state.get());
    state->StateName = TakeBraceField(rest);
    StateClass* raw = state.get();
    s_.CurPattern->AddStateResponse(std::move(state));
    context_ = ReadContext::StateResponse;
    s_.CurStateResponse = raw;
    s_.LastObject = raw;
  }

  void Fragment(std::string_view line) {
    const bool in_step = context_ == ReadContext::StepPattern;
    if (in_step ? !s_.CurStepPattern : !s_.CurPattern) return Error("No Current Clause In Line ", line);
    std::string_view rest = StripKeywordView(line);
    auto fragment = std::make_unique<WordFragmentClass>();
    Mark(fragment.get());
    fragment->Relation = FragmentTypeFromName(TakeCommaField(rest));
    fragment->Bonus = ReadIntField(TakeCommaField(rest));
    fragment->Penalty = ReadIntField(TakeCommaField(rest));
    fragment->WordFrag = TakeBraceField(rest);
    fragment->TheName = TakeBraceField(rest);
    fragment->TheValue = TakeBraceField(rest);
    WordFragmentClass* raw = fragment.get();
    if (in_step) s_.CurStepPattern->AddFragment(std::move(fragment));
    else s_.CurPattern->AddFragment(std::move(fragment));
    s_.LastObject = raw;
  }

  // The four fields of a RESPONSE or TASK line, in reading order.
  template <class T>
  static void TakeActionFields(std::string_view line, T& object) {
    std::string_view rest = StripKeywordView(line);
    object.OutText = TakeBraceField(rest);
    object.ResponseType = ResponseTypeFromName(TakeCommaField(rest));
    object.TheName = TakeBraceField(rest);
    object.TheValue = TakeBraceField(rest);
  }

  void Response(std::string_view line) {
    const char* missing = nullptr;
    switch (context_) {
      case ReadContext::Pattern:
        if (!s_.CurPattern) missing = "No Current Clause In Line ";
        break;
      case ReadContext::StepPattern:
        if (!s_.CurStepPattern) missing = "No Current Step Clause In Line ";
        break;
      case ReadContext::Threshold:
        if (!s_.CurThreshold) missing = "No Current Threshold In Line ";
        break;
      case ReadContext::StateResponse:
        if (!s_.CurStateResponse) missing = "No Current State Response In Line ";
        break;
      default:
        missing = "Mode Error In Line ";
        break;
    }
    if (missing) return Error(missing, line);
    auto response = std::make_unique<ResponseClass>();
    Mark(response.get());
    TakeActionFields(line, *response);
    ResponseClass* raw = response.get();
    switch (context_) {
      case ReadContext::Pattern: s_.CurPattern->AddResponse(std::move(response)); break;
      case ReadContext::StepPattern: s_.CurStepPattern->AddResponse(std::move(response)); break;
      case ReadContext::Threshold: s_.CurThreshold->AddResponse(std::move(response)); break;
      default: s_.CurStateResponse->AddResponse(std::move(response)); break;
    }
    s_.CurResponse = raw;
    s_.LastObject = raw;
  }

  void Task(std::string_view line) {
    if (!s_.CurResponse) return Error("No Current Response In Line ", line);
    auto task = std::make_unique<TaskClass>();
    Mark(task.get());
    TakeActionFields(line, *task);
    TaskClass* raw = task.get();
    s_.CurResponse->AddTask(std::move(task));
    s_.LastObject = raw;
  }

  // Appends even an empty name or one already registered. A brain without
  // modes has nothing to name before the first object line.
  void NameLastObject(const std::string& name) {
    if (!s_.LastObject) return;
    // The first mode is a shared model's when a Make Code read starts: the
    // name goes on the conversation's own version of it.
    ModelObject* own = brain_.OwnObject(s_.LastObject);
    if (!own) return;
    if (s_.CurMode == s_.LastObject) s_.CurMode = static_cast<KnowledgeClass*>(own);
    s_.LastObject = own;
    brain_.RegisterName(name, s_.LastObject);
    s_.LastObject->Name = name;
  }

  void Include(std::string_view line) {
    std::string_view rest = StripKeywordView(line);
    const std::string path = TakeBraceField(rest);
    if (s_.RefuseIncludes) return Error("INCLUDE In a Snapshot In Line ", line);
    if (FileExists(path)) ReadFileNested(brain_, path);  // a refused file has shown why
  }

  BrainClass& brain_;
  ReaderState& s_;
  const std::string file_name_;
  const std::string* const source_;  // in brain_.SourceFiles; null for lines in memory
  ReadContext context_ = ReadContext::None;
  int line_number_ = 0;
  DataCollectionClass* pending_target_ = nullptr;  // where pending_members_ go
  std::vector<std::string> pending_members_;       // member lines not yet added
};

// What a read of a source up to its end or its first 0x1A byte found. A
// failed read leaves failed set; size counts the bytes before it.
struct ScriptScan {
  uint64_t size = 0;
  bool holds_cr = false;
  bool failed = false;
};

// Reads source to its end, its first 0x1A byte (nothing after it is read,
// so it cannot fail) or a failure, appending the bytes that count to kept
// when it is given.
ScriptScan ScanBytes(const ScriptByteSource& source, std::string* kept) {
  ScriptScan scan;
  std::vector<char> buffer(kReadChunk);
  while (true) {
    const long n = source(buffer.data(), buffer.size());
    if (n < 0) {
      scan.failed = true;
      break;
    }
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), kEndOfFileByte, static_cast<size_t>(n)));
    const size_t count = end ? static_cast<size_t>(end - buffer.data()) : static_cast<size_t>(n);
    if (!scan.holds_cr) scan.holds_cr = std::memchr(buffer.data(), '\r', count) != nullptr;
    if (kept) kept->append(buffer.data(), count);
    scan.size += count;
    if (end) break;
  }
  return scan;
}

// The line-end rule for a text. Text that holds a CR anywhere is cut as
// scripts have always been cut: a line ends at CR, an LF right after the CR
// is skipped and a lone LF is part of the line, so every file the writer
// wrote reads exactly as before. Text without any CR comes from an editor
// that ends lines with LF alone, and is cut at LF.
char LineEndFor(bool holds_cr) { return holds_cr ? '\r' : '\n'; }

// Cuts text into lines by one rule, fed in pieces of any size: a line whose
// end has not come yet is kept until it comes, and an LF that may follow a
// CR ending one piece is looked for at the start of the next. A last line
// without its line end counts only when it holds something, and not at all
// when the read failed.
class LineCutter {
 public:
  explicit LineCutter(char end_char) : end_char_(end_char) {}

  // Calls take(line) for every line that ends in bytes.
  template <class Take>
  void Feed(std::string_view bytes, Take&& take) {
    if (bytes.empty()) return;
    if (skip_lf_) {
      skip_lf_ = false;
      if (bytes.front() == '\n') bytes.remove_prefix(1);
    }
    while (!bytes.empty()) {
      const void* hit = std::memchr(bytes.data(), end_char_, bytes.size());
      if (!hit) {
        tail_.append(bytes);
        return;
      }
      const size_t n = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
      std::string_view line = bytes.substr(0, n);
      if (!tail_.empty()) {
        tail_.append(line);
        line = tail_;
      }
      bytes.remove_prefix(n + 1);
      if (end_char_ == '\r') {
        if (bytes.empty()) skip_lf_ = true;
        else if (bytes.front() == '\n') bytes.remove_prefix(1);
      }
      take(line);
      tail_.clear();
    }
  }

  // The unended last line, if any; failed tells whether the read failed.
  template <class Take>
  void Finish(bool failed, Take&& take) {
    if (!tail_.empty() && !failed) take(std::string_view(tail_));
    tail_.clear();
  }

 private:
  const char end_char_;
  bool skip_lf_ = false;  // the last piece ended with CR
  std::string tail_;      // the start of a line whose end has not come
};

// The end of a read: the unended last line, then the message of a failure.
bool EndRead(BrainClass& brain, const std::string& name, ScriptRead& read, LineCutter& cutter, bool failed) {
  cutter.Finish(failed, [&read](std::string_view line) { read.Take(line); });
  if (failed) {
    Show(brain, "Error reading " + name + " at line " + std::to_string(read.LineNumber() + 1));
    return false;
  }
  return true;
}

// The read of an opened regular file, in two passes so that the file's
// text is never held whole. The first pass reads it through source, whose
// reads charge the fuel and count the load bytes, with the loop that
// gathers any source (ScanBytes) but keeping nothing: it only finds the
// length that counts and whether a CR decides the line-end rule. The lines
// are then read again from fd, in pieces and free of charge. Every charge,
// limit and message therefore comes at the same point as if the bytes had
// been gathered first, and the lines (INCLUDE reads included) are taken
// after them, as always. A file that changes between the passes reads as
// the second pass finds it, up to the first pass's length, as a file
// changing during any read reads torn.
bool ReadOpenedFile(BrainClass& brain, const std::string& name, int fd, const ScriptByteSource& source) {
  EngineCall call(brain);
  ResetReaderState(brain);
  const ScriptScan scan = ScanBytes(source, nullptr);
  ScriptRead read(brain, name);
  LineCutter cutter(LineEndFor(scan.holds_cr));
  const auto take = [&read](std::string_view line) { read.Take(line); };
  bool failed = scan.failed;
  std::vector<char> buffer(kReadChunk);
  for (uint64_t at = 0; at < scan.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), scan.size - at));
    const long n = ReadFileAt(fd, buffer.data(), want, at);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;  // the file is shorter than it was
    at += static_cast<uint64_t>(n);
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), kEndOfFileByte, static_cast<size_t>(n)));
    cutter.Feed(std::string_view(buffer.data(), end ? static_cast<size_t>(end - buffer.data()) : static_cast<size_t>(n)),
                take);
    if (end) break;
  }
  return EndRead(brain, name, read, cutter, failed);
}

bool ReadFileNested(BrainClass& brain, const std::string& file_name) {
  ReaderState& s = StateOf(brain);
  if (s.LoadFiles >= brain.Engine->LoadLimits.MaxLoadFiles) {
    if (!s.LoadLimitShown)
      Show(brain, "Could not include file (more than " + std::to_string(brain.Engine->LoadLimits.MaxLoadFiles) +
                      " files in one read): " + file_name);
    s.LoadLimitShown = true;
    return false;
  }
  // Only a regular file is a script: opening does not wait for a pipe's
  // writer, and a folder or a device (one that never ends, like /dev/zero)
  // cannot be opened as a script.
  int fd = OpenRegularFile(file_name);
  uint64_t device = 0, inode = 0;
  if (fd >= 0 && !OpenFileIdentity(fd, device, inode)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    ResetReaderState(brain);
    Show(brain, "Could not open file: " + file_name);
    return false;
  }
  ++s.LoadFiles;
  for (const OpenScriptFile& open : s.OpenFiles) {
    if (open.Device == device && open.Inode == inode) {
      ::close(fd);
      Show(brain, "Could not include file (already being read): " + file_name);
      return false;
    }
  }
  if (static_cast<int>(s.OpenFiles.size()) >= kMaxIncludeDepth) {
    ::close(fd);
    Show(brain, "Could not include file (nested too deeply): " + file_name);
    return false;
  }
  // Closes the file and takes it off the chain however the read ends (a
  // message handler may throw through it). The chain may have been cut
  // short by a read that a message handler started meanwhile; only this
  // file is popped.
  struct OpenFrame {
    ReaderState& s;
    int fd;
    uint64_t device, inode;
    ~OpenFrame() {
      for (size_t i = s.OpenFiles.size(); i-- > 0;) {
        if (s.OpenFiles[i].Device == device && s.OpenFiles[i].Inode == inode) {
          s.OpenFiles.erase(s.OpenFiles.begin() + static_cast<long>(i));
          break;
        }
      }
      ::close(fd);
    }
  };
  OpenFrame frame{s, fd, device, inode};
  s.OpenFiles.push_back(OpenScriptFile{file_name, device, inode});
  ContentHash hash;  // of every byte the file gives
  const bool read = ReadOpenedFile(brain, file_name, fd, [fd, &s, &brain, &file_name, &hash](char* buffer, size_t size) -> long {
    while (true) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      hash.Add(buffer, static_cast<size_t>(n));
      brain.ChargeFuel(static_cast<uint64_t>(n));
      s.LoadBytes += static_cast<uint64_t>(n);
      if (s.LoadBytes > brain.Engine->LoadLimits.MaxLoadBytes) {
        if (!s.LoadLimitShown)
          Show(brain, "Could not read all of " + file_name + " (more than " + std::to_string(brain.Engine->LoadLimits.MaxLoadBytes) +
                          " bytes in one read)");
        s.LoadLimitShown = true;
        return -1;
      }
      return static_cast<long>(n);
    }
  });
  s.FileDigests.push_back(hash.Digest());
  return read;
}

// Starts the count of files and bytes when the outermost read starts.
class ReadLevel {
 public:
  explicit ReadLevel(BrainClass& brain) : s_(StateOf(brain)) {
    if (s_.ReadDepth++ == 0) {
      s_.LoadFiles = 0;
      s_.LoadBytes = 0;
      s_.LoadLimitShown = false;
      s_.FileDigests.clear();
    }
  }
  ~ReadLevel() { --s_.ReadDepth; }
  ReadLevel(const ReadLevel&) = delete;
  ReadLevel& operator=(const ReadLevel&) = delete;

 private:
  ReaderState& s_;
};

}  // namespace

static_assert(ReadLimits().MaxLoadFiles == kMaxLoadFiles && ReadLimits().MaxLoadBytes == kMaxLoadBytes,
              "the reader's limits start at the named ones");

bool ReadScriptSource(BrainClass& brain, const std::string& name, const ScriptByteSource& source) {
  EngineCall call(brain);
  ResetReaderState(brain);
  // The line-end rule depends on the whole text, and a source cannot be
  // read twice, so the text is taken first (a file is read in two passes
  // instead, see ReadOpenedFile).
  std::string text;
  const ScriptScan scan = ScanBytes(source, &text);
  ContentHash hash;
  hash.Add(text.data(), text.size());
  brain.OwnIdentity = ReadIdentity({hash.Digest()});
  ScriptRead read(brain, name);
  LineCutter cutter(LineEndFor(scan.holds_cr));
  cutter.Feed(text, [&read](std::string_view line) { read.Take(line); });
  return EndRead(brain, name, read, cutter, scan.failed);
}

bool ReadScriptFile(BrainClass& brain, const std::string& file_name) {
  EngineCall call(brain);
  ReadLevel level(brain);
  const bool read = ReadFileNested(brain, file_name);
  brain.OwnIdentity = ReadIdentity(StateOf(brain).FileDigests);
  return read;
}

void ReadScriptLines(BrainClass& brain, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  EngineCall call(brain);
  ReadLevel level(brain);
  ResetReaderState(brain);
  ScriptRead read(brain, std::string());
  for (const std::string& line : lines) read.Take(line);
}

void MakeCode(BrainClass& brain, const std::string& collection) {
  EngineCall call(brain);
  DataCollectionClass* c = brain.FindCollection(collection);
  if (!c) return;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(c->Members.Count()));
  uint64_t bytes = 0;
  for (const auto& e : c->Members.Entries()) {
    lines.push_back(e.Text);
    bytes += e.Text.size();
  }
  // Each line may make an object: the lines count against the brain's
  // self-authoring limits.
  if (lines.empty() || !MayAuthor(brain, lines.size(), bytes)) return;
  ReadScriptLines(brain, lines);
}

}  // namespace velmor

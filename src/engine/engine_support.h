// EngineSupport: what a brain needs to run that is neither its model nor
// its conversation. The brain owns one (BrainClass::Engine) and holds it
// through one pointer. Its host (a handle of the library, the velmor
// program, a test) sets the settings; the engine only reads them.
//
// The state of an engine call is not kept here: the outermost call on the
// brain owns it (engine/engine_call.h), and Call points at it while that
// call runs, so that calls nested in it (and objects detached meanwhile)
// find it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/program_start.h"

namespace velmor {

class BrainClass;
class ScoreObserver;
struct EngineCallState;

// One error of the script reader, as data: the message handler shows it as
// two messages (Message followed by the line number, then the line), and
// tools such as `velmor check` read it whole.
struct ScriptDiagnostic {
  std::string File;      // the file being read; empty for lines held in memory
  int Line = 0;          // 1-based
  std::string Message;   // the reader's text, ending in a blank ("Mode Error In Line ")
  std::string LineText;  // the line as read
};

// The most one read (a file and its INCLUDE reads, or lines of Make Code)
// may take in: files opened and bytes read. They start as the reader's
// kMaxLoadFiles and kMaxLoadBytes (script/script_reader.h); tests lower them.
struct ReadLimits {
  long MaxLoadFiles = 10000;
  uint64_t MaxLoadBytes = uint64_t{256} << 20;
};

// How often each road to a mode's best pattern was taken
// (match/pattern_index.h), for tests and benchmarks: counted per brain,
// never in the index, which a shared model's conversations only read.
struct PatternIndexStats {
  long IndexedPasses = 0;   // answered through the index
  long FullScans = 0;       // answered by the full scan
  long CompiledScans = 0;   // of those, through the scan's compiled layout
  long ReplayedScans = 0;   // runs of patterns that the layout scored on a reused expansion of the input
  long IndexedRests = 0;    // of those, passes whose rest the index took once the input was no longer expanded
  long Builds = 0;          // whole rebuilds
  long Appends = 0;         // patterns taken in incrementally
};

struct EngineSupport {
 private:
  // Declared first, so that TickLock can start out pointing at it.
  std::shared_ptr<std::recursive_timed_mutex> own_tick_lock_ = std::make_shared<std::recursive_timed_mutex>();

 public:
  // ---- Set by the host ------------------------------------------------------
  MessageHandler ShowMessage = DefaultMessageHandler;  // "message boxes"
  // Sees every script error before it is shown; may be empty.
  std::function<void(const ScriptDiagnostic&)> OnDiagnostic;
  // With OnDiagnostic set: script errors reach it alone, not ShowMessage.
  bool DiagnosticsOnly = false;
  // Sees the scoring passes; may be null; not owned. A turn reads it when
  // it opens and passes it down (engine/turn.h).
  ScoreObserver* Observer = nullptr;
  // Options a host sets per brain (velmor_set_option). FullScan: score every
  // pattern of a mode in order, bypassing any index; Fuel: the work budget
  // of one engine call, 0 for the default. The scoring and budget code reads
  // them; nothing else changes them.
  bool FullScan = false;
  // Forces the full scan's plain path (every pattern scored through
  // PatternClass::Score) rather than its compiled form (match/scan_layout.h):
  // the reference that tests hold the compiled form to.
  bool PlainFullScan = false;
  int64_t Fuel = 0;
  // An outermost engine call ran out of its fuel; set by EngineCall, read
  // and cleared by the host (the library's status of a call).
  bool FuelRanOut = false;
  // NativeCode: Action starts programs, External and CallDLL load
  // libraries; off, they do nothing and the first says so (once a brain).
  bool NativeCode = true;
  bool NativeRefusalShown = false;
  // Forces the expander to make every replacement one at a time, as the
  // rules state them, without the shortcut that makes a self-reproducing
  // token's replacements at once (expand/expand.cc); for the tests that
  // hold the two to each other.
  bool PlainExpansion = false;
  ReadLimits LoadLimits;

  // ---- The volition timer's plumbing, set by the host -----------------------
  // Taken by every volition tick; the library points it at its own lock so
  // that a tick never overlaps an export call. Not owned; a lock set here
  // must outlive every tick of the brain. Until then it is the brain's own.
  std::recursive_timed_mutex* TickLock = own_tick_lock_.get();
  // When set, runs each volition tick in place of VolitionTick (with
  // TickLock held); the library uses it to account for the tick as a call.
  std::function<void(BrainClass&)> TickWrapper;
  // TickLock, for a tick to hold until it has released it. The brain's own
  // lock comes as a share of it: the tick may destroy the brain, and the
  // lock must survive until it is released. A lock set from outside is not
  // owned here (its owner outlives ticks).
  std::shared_ptr<std::recursive_timed_mutex> TickLockForTick() const {
    using SharedLock = std::shared_ptr<std::recursive_timed_mutex>;
    return TickLock == own_tick_lock_.get() ? own_tick_lock_ : SharedLock(SharedLock(), TickLock);
  }

  // ---- Services the engine uses ---------------------------------------------
  ClockClass Clock;      // the clock; tests replace its source
  ChildReaper Children;  // programs started by "Action"

  // ---- What the brain's passes did (tests and benchmarks read it) ----------
  PatternIndexStats IndexStats;

  // ---- Run-time self-authoring so far ---------------------------------------
  // Create AutoPattern, Add Response, Add Fragment, Make Code, across calls:
  // see kMaxAuthoredObjects (brain/authoring_limits.h).
  uint64_t AuthoredObjects = 0;
  uint64_t AuthoredBytes = 0;
  bool AuthoringLimitShown = false;
  // The host's own limit of those bytes (VELMOR_OPTION_AUTHOR_BYTES: a
  // server caps what each session may teach itself); 0 for the default.
  uint64_t MaxAuthoredBytes = 0;

  // ---- The running call -----------------------------------------------------
  // The state of the outermost engine call running on the brain; null when
  // none runs. Set and cleared by EngineCall only.
  EngineCallState* Call = nullptr;
};

}  // namespace velmor

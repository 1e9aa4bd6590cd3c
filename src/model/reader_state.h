// The script reader's shared state: the "current" objects that a line adds
// to, shared by a read and the reads nested in it by INCLUDE lines. It owns
// none of them; the brain and its objects do, and a read holds an engine
// call for its whole duration so that objects displaced meanwhile (a MODE
// line replacing a mode) outlive it. The state of that call keeps one
// (engine/engine_call.h), so brains never share it. Between reads the
// references mean nothing: every read resets them before use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

class ModelObject;
class KnowledgeClass;
class DataCollectionClass;
class PatternClass;
class StepPatternClass;
class ProcClass;
class StepClass;
class ThresholdClass;
class StateClass;
class ResponseClass;

// A file of the current chain of INCLUDE reads. Files are told apart by
// device and inode, so that two names of one file ("a.vlf", "./a.vlf", a
// link) are one file.
struct OpenScriptFile {
  std::string Name;     // as the including line gave it
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

struct ReaderState {
  ModelObject* LastObject = nullptr;              // what NAME-OBJECT / AUTO-NAME names
  KnowledgeClass* CurMode = nullptr;              // where FOR-MODE adds patterns
  DataCollectionClass* CurCollection = nullptr;   // where member lines go
  PatternClass* CurPattern = nullptr;             // the last FOR-MODE pattern ("clause")
  StepPatternClass* CurStepPattern = nullptr;     // the last FOR-STEP ("step clause")
  ProcClass* CurProc = nullptr;                   // the last PROCEDURE
  StepClass* CurStep = nullptr;                   // the last STEP
  ThresholdClass* CurThreshold = nullptr;         // the last THRESHOLD
  StateClass* CurStateResponse = nullptr;         // the last FOR-STATE
  ResponseClass* CurResponse = nullptr;           // the last RESPONSE
  // The files of the current chain of INCLUDE reads, outermost first, to
  // refuse cycles. Not touched by the reset at the start of a read.
  std::vector<OpenScriptFile> OpenFiles;
  // Reads running (a file, its INCLUDE reads, lines of Make Code), and what
  // the outermost of them has read in all, INCLUDE reads included: the
  // files opened and their bytes (see kMaxLoadFiles, kMaxLoadBytes).
  int ReadDepth = 0;
  long LoadFiles = 0;
  uint64_t LoadBytes = 0;
  bool LoadLimitShown = false;  // the limit's message is shown once per load
  // The hash of each file the outermost read took in, in order: what the
  // read's identity is made of (platform/content_hash.h).
  std::vector<std::array<uint8_t, 16>> FileDigests;
  // Set while a snapshot's script is read: a snapshot holds its whole
  // brain, and one from outside must not make the reader open other files,
  // so its INCLUDE lines are errors.
  bool RefuseIncludes = false;
};

}  // namespace velmor

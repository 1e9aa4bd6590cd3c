// The script reader's shared state: the "current" objects that a line adds
// to, shared by a read and the reads nested in it by INCLUDE lines. It owns
// none of them. Each brain keeps one, so brains never share it.
#pragma once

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
  // The files of the current chain of INCLUDE reads, to refuse cycles.
  std::vector<std::string> OpenFiles;
};

}  // namespace velmor

// TaskClass: one typed action of a "Task List" response, with up to three
// text arguments. Owned by its response.
#pragma once

#include <cstdint>
#include <string>

#include "model/model_object.h"
#include "text/sparse_text.h"

namespace velmor {

class ResponseClass;

// The most task steps of all the runs of task lists within one outermost
// engine call, nested runs included; the run that reaches it ends silently
// (a "Goto" loop without exit ends here). A run nested in another (Submit
// This, Do Response For, a host callback) spends the same budget, so a loop
// that submits input whose answer loops again ends after this many steps in
// all instead of multiplying its steps at every level.
inline constexpr long kMaxCallTaskSteps = 1000000;
// The most tasks one run performs: the first run of a call has the whole
// call budget, later ones what is left of it.
inline constexpr int kMaxTaskSteps = static_cast<int>(kMaxCallTaskSteps);

class TaskClass : public ModelObject {
 public:
  TaskClass();

  uint8_t ResponseType = 0;
  std::string OutText;
  SparseText TheName;
  SparseText TheValue;
  ResponseClass* Owner = nullptr;
};

// "Log This": appends line and CR LF to file_name, creating it when missing;
// every failure is ignored.
void AppendLine(const std::string& file_name, const std::string& line);

}  // namespace velmor

// TaskClass: one typed action of a "Task List" response, with up to three
// text arguments. Owned by its response.
#pragma once

#include <cstdint>
#include <string>

#include "model/model_object.h"

namespace velmor {

class ResponseClass;

// The most tasks one run of a task list performs; a run that reaches it
// ends silently (a "Goto" loop without exit ends here).
inline constexpr int kMaxTaskSteps = 1000000;
// The most task steps of all the runs within one outermost engine call,
// nested runs included. A run nested in another (Submit This, Do Response
// For, a host callback) spends the same budget, so a loop that submits input
// whose answer loops again ends after this many steps in all instead of
// multiplying its steps at every level. The first run of a call always has
// its full kMaxTaskSteps.
inline constexpr long kMaxCallTaskSteps = kMaxTaskSteps;

class TaskClass : public ModelObject {
 public:
  TaskClass();

  uint8_t ResponseType = 0;
  std::string OutText;
  std::string TheName;
  std::string TheValue;
  ResponseClass* Owner = nullptr;
};

// "Log This": appends line and CR LF to file_name, creating it when missing;
// every failure is ignored.
void AppendLine(const std::string& file_name, const std::string& line);

}  // namespace velmor

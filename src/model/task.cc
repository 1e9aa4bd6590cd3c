// Tasks, and the "Log This" action.
#include "model/task.h"

#include "platform/files.h"

namespace velmor {

TaskClass::TaskClass() : ModelObject(ObjectKind::Task) {}

void AppendLine(const std::string& file_name, const std::string& line) {
  AppendToFile(file_name, line + "\r\n");
}

}  // namespace velmor

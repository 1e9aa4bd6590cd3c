// The one table of 40 response and task types. Values 0 to 11 are the
// response kinds, 12 to 39 the task kinds; a response and a task may hold
// any value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

enum ResponseType : uint8_t {
  kRespNone = 0,
  kRespJustText = 1,
  kRespModeChange = 2,
  kRespNested = 3,
  kRespAssignment = 4,
  kRespAction = 5,
  kRespResetHits = 6,
  kRespStateChange = 7,
  kRespResetState = 8,
  kRespTaskList = 9,
  kRespResetKMHits = 10,
  kRespResetBrainHits = 11,
  kTaskAddToCollection = 12,
  kTaskRemoveFromCollection = 13,
  kTaskSubmitThis = 14,
  kTaskLogThis = 15,
  kTaskStartProc = 16,
  kTaskGotoStep = 17,
  kTaskHaltProc = 18,
  kTaskAskLorewell = 19,
  kTaskCallProc = 20,
  kTaskProcReturn = 21,
  kTaskSelfModify = 22,
  kTaskLoadCollection = 23,
  kTaskSaveCollection = 24,
  kTaskClearCollection = 25,
  kTaskParseCollection = 26,
  kTaskDeleteObject = 27,
  kTaskMakeCode = 28,
  kTaskMergeCollection = 29,
  kTaskDoResponseFor = 30,
  kTaskWordsToCollection = 31,
  kTaskCreateAutoPattern = 32,
  kTaskAddResponse = 33,
  kTaskAddFragment = 34,
  kTaskSetUnsorted = 35,
  kTaskSetLabel = 36,
  kTaskGoto = 37,
  kTaskBranchIf = 38,
  kTaskCallDLL = 39,
};

inline constexpr int kResponseTypeCount = 40;

// ResponseTypeFromName(" just text ") -> 1; a name in no entry gives 0.
uint8_t ResponseTypeFromName(std::string_view name);
// ResponseTypeName(39) -> "CallDLL"; a value outside the table gives "None".
const std::string& ResponseTypeName(int type);

}  // namespace velmor

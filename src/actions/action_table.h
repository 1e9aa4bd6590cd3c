// The table of actions behind the 40 response and task types; its handlers
// and flags come from the type list, model/response_types.def. A response
// of a task type and a task of that type run the same handler; the context
// arguments say which of the two is running and carry what differs.
#pragma once

#include <string>

namespace velmor {

class ResponseClass;
class TurnContext;

// What one action is given besides its turn (whose brain and input it
// works on).
struct ActionArgs {
  ResponseClass& response;       // R: the response, or the one whose task list runs
  const std::string& out;        // O, already expanded
  const std::string& the_name;   // A before expansion
  const std::string& the_value;  // B before expansion
  // Set when a response runs the action; the handler may change its reply
  // text. Null inside a task list.
  std::string* reply;

  bool InResponse() const { return reply != nullptr; }
  // A and B expanded in the turn.
  std::string A(TurnContext& turn) const;
  std::string B(TurnContext& turn) const;
};

using ActionHandler = void (*)(TurnContext& turn, ActionArgs& args);

struct ActionEntry {
  ActionHandler handler;
  // The response's reply text is empty: the action takes OutText as its
  // argument instead of speaking it.
  bool takes_out_text;
};

// The entry for type value; values without an action (and above 39) give an
// entry whose handler marks the reply of a response as unknown.
const ActionEntry& ActionFor(int type);

}  // namespace velmor

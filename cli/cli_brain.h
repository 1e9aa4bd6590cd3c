// A brain of the multi-brain interface as the velmor program uses it: one
// handle, its output, messages and script diagnostics sent to functions of
// the program, and the set-up options applied around every load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "velmor/velmor_brain.h"

namespace velmor::cli {

class CliBrain {
 public:
  using TextFn = std::function<void(const std::string&)>;

  // output: every output text, in order (from the volition timer's thread
  // too, while the brain is awake). messages: the engine's messages and the
  // script diagnostics as "FILE:LINE: message". Each runs under the
  // handle's lock, so neither may wait for a lock the program holds while
  // it calls the brain.
  CliBrain(TextFn output, TextFn messages);
  ~CliBrain();
  CliBrain(const CliBrain&) = delete;
  CliBrain& operator=(const CliBrain&) = delete;

  velmor_brain* Handle() const { return brain_; }

  // Loads file: seeds first, sets the facts after. The status of
  // velmor_load; script errors are counted in ScriptErrors().
  velmor_status Load(const std::string& file, const BrainSetup& setup);
  // Reads the file again, keeping the conversation (velmor_reload).
  velmor_status Reload(const std::string& file);
  int ScriptErrors() const { return script_errors_; }

  // One cycle; the texts go to the output function.
  void Reply(const std::string& input);

  std::string Fact(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> Facts() const;
  std::string State() const { return Text(velmor_get_state); }
  std::string Mode() const { return Text(velmor_get_mode); }
  std::string Proc() const { return Text(velmor_get_proc); }
  std::string Step() const { return Text(velmor_get_step); }
  // The members of a collection, or nothing when there is none.
  std::vector<std::string> Members(const std::string& collection) const;

 private:
  std::string Text(size_t (*get)(velmor_brain*, char*, size_t)) const;

  velmor_brain* brain_;
  TextFn output_, messages_;
  int script_errors_ = 0;
};

// A whole text through a rule-4 getter: measure, then fetch.
template <class Get>
std::string FetchText(Get get) {
  std::string text(256, '\0');
  const size_t n = get(text.data(), text.size());
  if (n >= text.size()) {
    text.assign(n + 1, '\0');
    get(text.data(), text.size());
  }
  text.resize(n);
  return text;
}

}  // namespace velmor::cli

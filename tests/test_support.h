// Shared fixtures of the test suite: brains built through the C++ API with
// a fixed seed and clock, and small builders that keep tests short.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/brain.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"

namespace velmor::test {

// A brain that queues its output, with a seeded generator and a clock that
// the test moves by hand.
struct TestBrain {
  double now = 45000.0;  // days since 1899-12-30 (2023-03-15)
  std::vector<std::string> messages;
  std::unique_ptr<BrainClass> brain;

  TestBrain();
  BrainClass& operator*() { return *brain; }
  BrainClass* operator->() { return brain.get(); }
  // The reply to input, as GetResponseFor returns it.
  std::string Ask(const std::string& input) { return brain->GetResponseFor(input); }
  // Everything queued so far, joined like GetResponseFor joins it.
  std::string Drain();
  KnowledgeClass& FirstMode() { return *brain->Modes()[0]; }
};

std::unique_ptr<WordFragmentClass> MakeFragment(uint8_t type, const std::string& word, int32_t bonus = 0,
                                                int32_t penalty = 0, const std::string& the_name = "",
                                                const std::string& the_value = "");
std::unique_ptr<ResponseClass> MakeResponse(uint8_t type, const std::string& out_text,
                                            const std::string& the_name = "", const std::string& the_value = "");
std::unique_ptr<TaskClass> MakeTask(uint8_t type, const std::string& out_text, const std::string& the_name = "",
                                    const std::string& the_value = "");

// Adds a pattern to mode with one fragment per word (type AND) and a "Just
// Text" response; returns the pattern.
PatternClass* AddSimplePattern(KnowledgeClass& mode, const std::vector<std::string>& and_words,
                               const std::string& reply, const std::string& name = "");

// One model operation in a turn of its own, as an engine call opens one:
// what a test asks of a single pattern, fragment or response. A fragment
// sees the input as it stands, not expanded (a pattern's Score expands it).
int32_t Score(PatternClass& pattern, const std::string& input);
int32_t Score(StepPatternClass& step_pattern, const std::string& input);
int32_t Evaluate(WordFragmentClass& fragment, const std::string& input, int& position);
std::string RemainingText(PatternClass& pattern, const std::string& text);
std::string RemainingText(StepPatternClass& step_pattern, const std::string& text);
void ResolveToString(ResponseClass& response, const std::string& input);
void RunTaskList(ResponseClass& response, const std::string& input);

// A temporary folder removed with the object.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path + "/" + name; }
};

std::string ReadFileBytes(const std::string& name);
// A structural dump of the saved model of brain (states, modes, patterns and
// everything below them, procedures, facts, collections), one object a line
// with its fields and object name; then, with registry set, the NameRegistry
// entries with the kind and position of their objects.
std::string DumpModel(const BrainClass& brain, bool registry = false);
void WriteFileBytes(const std::string& name, const std::string& bytes);

}  // namespace velmor::test

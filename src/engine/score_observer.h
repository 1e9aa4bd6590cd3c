// An observer of the engine's real scoring pass, for traces: it sees every
// fragment's contribution, every pattern's total and which pattern fired,
// and then what the firing did: each response run, each step prompt spoken,
// and the patterns fired by volition or by Do Response For. It must not
// change the brain; it only records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmor {

class PatternClass;
class StepPatternClass;
class WordFragmentClass;
class KnowledgeClass;
class StepClass;
class ResponseClass;
class ModelObject;

class ScoreObserver {
 public:
  std::function<void(const PatternClass&, const WordFragmentClass&, int32_t)> OnFragment;
  std::function<void(const PatternClass&, int32_t total, bool in_order)> OnPatternScored;
  std::function<void(const PatternClass&)> OnPatternFired;
  std::function<void(const StepPatternClass&, int32_t total)> OnStepPatternScored;
  // Which mode or procedure step answers an input, before its pass starts.
  std::function<void(const KnowledgeClass&)> OnModeRespond;
  // The route an untraced pass of the mode would take, and why (a traced
  // one scores every pattern in order).
  std::function<void(const KnowledgeClass&, std::string_view route)> OnRoute;
  std::function<void(const StepClass&)> OnStepRespond;
  std::function<void(const StepPatternClass&, const WordFragmentClass&, int32_t)> OnStepFragment;
  std::function<void(const StepPatternClass&)> OnStepPatternFired;
  // A response about to run (its owner: pattern, threshold, state response
  // or step pattern).
  std::function<void(const ResponseClass&)> OnResponse;
  // A step's prompt, as it is spoken.
  std::function<void(const StepClass&, const std::string& prompt)> OnPrompt;
  // A pattern about to fire by volition, before its scoring pass.
  std::function<void(const PatternClass&)> OnVolition;
  // A pattern or step pattern about to fire through Do Response For.
  std::function<void(const ModelObject&)> OnDirect;

  void Fragment(const PatternClass& p, const WordFragmentClass& f, int32_t s) const {
    if (OnFragment) OnFragment(p, f, s);
  }
  void PatternScored(const PatternClass& p, int32_t total, bool in_order) const {
    if (OnPatternScored) OnPatternScored(p, total, in_order);
  }
  void PatternFired(const PatternClass& p) const {
    if (OnPatternFired) OnPatternFired(p);
  }
  void StepPatternScored(const StepPatternClass& sp, int32_t total) const {
    if (OnStepPatternScored) OnStepPatternScored(sp, total);
  }
  void ModeRespond(const KnowledgeClass& mode) const {
    if (OnModeRespond) OnModeRespond(mode);
  }
  void Routed(const KnowledgeClass& mode, std::string_view route) const {
    if (OnRoute) OnRoute(mode, route);
  }
  void StepRespond(const StepClass& step) const {
    if (OnStepRespond) OnStepRespond(step);
  }
  void StepFragment(const StepPatternClass& sp, const WordFragmentClass& f, int32_t s) const {
    if (OnStepFragment) OnStepFragment(sp, f, s);
  }
  void StepPatternFired(const StepPatternClass& sp) const {
    if (OnStepPatternFired) OnStepPatternFired(sp);
  }
  void Response(const ResponseClass& r) const {
    if (OnResponse) OnResponse(r);
  }
  void Prompt(const StepClass& step, const std::string& prompt) const {
    if (OnPrompt) OnPrompt(step, prompt);
  }
  void Volition(const PatternClass& p) const {
    if (OnVolition) OnVolition(p);
  }
  void Direct(const ModelObject& object) const {
    if (OnDirect) OnDirect(object);
  }
};

}  // namespace velmor

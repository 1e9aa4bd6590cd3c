// PatternClass: one rule of a mode. Its fragments score an input; firing it
// counts a hit, lets thresholds and state responses replace its responses,
// and runs one response picked at random. Owned by its mode; owns its
// fragments, responses, thresholds and state responses.
//
// The data and its owner chain are model/pattern.cc's; scoring and adding
// children (which registers them and tells the index) match/pattern.cc's;
// firing actions/firing.cc's (FirePattern).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_object.h"
#include "model/owned_list.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class WordFragmentClass;
class ResponseClass;
class ThresholdClass;
class StateClass;
class TurnContext;

// The delay that a Volition fragment whose text is no number gives.
inline constexpr double kNoVolitionDelay = 9999999.99;

class PatternClass : public ModelObject {
 public:
  PatternClass();
  ~PatternClass() override;

  OwnedList<WordFragmentClass> Fragments;
  OwnedList<ResponseClass> Responses;
  // The fields below are ordered by size, so that no padding falls between
  // them: a brain holds a hundred thousand patterns.
  KnowledgeClass* Owner = nullptr;
  double VolitionWhen = 0;   // days
  int32_t OrderBonus = 0;
  int32_t OrderPenalty = 0;
  bool HasVolition = false;
  bool HasInitialize = false;
  bool HasFinalize = false;

  BrainClass* Brain() const;
  // The thresholds and the state responses, in the order added. Few
  // patterns have any, so both lists live in a part of the pattern that the
  // first one added makes; without it they read as empty lists.
  const std::vector<std::unique_ptr<ThresholdClass>>& Thresholds() const;
  const std::vector<std::unique_ptr<StateClass>>& StateResponses() const;
  // The same lists, to take a child out of (object deletion).
  std::vector<std::unique_ptr<ThresholdClass>>& ThresholdList();
  std::vector<std::unique_ptr<StateClass>>& StateResponseList();
  void AddFragment(std::unique_ptr<WordFragmentClass> fragment);
  void AddResponse(std::unique_ptr<ResponseClass> response);
  void AddThreshold(std::unique_ptr<ThresholdClass> threshold);
  void AddStateResponse(std::unique_ptr<StateClass> state_response);
  // The score for the turn's input; points the turn at this pattern.
  int32_t Score(TurnContext& turn);

 private:
  struct Conditional;  // the thresholds and state responses
  Conditional& MakeConditional();
  std::unique_ptr<Conditional> conditional_;  // null while both lists are empty
};

// Reads a Volition fragment's text as a delay in days: trimmed, a decimal
// number in the locale's format; kNoVolitionDelay when it is none.
double ReadVolitionDelay(const std::string& text);

}  // namespace velmor

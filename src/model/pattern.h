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

  // The fields are laid out for size (72 bytes, a brain holds a million
  // patterns): the marks first, in the byte that the base class leaves
  // free, and the volition delay, which few patterns have, in the part
  // that thresholds and state responses live in.
  bool HasVolition : 1 = false;
  bool HasInitialize : 1 = false;
  bool HasFinalize : 1 = false;
  OwnedList<WordFragmentClass> Fragments;
  OwnedList<ResponseClass> Responses;
  KnowledgeClass* Owner = nullptr;
  int32_t OrderBonus = 0;
  int32_t OrderPenalty = 0;

  // The volition delay in days (the number of its Volition fragment); 0
  // until set.
  double VolitionWhen() const;
  void SetVolitionWhen(double days);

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
  struct Conditional;  // the thresholds, the state responses and the volition delay
  Conditional& MakeConditional();
  std::unique_ptr<Conditional> conditional_;  // null while both lists are empty
};

// Reads a Volition fragment's text as a delay in days: trimmed, a decimal
// number in the locale's format; kNoVolitionDelay when it is none.
double ReadVolitionDelay(const std::string& text);

}  // namespace velmor

// PatternClass: one rule of a mode. Its fragments score an input; firing it
// counts a hit, lets thresholds and state responses replace its responses,
// and runs one response picked at random. Owned by its mode; owns its
// fragments, responses, thresholds and state responses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brain/model_object.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class WordFragmentClass;
class ResponseClass;
class ThresholdClass;
class StateClass;
struct ScoringInput;

// The delay that a Volition fragment whose text is no number gives.
inline constexpr double kNoVolitionDelay = 9999999.99;

class PatternClass : public ModelObject {
 public:
  PatternClass();
  ~PatternClass() override;

  std::vector<std::unique_ptr<WordFragmentClass>> Fragments;
  std::vector<std::unique_ptr<ResponseClass>> Responses;
  std::vector<std::unique_ptr<ThresholdClass>> Thresholds;
  std::vector<std::unique_ptr<StateClass>> StateResponses;
  int32_t HitCount = 0;
  KnowledgeClass* Owner = nullptr;
  bool HasVolition = false;
  double VolitionWhen = 0;   // days
  double LastVolition = 0;   // clock time of the last volition try; 0 none
  bool HasInitialize = false;
  bool HasFinalize = false;
  int32_t OrderBonus = 0;
  int32_t OrderPenalty = 0;

  BrainClass* Brain() const;
  void AddFragment(std::unique_ptr<WordFragmentClass> fragment);
  void AddResponse(std::unique_ptr<ResponseClass> response);
  void AddThreshold(std::unique_ptr<ThresholdClass> threshold);
  void AddStateResponse(std::unique_ptr<StateClass> state_response);
  int32_t Score(const std::string& input);
  // The same with the input prepared once for a whole pass (no caret in it).
  int32_t Score(const ScoringInput& input);
  void Fire(const std::string& input);
  void VolitionCheck();
  void ResetVolition() { LastVolition = 0; }
  std::string RemainingText(const std::string& text);
  void ClauseInit();
  void ClauseFinal();
};

// Reads a Volition fragment's text as a delay in days: trimmed, a decimal
// number in the locale's format; kNoVolitionDelay when it is none.
double ReadVolitionDelay(const std::string& text);

}  // namespace velmor

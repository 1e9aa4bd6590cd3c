// State responses and hit-count thresholds: the two ways a pattern swaps
// its own responses for others, by the brain's current state or by its hit
// count. Each owns its responses and is owned by its pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_object.h"
#include "model/owned_list.h"

namespace velmor {

class PatternClass;
class ResponseClass;
class BrainClass;

class StateClass : public ModelObject {
 public:
  StateClass();
  ~StateClass() override;

  std::string StateName;  // the state in which Responses replace the pattern's own
  OwnedList<ResponseClass> Responses;
  PatternClass* Owner = nullptr;

  BrainClass* Brain() const;
  void AddResponse(std::unique_ptr<ResponseClass> response);
};

class ThresholdClass : public ModelObject {
 public:
  ThresholdClass();
  ~ThresholdClass() override;

  int32_t HitFrom = 0;  // inclusive
  int32_t HitTo = 0;    // inclusive
  OwnedList<ResponseClass> Responses;
  PatternClass* Owner = nullptr;

  BrainClass* Brain() const;
  void AddResponse(std::unique_ptr<ResponseClass> response);
};

}  // namespace velmor

// The random number generator of a brain. Each brain owns one, seeded from
// the clock when the brain is created; tests seed it to make choices
// reproducible.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace velmor {

class RandomClass {
 public:
  RandomClass() { SeedFromClock(); }
  void Seed(uint64_t seed) { engine_.seed(seed); }
  void SeedFromClock();
  // A uniform index from 0 to count - 1; 0 when count is 0 or less.
  int Below(int count);
  // The generator's whole state as text, and back (snapshots continue a
  // conversation with the same random choices); false leaves it unchanged.
  std::string State() const;
  bool SetState(const std::string& state);

 private:
  std::mt19937_64 engine_;
};

}  // namespace velmor

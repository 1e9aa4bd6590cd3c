// The random number generator of a brain. Each brain owns one, seeded from
// the clock when the brain is created; tests seed it to make choices
// reproducible.
//
// The generator also knows how it got where it is: the seed and the number
// of numbers drawn since, so that a conversation's record can give its
// generator back in two numbers instead of the engine's whole state.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace velmor {

class RandomClass {
 public:
  RandomClass() { SeedFromClock(); }
  void Seed(uint64_t seed);
  void SeedFromClock();
  // A uniform index from 0 to count - 1; 0 when count is 0 or less.
  int Below(int count);
  // The generator's whole state as text, and back (snapshots continue a
  // conversation with the same random choices); false leaves it unchanged.
  std::string State() const;
  bool SetState(const std::string& state);
  // The seed and how many numbers were drawn since: false when the
  // generator was set from a whole state (SetState) and neither is known.
  bool Origin(uint64_t& seed, uint64_t& draws) const;
  // Seeds the generator and draws what was drawn since: the state Origin
  // told.
  void SetOrigin(uint64_t seed, uint64_t draws);

 private:
  // The engine, counting the numbers drawn from it.
  struct Counted {
    using result_type = std::mt19937_64::result_type;
    static constexpr result_type min() { return std::mt19937_64::min(); }
    static constexpr result_type max() { return std::mt19937_64::max(); }
    result_type operator()() {
      ++draws;
      return engine();
    }
    std::mt19937_64 engine;
    uint64_t draws = 0;
  };
  Counted engine_;
  uint64_t seed_ = 0;
  bool origin_known_ = true;
};

}  // namespace velmor

// Seeding and uniform draws.
#include "platform/random.h"

#include <chrono>
#include <sstream>

namespace velmor {

void RandomClass::Seed(uint64_t seed) {
  engine_.engine.seed(seed);
  // The count restarts with the seed, so seed_ and draws together tell where the engine stands.
  engine_.draws = 0;
  seed_ = seed;
  origin_known_ = true;
}

void RandomClass::SeedFromClock() {
  Seed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int RandomClass::Below(int count) {
  if (count <= 1) return 0;
  std::uniform_int_distribution<int> d(0, count - 1);
  // Drawing goes through the counting wrapper, not the bare engine: one call may take several
  // numbers, and Origin has to count them.
  return d(engine_);
}

std::string RandomClass::State() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << engine_.engine;
  return out.str();
}

bool RandomClass::SetState(const std::string& state) {
  std::istringstream in(state);
  in.imbue(std::locale::classic());
  std::mt19937_64 restored;
  in >> restored;
  if (in.fail()) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  engine_.engine = restored;
  // A whole state does not tell its seed, so Origin returns false until the next Seed or
  // SetOrigin.
  origin_known_ = false;
  return true;
}

bool RandomClass::Origin(uint64_t& seed, uint64_t& draws) const {
  seed = seed_;
  draws = engine_.draws;
  return origin_known_;
}

void RandomClass::SetOrigin(uint64_t seed, uint64_t draws) {
  Seed(seed);
  // discard runs on the bare engine and counts nothing, so draws is set by hand.
  engine_.engine.discard(draws);
  engine_.draws = draws;
}

}  // namespace velmor

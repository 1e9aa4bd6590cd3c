// Seeding and uniform draws.
#include "platform/random.h"

#include <chrono>

namespace velmor {

void RandomClass::SeedFromClock() {
  engine_.seed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int RandomClass::Below(int count) {
  if (count <= 1) return 0;
  std::uniform_int_distribution<int> d(0, count - 1);
  return d(engine_);
}

}  // namespace velmor

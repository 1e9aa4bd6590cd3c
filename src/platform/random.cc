// Seeding and uniform draws.
#include "platform/random.h"

#include <chrono>
#include <sstream>

namespace velmor {

void RandomClass::SeedFromClock() {
  engine_.seed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int RandomClass::Below(int count) {
  // The distribution needs an upper bound of at least 0. A count of 1 returns here too, without
  // advancing the generator.
  if (count <= 1) return 0;
  std::uniform_int_distribution<int> d(0, count - 1);
  return d(engine_);
}

std::string RandomClass::State() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << engine_;
  return out.str();
}

bool RandomClass::SetState(const std::string& state) {
  std::istringstream in(state);
  in.imbue(std::locale::classic());
  // Parsing goes into a separate engine, so text that is cut short or has anything but blanks
  // after it leaves engine_ untouched.
  std::mt19937_64 restored;
  in >> restored;
  if (in.fail()) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  engine_ = restored;
  return true;
}

}  // namespace velmor

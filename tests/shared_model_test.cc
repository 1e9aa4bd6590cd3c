// Shared models: many conversations over one model behave exactly as as
// many brains read from the same script (the differential of
// model_differential.h), and what a conversation changes stays its own.
#include <gtest/gtest.h>

#include <random>

#include "model_differential.h"

namespace velmor {
namespace {

model_differential::Chooser Seeded(uint32_t seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine](uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t>((*engine)() % n); };
}

TEST(SharedModel, ConversationsBehaveAsBrainsOfTheirOwn) {
  for (uint32_t round = 0; round < 24; ++round) {
    model_differential::Options options;
    options.conversations = 4;
    options.steps = 80;
    const std::string diff =
        model_differential::Compare(options, [round](int pair) { return Seeded(round * 100 + static_cast<uint32_t>(pair)); });
    ASSERT_EQ(diff, "") << "round " << round;
  }
}

}  // namespace
}  // namespace velmor

// Shared models: many conversations over one model behave exactly as as
// many brains read from the same script (the differential of
// model_differential.h), what a conversation changes stays its own, and
// its record restores to the same future.
#include <gtest/gtest.h>

#include <memory>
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

// The same on eight threads at once, all reading the one model: any write
// to it, or a scratch of a pass shared by two, is a race that the
// ThreadSanitizer run (make test-tsan) reports.
TEST(SharedModel, ConversationsOnManyThreadsReadOneModel) {
  model_differential::Options options;
  options.conversations = 8;
  options.steps = 200;
  options.threads = true;
  const std::string diff =
      model_differential::Compare(options, [](int pair) { return Seeded(7000 + static_cast<uint32_t>(pair)); });
  EXPECT_EQ(diff, "");
}

}  // namespace
}  // namespace velmor

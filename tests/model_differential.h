// The differential check of shared models, shared by the test suite, its
// ThreadSanitizer run and the fuzz target: conversations over one shared
// model against as many brains read from the same script, each pair driven
// by the same random operations (inputs that teach, change and delete the
// model, named-object changes of every field kind, deletions, collection
// edits, procedures, volition ticks, Do Response For, Make Code), with
// snapshots of the conversation restored over the model at random points.
// Everything either side can observe must be the same after every step:
// replies, facts, positions, stacks, hit counts, the fuel of the call, the
// script each would save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmor::model_differential {

// Where the random choices come from: a seeded generator in tests, the
// fuzzer's bytes in the fuzz target. Below(n) is in [0, n).
using Chooser = std::function<uint32_t(uint32_t n)>;

struct Options {
  int conversations = 4;  // pairs of a conversation and an independent brain
  int steps = 60;         // operations on each pair
  bool threads = false;   // each pair on a thread of its own, all at once
  bool snapshots = true;  // restore the conversation from its snapshot now and then
};

// The script of the shared model and of every independent brain: patterns
// of every kind, procedures, collections (one holding script code), modes.
std::vector<std::string> Script();

// Runs the pairs; an empty text when every pair agreed at every step, else
// what differed first. Each pair draws its operations from a chooser made
// by make_chooser(pair index).
std::string Compare(const Options& options, const std::function<Chooser(int pair)>& make_chooser);

}  // namespace velmor::model_differential

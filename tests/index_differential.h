// The differential check of the pattern index and of the full scan's
// compiled layout, shared by the test suite and the fuzz target: a random
// brain and random inputs, answered by three copies of the brain, one
// through the index, one by the full scan through its compiled layout and
// one by the plain full scan (EngineSupport::PlainFullScan); everything any
// of them can observe must be the same after every input, and every score
// the plain scan gives a pattern must lie within the linter's bounds of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmor::differential {

// Where the random choices come from: a seeded generator in tests, the
// fuzzer's bytes in the fuzz target. Below(n) is in [0, n).
using Chooser = std::function<uint32_t(uint32_t n)>;

struct Case {
  std::vector<std::string> script;  // lines for ReadScriptLines
  std::vector<std::string> inputs;
  // The fuel of each call (EngineSupport::Fuel; 0: the default). Small
  // values make the full scan stop part-way, where the index must leave
  // the choice to it, and both must charge the same.
  int64_t fuel = 0;
};

// A brain with every fragment type (External left out: a library call is
// always scored by the full scan), phrases, punctuation, carets in words
// and inputs, order bonuses and penalties of both signs, ties, and
// responses that change the brain between replies (self-authoring, Self
// Modify, Delete Object, Make Code); inputs hitting the whole-word test's
// edge cases.
Case MakeCase(const Chooser& below);

// Runs the case on the three brains; an empty text when they agree (the
// fuel each call burnt included), else what differs first. index_passes
// and compiled_scans count the passes that the index and the compiled
// layout answered; replayed_scans the runs of patterns that the layout
// scored on an expansion of the input reused while it is still expanded
// for each pattern; indexed_rests the passes of an input holding a token
// whose rest the index took once the input was no longer expanded.
std::string Compare(const Case& c, long* index_passes = nullptr, long* compiled_scans = nullptr,
                    long* replayed_scans = nullptr, long* indexed_rests = nullptr);

}  // namespace velmor::differential

// Fuzz target: the shadowed check's fast search against the plain one. The
// data chooses a brain of patterns that share their tests (copies and
// near-copies among them); the two searches must report the same patterns,
// naming the same earlier one. A difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fuzz_support.h"
#include "lint_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  size_t at = 0;
  lintdiff::Chooser below = [&](uint32_t n) -> uint32_t {
    if (n == 0) return 0;
    const uint32_t v = at < size ? data[at++] : 0;
    return v % n;
  };
  const std::string file = fuzz::ScratchDir() + "/shadow.vlf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lintdiff::MakeShadowBrain(below)) out << line << "\n";
  }
  const std::string diff = lintdiff::CompareShadowSearches(file);
  if (!diff.empty()) {
    std::fprintf(stderr, "the fast and the plain shadowed search differ: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}

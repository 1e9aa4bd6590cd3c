// Fuzz target: the differential check of the pattern index and of the full
// scan's compiled layout. The data chooses a brain (every fragment type,
// phrases, punctuation, carets, order bonuses and penalties of both signs,
// responses that change the brain) and its inputs; a brain answering
// through the index, one answering by the compiled full scan and one by the
// plain full scan must reply, remember, count and burn fuel exactly alike.
// A difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "index_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  size_t at = 0;
  // Two bytes a choice; 0 once the data is used up.
  differential::Chooser below = [&](uint32_t n) -> uint32_t {
    if (n == 0) return 0;
    uint32_t v = 0;
    for (int k = 0; k < 2; ++k) v = (v << 8) | (at < size ? data[at++] : 0);
    return v % n;
  };
  const differential::Case c = differential::MakeCase(below);
  const std::string diff = differential::Compare(c);
  if (!diff.empty()) {
    std::fprintf(stderr, "the index, the compiled scan and the plain scan differ: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}

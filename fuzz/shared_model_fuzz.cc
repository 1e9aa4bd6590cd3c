// Fuzz target: conversations over one shared model against brains read
// from the same script (the differential of tests/model_differential.h),
// their operations drawn from the data: inputs that teach, change and
// delete the model, named-object changes, collection edits, procedures,
// volition ticks, and records restored at random. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor::model_differential;
  Options options;
  options.conversations = 2;
  options.steps = 40;
  // Each pair reads its choices from its half of the data, then zeros.
  auto make = [&](int pair) -> Chooser {
    const size_t half = size / 2;
    const uint8_t* from = data + (pair == 0 ? 0 : half);
    const size_t n = pair == 0 ? half : size - half;
    auto at = std::make_shared<size_t>(0);
    return [from, n, at](uint32_t count) -> uint32_t {
      if (count == 0 || *at >= n) return 0;
      uint32_t v = from[(*at)++];
      if (count > 256 && *at < n) v = v << 8 | from[(*at)++];
      return v % count;
    };
  };
  const std::string diff = Compare(options, make);
  if (!diff.empty()) {
    std::fprintf(stderr, "shared_model_fuzz: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}

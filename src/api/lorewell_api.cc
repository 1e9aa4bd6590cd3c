// The common-sense database functions of the multi-brain interface, for
// tools: the lookup's own cleaning of texts, and a question answered by a
// lookup of its own.
#include <string>

#include "api/text_out.h"
#include "lookup/lorewell.h"
#include "velmor/velmor_brain.h"

extern "C" {

VELMOR_EXPORT size_t velmor_lorewell_clean(const char* text, char* buffer, size_t size) {
  try {
    return velmor::CopyBounded(velmor::LorewellClass::CleanText(text ? text : ""), buffer, size);
  } catch (...) {
    return velmor::CopyBounded(std::string(), buffer, size);
  }
}

VELMOR_EXPORT size_t velmor_lorewell_ask(const char* folder, const char* question, const uint32_t* seed,
                                         int* opened, char* buffer, size_t size) {
  if (opened) *opened = 0;
  try {
    const std::string dir = folder ? folder : "";
    velmor::LorewellClass lookup;
    lookup.DataFolder = dir;
    lookup.Load();
    if (lookup.LorewellDisabled) return velmor::CopyBounded(std::string(), buffer, size);
    if (opened) *opened = 1;
    if (seed) lookup.Random.Seed(*seed);
    return velmor::CopyBounded(lookup.Ask(question ? question : "", dir), buffer, size);
  } catch (...) {
    return velmor::CopyBounded(std::string(), buffer, size);
  }
}

}  // extern "C"

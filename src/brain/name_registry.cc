// The name registry's chain of entries that share a name.
#include <unordered_map>

#include "model/registry.h"
#include "platform/case_fold.h"

namespace velmor {

std::vector<int32_t> NameRegistryList::NextSameName(const NameList& names) {
  std::vector<int32_t> next(static_cast<size_t>(names.Count()), -1);
  // The last entry seen of each folded name, walking backwards.
  std::unordered_map<std::string, int32_t> later;
  later.reserve(next.size());
  for (int i = names.Count() - 1; i >= 0; --i) {
    std::string folded = names[i];
    for (char& c : folded) c = static_cast<char>(FoldByte(c));
    auto [it, added] = later.try_emplace(std::move(folded), i);
    if (!added) {
      next[static_cast<size_t>(i)] = it->second;
      it->second = i;
    }
  }
  return next;
}

}  // namespace velmor

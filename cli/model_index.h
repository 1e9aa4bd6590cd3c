// The model of a brain as velmor_walk lists it, indexed by object id, for
// the trace's labels, the chat's /patterns, /collections and /procs, and
// test coverage. A snapshot: build it again after the brain changed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmor/velmor_brain.h"

namespace velmor::cli {

struct ObjectInfo {
  velmor_object_kind Kind = VELMOR_OBJECT_MODE;
  uintptr_t Id = 0, Owner = 0;
  int Index = 0;
  std::string Name, File, Type, Text;
  int Line = 0;
  int32_t Bonus = 0, Penalty = 0, Hits = 0;
};

class ModelIndex {
 public:
  void Build(velmor_brain* brain);
  const std::vector<ObjectInfo>& All() const { return objects_; }
  const ObjectInfo* Find(uintptr_t id) const;
  // The objects owned by owner, of kind, in their owner's order.
  std::vector<const ObjectInfo*> Children(uintptr_t owner, velmor_object_kind kind) const;
  // The mode, procedure or collection of that name (exact, as kept).
  const ObjectInfo* Named(velmor_object_kind kind, const std::string& name) const;

 private:
  std::vector<ObjectInfo> objects_;
  std::unordered_map<uintptr_t, size_t> by_id_;
};

// "demo.vlf:12", or "(made at run time)" for an object no script defined.
std::string Where(const std::string& file, int line);
std::string Where(const ObjectInfo& o);
// "#3 demo.vlf:12 greet": a pattern or step pattern by its place in its
// list, where it was written and its name.
std::string PatternLabel(const ObjectInfo& o);

}  // namespace velmor::cli

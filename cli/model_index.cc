// Taking a brain's model through velmor_walk.
#include "model_index.h"

namespace velmor::cli {

// Both containers are emptied first, so a repeated call replaces the snapshot. velmor_walk takes a
// plain callback, hence the lambda captures nothing and gets this object through the user pointer.
void ModelIndex::Build(velmor_brain* brain) {
  objects_.clear();
  by_id_.clear();
  velmor_walk(
      brain,
      [](void* user, const velmor_object_info* info) {
        auto* self = static_cast<ModelIndex*>(user);
        ObjectInfo o;
        o.Kind = info->kind;
        o.Id = info->id;
        o.Owner = info->owner;
        o.Index = info->index;
        o.Name = info->name;
        o.File = info->file;
        o.Line = info->line;
        o.Type = info->type;
        o.Text = info->text;
        o.Bonus = info->bonus;
        o.Penalty = info->penalty;
        o.Hits = info->hits;
        // The size before push_back is the position that the object is about to take. Positions
        // stay right when the vector grows and moves its elements, which pointers would not.
        self->by_id_[o.Id] = self->objects_.size();
        self->objects_.push_back(std::move(o));
        return 0;
      },
      this);
}

// The result points into objects_ and is good until the next Build; an unknown id gives nullptr.
// Children and Named hand out the same kind of pointer.
const ObjectInfo* ModelIndex::Find(uintptr_t id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &objects_[it->second];
}

std::vector<const ObjectInfo*> ModelIndex::Children(uintptr_t owner, velmor_object_kind kind) const {
  std::vector<const ObjectInfo*> out;
  for (const ObjectInfo& o : objects_)
    if (o.Owner == owner && o.Kind == kind) out.push_back(&o);
  return out;
}

const ObjectInfo* ModelIndex::Named(velmor_object_kind kind, const std::string& name) const {
  for (const ObjectInfo& o : objects_)
    if (o.Kind == kind && o.Name == name) return &o;
  return nullptr;
}

// An empty file name marks an object without a script source, and the line is then ignored.
std::string Where(const std::string& file, int line) {
  if (file.empty()) return "(made at run time)";
  return file + ":" + std::to_string(line);
}

std::string Where(const ObjectInfo& o) { return Where(o.File, o.Line); }

// Index counts from 0 and the label from 1, so Index 2 prints as "#3".
std::string PatternLabel(const ObjectInfo& o) {
  std::string label = "#" + std::to_string(o.Index + 1) + " " + Where(o);
  if (!o.Name.empty()) label += " " + o.Name;
  return label;
}

}  // namespace velmor::cli

// ScratchPool: room that a read-only structure lends to the passes that use
// it, so that the structure itself is never written while it serves them.
// A pattern index or a compiled scan shared by many conversations on many
// threads needs per-pass room (marks of the words found, a filter of the
// input's letters); each pass takes a scratch from the pool and gives it
// back, so there are never more scratches than passes running at once, and
// a conversation that is idle holds none. A short lock guards the free list.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmor {

template <class T>
class ScratchPool {
 public:
  // A scratch for the lifetime of one pass; given back when it ends.
  class Lease {
   public:
    explicit Lease(ScratchPool& pool) : pool_(pool), scratch_(pool.Take()) {}
    ~Lease() { pool_.Give(std::move(scratch_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() const { return *scratch_; }
    T* operator->() const { return scratch_.get(); }

   private:
    ScratchPool& pool_;
    std::unique_ptr<T> scratch_;
  };

  ScratchPool() = default;
  // A pool is the room of its owner: copies and moves of the owner start
  // with none.
  ScratchPool(const ScratchPool&) {}
  ScratchPool& operator=(const ScratchPool&) { return *this; }

 private:
  std::unique_ptr<T> Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<T> scratch = std::move(free_.back());
        free_.pop_back();
        return scratch;
      }
    }
    return std::make_unique<T>();
  }
  void Give(std::unique_ptr<T> scratch) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(scratch));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace velmor

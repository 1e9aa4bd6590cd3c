// MaybeOwned: a pointer that owns its object or only borrows it, for the
// lists in which a conversation keeps its own objects beside those of a
// shared model that it only refers to (a mode's patterns, once the
// conversation changed one of the model's). It owns as std::unique_ptr
// does, and is read the same way (get, ->, *), so the code that walks such
// a list does not care which is which; a borrowed object must outlive it.
#pragma once

#include <memory>

namespace velmor {

template <class T>
class MaybeOwned {
 public:
  MaybeOwned() = default;
  // Takes ownership of owned.
  MaybeOwned(std::unique_ptr<T> owned) : ptr_(owned.release()), owned_(ptr_ != nullptr) {}  // NOLINT: implicit, like unique_ptr's moves
  static MaybeOwned Borrowed(T* object) {
    MaybeOwned m;
    m.ptr_ = object;
    return m;
  }
  MaybeOwned(MaybeOwned&& o) noexcept : ptr_(o.ptr_), owned_(o.owned_) {
    o.ptr_ = nullptr;
    o.owned_ = false;
  }
  MaybeOwned& operator=(MaybeOwned&& o) noexcept {
    if (this != &o) {
      reset();
      ptr_ = o.ptr_;
      owned_ = o.owned_;
      o.ptr_ = nullptr;
      o.owned_ = false;
    }
    return *this;
  }
  MaybeOwned(const MaybeOwned&) = delete;
  MaybeOwned& operator=(const MaybeOwned&) = delete;
  ~MaybeOwned() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool owned() const { return owned_; }

  // The object, handed over when owned; null (the object is let go of)
  // when borrowed.
  std::unique_ptr<T> TakeOwned() {
    std::unique_ptr<T> out(owned_ ? ptr_ : nullptr);
    ptr_ = nullptr;
    owned_ = false;
    return out;
  }
  void reset() {
    if (owned_) delete ptr_;
    ptr_ = nullptr;
    owned_ = false;
  }

 private:
  T* ptr_ = nullptr;
  bool owned_ = false;
};

}  // namespace velmor

// MaybeOwned: a pointer that owns its object or only borrows it, for the
// lists in which a conversation keeps its own objects beside those of a
// shared model that it only refers to (a mode's patterns, once the
// conversation changed one of the model's). It owns as std::unique_ptr
// does, and is read the same way (get, ->, *), so the code that walks such
// a list does not care which is which; a borrowed object must outlive it.
#pragma once

#include <cstdint>
#include <memory>

namespace velmor {

// One word: the pointer, with its low bit set when the object is owned
// (objects are aligned to more than a byte, so that bit is free). A mode
// of a million patterns holds a million of them.
template <class T>
class MaybeOwned {
 public:
  MaybeOwned() = default;
  // Takes ownership of owned.
  MaybeOwned(std::unique_ptr<T> owned) : bits_(Bits(owned.release(), true)) {}  // NOLINT: implicit, like unique_ptr's moves
  static MaybeOwned Borrowed(T* object) {
    MaybeOwned m;
    m.bits_ = Bits(object, false);
    return m;
  }
  MaybeOwned(MaybeOwned&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
  MaybeOwned& operator=(MaybeOwned&& o) noexcept {
    if (this != &o) {
      reset();
      bits_ = o.bits_;
      o.bits_ = 0;
    }
    return *this;
  }
  MaybeOwned(const MaybeOwned&) = delete;
  MaybeOwned& operator=(const MaybeOwned&) = delete;
  ~MaybeOwned() { reset(); }

  T* get() const { return reinterpret_cast<T*>(bits_ & ~uintptr_t{1}); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool owned() const { return (bits_ & 1) != 0; }

  // The object, handed over when owned; null (the object is let go of)
  // when borrowed.
  std::unique_ptr<T> TakeOwned() {
    std::unique_ptr<T> out(owned() ? get() : nullptr);
    bits_ = 0;
    return out;
  }
  void reset() {
    if (owned()) delete get();
    bits_ = 0;
  }

 private:
  static uintptr_t Bits(T* object, bool owned) {
    return reinterpret_cast<uintptr_t>(object) | (owned && object ? 1 : 0);
  }
  uintptr_t bits_ = 0;
};

}  // namespace velmor

// OwnedList<T>: the owning list of a model object's children (a pattern's
// fragments and responses, a response's tasks). It reads and changes as a
// std::vector<std::unique_ptr<T>> does (its iterators are plain pointers to
// the unique_ptrs), but it is one word instead of three, and a list of one
// child, as nearly every pattern's fragments and responses are, keeps the
// child's pointer in that word instead of in a heap block of its own: a
// brain of a million patterns saves two blocks and 32 bytes a pattern.
//
// The word is either the one child's unique_ptr (null: the list is empty)
// or, with its low bit set, a heap block of the size, the capacity and the
// children. So one thing differs from a vector: a list of no more than one
// child holds no null entry. A child moved out of a one-child list leaves
// it empty (erasing the place where it was, as TakeOwned does, is still
// right), and pushing a null child onto an empty list keeps it empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace velmor {

template <class T>
class OwnedList {
 public:
  using value_type = std::unique_ptr<T>;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using size_type = size_t;

  OwnedList() noexcept { new (&one_) value_type(); }
  ~OwnedList() { Release(); }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  OwnedList(OwnedList&& other) noexcept {
    new (&one_) value_type();
    Steal(other);
  }
  OwnedList& operator=(OwnedList&& other) noexcept {
    if (this != &other) {
      Release();
      new (&one_) value_type();
      Steal(other);
    }
    return *this;
  }

  size_t size() const { return Many() ? Held()->size : (one_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  value_type* data() { return Many() ? Items(Held()) : &one_; }
  const value_type* data() const { return Many() ? Items(Held()) : &one_; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  value_type& operator[](size_t i) { return data()[i]; }
  const value_type& operator[](size_t i) const { return data()[i]; }
  value_type& front() { return data()[0]; }
  const value_type& front() const { return data()[0]; }
  value_type& back() { return data()[size() - 1]; }
  const value_type& back() const { return data()[size() - 1]; }

  void reserve(size_t n) {
    if (n > Capacity()) Grow(n);
  }
  void push_back(value_type child) {
    if (!Many()) {
      if (!one_) {
        one_ = std::move(child);
        return;
      }
      Grow(2);
    } else if (Held()->size == Held()->capacity) {
      Grow(static_cast<size_t>(Held()->capacity) * 2);
    }
    Block* b = Held();
    Items(b)[b->size++] = std::move(child);
  }
  iterator insert(const_iterator at, value_type child) {
    const size_t i = static_cast<size_t>(at - data());
    push_back(std::move(child));
    value_type* d = data();
    for (size_t k = size() - 1; k > i; --k) std::swap(d[k], d[k - 1]);
    return d + i;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    if (!Many()) {
      if (first != last) one_.reset();
      return &one_;
    }
    Block* b = Held();
    value_type* d = Items(b);
    const size_t i = static_cast<size_t>(first - d), n = static_cast<size_t>(last - first);
    for (size_t k = i; k + n < b->size; ++k) d[k] = std::move(d[k + n]);
    for (size_t k = b->size - n; k < b->size; ++k) d[k].reset();
    b->size -= static_cast<uint32_t>(n);
    return d + i;
  }
  void pop_back() {
    if (!Many()) one_.reset();
    else Items(Held())[--Held()->size].reset();
  }
  void clear() {
    if (!Many()) {
      one_.reset();
      return;
    }
    Block* b = Held();
    for (size_t k = 0; k < b->size; ++k) Items(b)[k].reset();
    b->size = 0;
  }

 private:
  struct Block {
    uint32_t size;
    uint32_t capacity;
  };
  static_assert(sizeof(value_type) == sizeof(uintptr_t), "a unique_ptr is one pointer");
  static_assert(sizeof(Block) % alignof(value_type) == 0, "the children follow the block's head");

  uintptr_t Word() const {
    uintptr_t w;
    std::memcpy(&w, static_cast<const void*>(&one_), sizeof w);
    return w;
  }
  // A child is an object, aligned to more than a byte, so the low bit of a
  // child's pointer is never set.
  bool Many() const { return (Word() & 1) != 0; }
  Block* Held() const { return reinterpret_cast<Block*>(Word() & ~uintptr_t{1}); }
  static value_type* Items(Block* b) { return reinterpret_cast<value_type*>(b + 1); }
  size_t Capacity() const { return Many() ? Held()->capacity : 1; }

  void Grow(size_t n) {
    void* raw = ::operator new(sizeof(Block) + n * sizeof(value_type));
    Block* fresh = static_cast<Block*>(raw);
    fresh->capacity = static_cast<uint32_t>(n);
    value_type* old = data();
    const size_t size = this->size();
    for (size_t k = 0; k < n; ++k) new (Items(fresh) + k) value_type(k < size ? std::move(old[k]) : value_type());
    fresh->size = static_cast<uint32_t>(size);
    Release();
    bits_ = reinterpret_cast<uintptr_t>(fresh) | 1;
  }
  // Destroys the children and the heap block; leaves the list unusable
  // until one_ or bits_ is made again.
  void Release() {
    if (!Many()) {
      one_.~value_type();
      return;
    }
    Block* b = Held();
    for (size_t k = 0; k < b->capacity; ++k) Items(b)[k].~value_type();
    ::operator delete(static_cast<void*>(b));
  }
  // Takes other's children into this list, which is empty and inline.
  void Steal(OwnedList& other) {
    if (!other.Many()) {
      one_ = std::move(other.one_);
      return;
    }
    one_.~value_type();
    bits_ = other.bits_;
    new (&other.one_) value_type();
  }

  union {
    value_type one_;  // the child of a list of no more than one
    uintptr_t bits_;  // with the low bit set: the Block of a longer list
  };
};

}  // namespace velmor

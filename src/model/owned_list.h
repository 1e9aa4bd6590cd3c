// OwnedList<T>: the owning list of a model object's children (a pattern's
// fragments and responses, a response's tasks). It reads and changes as a
// std::vector<std::unique_ptr<T>> does (its iterators are plain pointers to
// the unique_ptrs), but it is 16 bytes instead of 24, and a list of one
// child, as nearly every pattern's fragments and responses are, keeps it
// in the list itself instead of in a heap block of its own: a brain of a
// million patterns saves two allocations a pattern.
#pragma once

#include <cstddef>
#include <cstdint>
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

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  value_type* data() { return capacity_ <= 1 ? &one_ : many_; }
  const value_type* data() const { return capacity_ <= 1 ? &one_ : many_; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  value_type& operator[](size_t i) { return data()[i]; }
  const value_type& operator[](size_t i) const { return data()[i]; }
  value_type& front() { return data()[0]; }
  const value_type& front() const { return data()[0]; }
  value_type& back() { return data()[size_ - 1]; }
  const value_type& back() const { return data()[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  void push_back(value_type child) {
    if (size_ == capacity_) Grow(static_cast<size_t>(capacity_) * 2);
    data()[size_++] = std::move(child);
  }
  iterator insert(const_iterator at, value_type child) {
    const size_t i = static_cast<size_t>(at - data());
    push_back(std::move(child));
    value_type* d = data();
    for (size_t k = size_ - 1; k > i; --k) std::swap(d[k], d[k - 1]);
    return d + i;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    value_type* d = data();
    const size_t i = static_cast<size_t>(first - d), n = static_cast<size_t>(last - first);
    for (size_t k = i; k + n < size_; ++k) d[k] = std::move(d[k + n]);
    for (size_t k = size_ - n; k < size_; ++k) d[k].reset();
    size_ -= static_cast<uint32_t>(n);
    return d + i;
  }
  void pop_back() { data()[--size_].reset(); }
  void clear() {
    value_type* d = data();
    for (size_t k = 0; k < size_; ++k) d[k].reset();
    size_ = 0;
  }

 private:
  void Grow(size_t n) {
    value_type* fresh = static_cast<value_type*>(::operator new(n * sizeof(value_type)));
    value_type* old = data();
    for (size_t k = 0; k < n; ++k) new (fresh + k) value_type(k < size_ ? std::move(old[k]) : value_type());
    const uint32_t size = size_;
    Release();
    many_ = fresh;
    size_ = size;
    capacity_ = static_cast<uint32_t>(n);
  }
  // Destroys the children and the heap block; leaves the list unusable
  // until one_ or many_ is made again.
  void Release() {
    if (capacity_ <= 1) {
      one_.~value_type();
    } else {
      for (size_t k = 0; k < capacity_; ++k) many_[k].~value_type();
      ::operator delete(many_);
    }
    size_ = 0;
    capacity_ = 1;
  }
  // Takes other's children into this list, which is empty and inline.
  void Steal(OwnedList& other) {
    if (other.capacity_ <= 1) {
      one_ = std::move(other.one_);
    } else {
      one_.~value_type();
      many_ = other.many_;
      capacity_ = other.capacity_;
      other.capacity_ = 1;
      new (&other.one_) value_type();
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  union {
    value_type one_;    // the child of a list that has never held two
    value_type* many_;  // capacity_ > 1: a heap block of capacity_ entries
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;
};

}  // namespace velmor

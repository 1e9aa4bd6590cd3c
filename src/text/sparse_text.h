// SparseText: a text field that nearly every object leaves empty (object
// names, the name and value fields of fragments, responses and tasks). A
// brain of a hundred thousand patterns holds half a million such fields,
// almost all empty, so each costs one pointer, null while the text is
// empty, instead of a std::string's 32 bytes; a text that is set lives in a
// std::string of its own on the heap (one allocation more for the rare
// field that is set, for long texts none, as the string's own buffer is
// one anyway).
//
// It reads as a const std::string& wherever one is wanted, without a copy,
// so code that reads these fields is written as for a std::string; it is
// set from any text. One difference: a reference taken while the field was
// never set refers to a shared empty text and reads empty even after the
// field is set. Scoring word tests never reads it (their word is the
// fragment's WordFrag, a plain std::string).
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmor {

class SparseText {
 public:
  SparseText() = default;
  SparseText(std::string_view text) { Set(text); }
  SparseText(const SparseText& other) { Set(other.str()); }
  SparseText(SparseText&&) noexcept = default;
  SparseText& operator=(const SparseText& other) {
    if (this != &other) Set(other.str());
    return *this;
  }
  SparseText& operator=(SparseText&& other) noexcept {
    if (this == &other) return *this;
    if (!text_) text_ = std::move(other.text_);
    else if (other.text_) text_->swap(*other.text_);
    else text_->clear();
    return *this;
  }
  SparseText& operator=(std::string_view text) {
    Set(text);
    return *this;
  }
  SparseText& operator=(const std::string& text) { return *this = std::string_view(text); }
  SparseText& operator=(const char* text) { return *this = std::string_view(text); }
  SparseText& operator=(std::string&& text) {
    if (text_) *text_ = std::move(text);
    else if (!text.empty()) text_ = std::make_unique<std::string>(std::move(text));
    return *this;
  }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  bool empty() const { return !text_ || text_->empty(); }
  size_t size() const { return text_ ? text_->size() : 0; }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }

  friend bool operator==(const SparseText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SparseText& a, const SparseText& b) { return a.str() == b.str(); }
  friend std::string operator+(std::string a, const SparseText& b) { return a += b.str(); }
  friend std::string operator+(const SparseText& a, std::string_view b) { return std::string(a.str()) += b; }
  friend std::string operator+(const char* a, const SparseText& b) { return std::string(a) += b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SparseText& text) { return out << text.str(); }

 private:
  // A field that was never set holds no string. Once it holds one it keeps
  // it, emptied or not, so a reference taken to the text stays valid and
  // sees every later value, as with a std::string (a task may change the
  // field whose text its handler holds).
  void Set(std::string_view text) {
    if (text_) text_->assign(text.data(), text.size());
    else if (!text.empty()) text_ = std::make_unique<std::string>(text);
  }
  // What an empty field reads as: a constant, shared by every field.
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace velmor

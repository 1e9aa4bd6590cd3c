// PreparedInput: a turn's input as the fragments of one pattern or step
// pattern see it (the input itself, or its expansion), with its ASCII
// upper-cased form and a filter of the letter pairs in that form. The
// three change only through the operations below, which keep them
// consistent: the filter always describes Upper, and UpperIsOfExpansion
// says whether Upper was made from the expansion that Text is.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {

class PreparedInput {
 public:
  // Not prepared yet: Text is the input as it stands, Upper empty.
  explicit PreparedInput(const std::string& input) : input_(&input), text_(&input) {}
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;

  // What the fragments read: the input, or its expansion.
  const std::string& Text() const { return *text_; }
  // Text upper-cased; empty after a pattern without fragments, which reads
  // no input (the next preparation makes it).
  const std::string& Upper() const { return upper_; }
  // Text still holds a caret: the fragments expand it once more.
  bool HasCaret() const { return has_caret_; }
  // The input holds no caret and is prepared for the whole turn.
  bool PreparedOnce() const { return prepared_once_; }
  // Text is the expansion, and Upper was made from it.
  bool IsExpansion() const { return text_ == &expansion_; }
  bool UpperIsOfExpansion() const { return upper_of_expansion_; }

  // Prepared for good: the input itself, which holds no caret (or may no
  // longer be expanded), upper-cased.
  void PrepareOnce() {
    text_ = input_;
    SetUpper(AsciiUpper(*input_));
    upper_of_expansion_ = false;
    has_caret_ = false;
    prepared_once_ = true;
  }
  // The input as it stands, upper-cased, not prepared for good: the
  // fragments expand it themselves when it holds a caret (has_caret; a
  // fragment scored alone, outside any pattern's pass).
  void PrepareUnexpanded(bool has_caret) {
    text_ = input_;
    SetUpper(AsciiUpper(*input_));
    upper_of_expansion_ = false;
    has_caret_ = has_caret;
  }
  // A new expansion of the input becomes Text; Upper is not of it until
  // UpperTheExpansion.
  void SetExpansion(std::string expansion) {
    expansion_ = std::move(expansion);
    text_ = &expansion_;
    upper_of_expansion_ = false;
  }
  // The expansion made before serves again as it stands.
  void KeepExpansion() { text_ = &expansion_; }
  const std::string& Expansion() const { return expansion_; }
  // Upper becomes the expansion upper-cased. When it upper-cases to what
  // Upper already holds, Upper and its filter stand (unless remake): a long
  // input holding a token that every pattern expands alike is not
  // filtered again for every pattern.
  void UpperTheExpansion(bool remake) {
    std::string upper = AsciiUpper(expansion_);
    if (remake || upper != upper_) SetUpper(std::move(upper));
    upper_of_expansion_ = true;
  }
  // No upper-cased form: after a pattern without fragments, which reads
  // none (the next preparation makes it, in every branch).
  void ClearUpper() {
    SetUpper(std::string());
    upper_of_expansion_ = false;
  }
  void SetHasCaret(bool has_caret) { has_caret_ = has_caret; }

  // Whether the folded pair (a, b) may occur side by side in Upper, folded
  // (a filter: false means it surely does not). A word of two bytes or more
  // whose first two folded bytes fail it cannot be found in Upper, which
  // answers most word tests of a full scan without a search. Built on first
  // use after Upper changes.
  bool UpperMayHoldPair(unsigned char a, unsigned char b) {
    if (!pairs_built_) BuildUpperPairs();
    const unsigned bit = PairBit(a, b);
    return (pairs_[bit >> 6] >> (bit & 63)) & 1;
  }

 private:
  void SetUpper(std::string upper) {
    upper_ = std::move(upper);
    pairs_built_ = false;
  }
  // Letters and digits get bits of their own; other bytes may share one.
  static unsigned PairBit(unsigned char a, unsigned char b) { return ((a & 63u) << 6) | (b & 63u); }
  void BuildUpperPairs() {
    std::memset(pairs_, 0, sizeof pairs_);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(upper_.data());
    for (size_t i = 1; i < upper_.size(); ++i) {
      const unsigned bit = PairBit(UpperTable[t[i - 1]], UpperTable[t[i]]);
      pairs_[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    pairs_built_ = true;
  }

  const std::string* input_;
  const std::string* text_;
  std::string expansion_;
  std::string upper_;
  bool has_caret_ = false;
  bool prepared_once_ = false;
  bool upper_of_expansion_ = false;
  bool pairs_built_ = false;
  uint64_t pairs_[64];
};

}  // namespace velmor

// Text matching operations. Their exact rules decide which patterns match:
// see the examples in the header.
#include "text/text_utils.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/case_fold.h"
#include "text/name_list.h"

namespace velmor {

std::string_view TrimView(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpperChar(c);
  return out;
}

size_t FindNoCaseFrom(std::string_view word, std::string_view text, size_t from) {
  if (word.empty() || text.empty() || from < 1) return 0;
  if (word.size() > text.size()) return 0;
  const size_t last = text.size() - word.size();  // 0-based last start
  if (from - 1 > last) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
  // Candidates are found with memchr for each of the (at most two) bytes
  // that fold like the word's first one; each spelling's next position is
  // kept until the scan passes it, so the search stays linear.
  const unsigned char a = static_cast<unsigned char>(word[0]);
  const unsigned char b = CasePartner[a];
  const unsigned char* end = t + last + 1;  // one past the last start
  const unsigned char* next_a = nullptr;
  const unsigned char* next_b = nullptr;
  const unsigned char* p = t + (from - 1);
  while (p < end) {
    if (!next_a || next_a < p) {
      next_a = static_cast<const unsigned char*>(std::memchr(p, a, static_cast<size_t>(end - p)));
      if (!next_a) next_a = end;
    }
    if (b != a && (!next_b || next_b < p)) {
      next_b = static_cast<const unsigned char*>(std::memchr(p, b, static_cast<size_t>(end - p)));
      if (!next_b) next_b = end;
    }
    const unsigned char* q = (b != a && next_b < next_a) ? next_b : next_a;
    if (q >= end) return 0;
    size_t k = 1;
    while (k < word.size() && UpperTable[q[k]] == FoldByte(word[k])) ++k;
    if (k == word.size()) return static_cast<size_t>(q - t) + 1;
    p = q + 1;
  }
  return 0;
}

size_t FindNoCase(std::string_view word, std::string_view text) { return FindNoCaseFrom(word, text, 1); }

std::string CopyText(std::string_view text, long long index, long long count) {
  if (count <= 0 || text.empty() || index < 1) return std::string();
  const long long len = static_cast<long long>(text.size());
  if (index - 1 + count > len) count = len - index + 1;
  if (count <= 0) return std::string();
  return std::string(text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void SplitWords(std::string_view text, NameList& list) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n) {
      char c = AsciiUpperChar(text[i]);
      if (c < 'A' || c > 'Z') break;
      ++i;
    }
    if (i > start) list.Add(AsciiUpper(text.substr(start, i - start)));
    ++i;  // the separator
  }
}

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
  return true;
}

// Whether the occurrence of w that ends at the top of the current text
// (stack[0..top) followed by rest) passes the boundary rules; start is its
// 0-based start in the current text.
namespace {

bool BoundariesHold(std::string_view w, std::string_view current_prefix, size_t start, std::string_view rest) {
  const size_t len = w.size();
  const size_t end = start + len;  // one past the occurrence
  if (start > 0 && IsWordChar(current_prefix[start]) && IsWordChar(current_prefix[start - 1])) return false;
  if (!rest.empty() && IsWordChar(current_prefix[end - 1]) && IsWordChar(rest[0])) return false;
  if (start == 0 && rest.empty() && current_prefix.substr(0, end) != w) return false;
  return true;
}

}  // namespace

bool ContainsPreparedWordPlain(std::string_view w, std::string_view text, int& position, std::string& scratch) {
  if (text == w) {
    position = 1;
    return true;
  }
  // Each rejected occurrence is cut out and the search starts again from
  // the beginning of the shortened text: the rule as it is stated, and
  // quadratic in a text full of rejected occurrences.
  std::string_view t = text;
  const size_t len = w.size();
  while (true) {
    size_t p = FindNoCase(w, t);
    position = static_cast<int>(p);
    if (p == 0) return false;
    const size_t end = p + len - 1;  // 1-based last character
    bool ok = true;
    if (p > 1 && IsWordChar(t[p - 1]) && IsWordChar(t[p - 2])) ok = false;
    if (ok && end < t.size() && IsWordChar(t[end - 1]) && IsWordChar(t[end])) ok = false;
    if (ok && p == 1 && end == t.size() && t != w) ok = false;
    if (ok) return true;
    if (t.data() == scratch.data()) {
      scratch.erase(p - 1, len);  // shortening in place
    } else {
      scratch.assign(t.substr(0, p - 1));
      scratch.append(t.substr(end));
    }
    t = scratch;
  }
}

bool ContainsPreparedWord(std::string_view w, std::string_view text, int& position, WordSearchScratch& work) {
#ifdef VELMOR_PLAIN_WORD_SEARCH
  return ContainsPreparedWordPlain(w, text, position, work.text);
#else
  if (text == w) {
    position = 1;
    return true;
  }
  // Most texts hold no rejected occurrence before the accepted one (or
  // none at all): the first search answers on the text as it stands.
  const size_t len = w.size();
  const size_t first = FindNoCase(w, text);
  position = static_cast<int>(first);
  if (first == 0) return false;
  if (BoundariesHold(w, text, first - 1, text.substr(first - 1 + len))) return true;

  // Otherwise the text is taken byte by byte onto a stack (scratch) that
  // is the shortened text so far, with the state of a Knuth-Morris-Pratt
  // matcher of the folded word after each byte. An occurrence ending at
  // the top of the stack is the leftmost one of the current text (the
  // occurrences all have the word's length, and none ended earlier); a
  // rejected one is popped, which restores the matcher's state before it,
  // exactly as cutting it out and searching again from the start would.
  // Each byte is pushed and popped at most once, and the state restored by
  // a pop is paid for by the pushes it undoes: linear in the text.
  std::string& scratch = work.text;
  std::vector<uint32_t>& failure = work.failure;
  failure.assign(len + 1, 0);
  for (size_t i = 1, k = 0; i < len; ++i) {
    while (k > 0 && FoldByte(w[i]) != FoldByte(w[k])) k = failure[k];
    if (FoldByte(w[i]) == FoldByte(w[k])) ++k;
    failure[i + 1] = static_cast<uint32_t>(k);
  }
  scratch.clear();
  std::vector<uint32_t>& states = work.states;  // states[i]: matched length after stack[0..i]
  states.clear();
  states.reserve(text.size());
  size_t k = 0;
  const unsigned char lead = static_cast<unsigned char>(w[0]);
  const unsigned char partner = CasePartner[lead];
  // The next byte of each spelling of the word's first byte, kept until
  // the scan passes it (the scan never goes back), so the skips stay linear.
  const char* const text_end = text.data() + text.size();
  const char* next_a = nullptr;
  const char* next_b = partner != lead ? nullptr : text_end;
  for (size_t i = 0; i < text.size(); ++i) {
    if (k == 0) {
      // Bytes that cannot start the word leave the matcher at 0: taken in
      // one piece up to the next byte that folds like the word's first.
      const char* from = text.data() + i;
      const size_t left = text.size() - i;
      if (!next_a || next_a < from) {
        next_a = static_cast<const char*>(std::memchr(from, lead, left));
        if (!next_a) next_a = text_end;
      }
      if (!next_b || next_b < from) {
        next_b = static_cast<const char*>(std::memchr(from, partner, left));
        if (!next_b) next_b = text_end;
      }
      const char* next = next_a < next_b ? next_a : next_b;
      const size_t skip = static_cast<size_t>(next - from);
      if (skip > 0) {
        scratch.append(from, skip);
        states.resize(states.size() + skip, 0);
        i += skip;
        if (i >= text.size()) break;
      }
    }
    const char c = text[i];
    const unsigned char f = FoldByte(c);
    while (k > 0 && (k == len || f != FoldByte(w[k]))) k = failure[k];
    if (f == FoldByte(w[k])) ++k;
    scratch.push_back(c);
    states.push_back(static_cast<uint32_t>(k));
    if (k < len) continue;
    const size_t start = scratch.size() - len;
    if (BoundariesHold(w, scratch, start, text.substr(i + 1))) {
      position = static_cast<int>(start) + 1;
      return true;
    }
    scratch.resize(start);
    states.resize(start);
    k = start > 0 ? states[start - 1] : 0;
  }
  position = 0;
  return false;
#endif
}

bool ContainsWord(std::string_view word, std::string_view text, int& position) {
  std::string w = Trim(AsciiUpper(word));
  if (w.empty()) return false;
  std::string t = AsciiUpper(text);
  WordSearchScratch scratch;
  return ContainsPreparedWord(w, t, position, scratch);
}

}  // namespace velmor

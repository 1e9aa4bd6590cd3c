// Text matching operations. Their exact rules decide which patterns match:
// see the examples in the header.
#include "text/text_utils.h"

#include <cstring>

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

bool ContainsPreparedWord(std::string_view w, std::string_view text, int& position, std::string& scratch) {
  if (text == w) {
    position = 1;
    return true;
  }
  // The search runs on the original text until an occurrence is rejected;
  // only then is the shortened text built, in scratch.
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

bool ContainsWord(std::string_view word, std::string_view text, int& position) {
  std::string w = Trim(AsciiUpper(word));
  if (w.empty()) return false;
  std::string t = AsciiUpper(text);
  std::string scratch;
  return ContainsPreparedWord(w, t, position, scratch);
}

}  // namespace velmor

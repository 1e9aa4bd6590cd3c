// The line syntax of the script language: the keyword table, line
// classification, the brace and comma field readers and the two integer
// rules. Everything here works on one line at a time and keeps no state.
#include "script/script_syntax.h"

#include <array>

#include "text/text_utils.h"

namespace velmor {
namespace {

// Entry 0 never matches. No keyword is a prefix of another, so the first
// match in table order is the only one.
constexpr std::array<std::string_view, kLineKindCount> kKeywords = {
    "",         "FACT",     "START-COLLECTION", "END-COLLECTION", "MODE",      "STATE",
    "PROCEDURE", "STEP",    "FOR-MODE",         "FOR-STEP",       "THRESHOLD", "FOR-STATE",
    "FRAGMENT", "RESPONSE", "TASK",             "NAME-OBJECT",    "AUTO-NAME", "INCLUDE"};

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// Whether text begins with keyword (upper-case ASCII) without regard to the
// case of a to z.
bool BeginsWithKeyword(std::string_view text, std::string_view keyword) {
  if (keyword.empty() || text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (AsciiUpperChar(text[i]) != keyword[i]) return false;
  return true;
}

// The kind of the keyword that text (left-trimmed) begins with, or 0.
int KeywordAtStart(std::string_view text) {
  for (int k = 1; k < kLineKindCount; ++k)
    if (BeginsWithKeyword(text, kKeywords[static_cast<size_t>(k)])) return k;
  return kLineNone;
}

// Reads the whole of text as a 32-bit integer: an optional sign and decimal
// digits within range, or hexadecimal digits after "$", "x", "X", "0x" or
// "0X" (no sign, at most eight significant digits) as a 32-bit pattern.
bool ReadWholeInteger(std::string_view t, int32_t& out) {
  if (t.empty()) return false;
  size_t i = 0;
  if (t[0] == '$' || t[0] == 'x' || t[0] == 'X') {
    i = 1;
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    i = 2;
  }
  if (i > 0) {
    if (i >= t.size()) return false;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string_view ScriptKeyword(int kind) {
  if (kind < 0 || kind >= kLineKindCount) return kKeywords[0];
  return kKeywords[static_cast<size_t>(kind)];
}

int ClassifyLine(std::string_view line, bool in_collection) {
  const std::string_view t = SkipBlanks(line);
  if (in_collection) return BeginsWithKeyword(t, kKeywords[kLineEndCollection]) ? kLineEndCollection : kLineNone;
  return KeywordAtStart(t);
}

std::string_view StripKeywordView(std::string_view line) {
  const std::string_view t = SkipBlanks(line);
  const int kind = KeywordAtStart(t);
  if (kind == kLineNone) return line;
  return SkipBlanks(t.substr(kKeywords[static_cast<size_t>(kind)].size()));
}

void StripKeyword(std::string& line) {
  const std::string_view stripped = StripKeywordView(line);
  if (stripped.size() != line.size()) line.erase(0, line.size() - stripped.size());
}

// Everything before the opening brace is skipped, a stray "}" included: it
// belongs to no field. Inside, braces nest; the "}" that brings the depth
// back to 0 closes the field.
std::string TakeBraceField(std::string_view& rest) {
  const size_t open = rest.find('{');
  if (open == std::string_view::npos) {
    rest = std::string_view();
    return std::string();
  }
  int depth = 1;
  size_t i = open + 1;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) break;
      --depth;
    }
  }
  std::string field(rest.substr(open + 1, i - open - 1));
  if (i >= rest.size()) {
    rest = std::string_view();
    return field;
  }
  rest.remove_prefix(i + 1);
  const std::string_view after = SkipBlanks(rest);
  if (!after.empty() && after[0] == ',') rest = after.substr(1);
  return field;
}

std::string TakeCommaField(std::string_view& rest) {
  rest = SkipBlanks(rest);
  const size_t comma = rest.find(',');
  std::string field(rest.substr(0, comma));
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return field;
}

namespace {

// Runs take on a view of line and keeps what it left in line.
template <class Take>
std::string TakeFromString(std::string& line, Take take) {
  std::string_view rest = line;
  std::string field = take(rest);
  line.erase(0, line.size() - rest.size());
  return field;
}

}  // namespace

std::string ReadBraceField(std::string& line) { return TakeFromString(line, TakeBraceField); }
std::string ReadCommaField(std::string& line) { return TakeFromString(line, TakeCommaField); }

int32_t ReadIntField(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  int32_t v = 0;
  return ReadWholeInteger(text.substr(b, e - b), v) ? v : 0;
}

int32_t ReadPlainInteger(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  int32_t v = 0;
  return ReadWholeInteger(text.substr(b), v) ? v : 0;
}

}  // namespace velmor

// NOT YET BUILT (but the integer rules): the line syntax classifies nothing yet.
#include "script/script_syntax.h"

namespace velmor {

int ClassifyLine(std::string_view, bool) { return kLineNone; }
void StripKeyword(std::string&) {}
std::string ReadBraceField(std::string& line) {
  line.clear();
  return std::string();
}
std::string ReadCommaField(std::string& line) {
  line.clear();
  return std::string();
}
namespace {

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

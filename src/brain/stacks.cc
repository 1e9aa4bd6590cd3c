// The input and output stacks: the last 100 texts each, newest first.
#include "model/brain.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

constexpr int kStackDepth = 100;

void Push(NameList& stack, const std::string& text) {
  if (stack.Empty()) {
    stack.Add(text);
    return;
  }
  stack.Insert(0, text);
  if (stack.Count() > kStackDepth) stack.Delete(stack.Count() - 1);
}

// The index text as a 32-bit integer: leading blanks, one sign, decimal
// digits or hexadecimal after "$", "x", "X", "0x", "0X"; anything else, or
// a value out of range, gives 0.
int32_t ReadStackIndex(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return 0;
  unsigned long long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFull) return 0;
  }
  if (base == 16) {
    // Hexadecimal covers all 32 bits; the sign wraps ("-$80000000" is the
    // most negative value, not an overflow).
    const uint32_t v = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - v : v);
  }
  if (negative) {
    if (value > 2147483648ull) return 0;
    return static_cast<int32_t>(-static_cast<long long>(value));
  }
  if (value > 2147483647ull) return 0;
  return static_cast<int32_t>(value);
}

std::string Read(const NameList& stack, const std::string& index) {
  if (stack.Empty()) return std::string();
  int32_t n = ReadStackIndex(index);
  if (n >= 0 && n <= kStackDepth && n <= stack.Count() - 1) return stack[n];
  return std::string();
}

}  // namespace

void BrainClass::AddToInputStack(const std::string& text) { Push(InputStack, text); }

void BrainClass::AddToOutputStack(const std::string& text) {
  if (text.empty()) return;
  Push(OutputStack, text);
}

std::string BrainClass::FromInputStack(const std::string& index) const { return Read(InputStack, index); }

std::string BrainClass::FromOutputStack(const std::string& index) const { return Read(OutputStack, index); }

}  // namespace velmor

// Letter-case folding of the engine's 8-bit code page (Windows-1252), and the
// case-insensitive comparisons built on it. The table is a compile-time
// constant, so it exists before any caller can run and never changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

namespace detail {
constexpr std::array<unsigned char, 256> BuildUpperTable() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  for (int c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) t[c] = static_cast<unsigned char>(c - 0x20);
  t[0x9A] = 0x8A;
  t[0x9C] = 0x8C;
  t[0x9E] = 0x8E;
  t[0xFF] = 0x9F;
  return t;
}
}  // namespace detail

// UpperTable[c] is the upper-case form of byte c in Windows-1252.
inline constexpr std::array<unsigned char, 256> UpperTable = detail::BuildUpperTable();

namespace detail {
// For each byte, the other byte that folds to the same upper-case form
// (its case partner), or the byte itself when there is none. No three
// bytes fold alike in this code page (checked below).
constexpr std::array<unsigned char, 256> BuildCasePartner() {
  std::array<unsigned char, 256> p{};
  for (int c = 0; c < 256; ++c) {
    p[c] = static_cast<unsigned char>(c);
    for (int d = 0; d < 256; ++d)
      if (d != c && UpperTable[d] == UpperTable[c]) p[c] = static_cast<unsigned char>(d);
  }
  return p;
}
constexpr bool AtMostTwoFoldAlike() {
  for (int f = 0; f < 256; ++f) {
    int n = 0;
    for (int c = 0; c < 256; ++c) n += UpperTable[c] == f;
    if (n > 2) return false;
  }
  return true;
}
}  // namespace detail

inline constexpr std::array<unsigned char, 256> CasePartner = detail::BuildCasePartner();
static_assert(detail::AtMostTwoFoldAlike(), "FindNoCase looks for two spellings of a byte at most");

inline unsigned char FoldByte(char c) { return UpperTable[static_cast<unsigned char>(c)]; }

// Case-insensitive order of the platform: both texts folded through
// UpperTable, then compared as unsigned bytes. <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace velmor

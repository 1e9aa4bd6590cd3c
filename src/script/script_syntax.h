// The line syntax of the script language: classifying a line by its
// keyword and reading its brace and comma fields, plus the integer rules
// that scripts and named-object changes use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Line kinds, the index of the keyword in the keyword table.
enum LineKind : int {
  kLineNone = 0,
  kLineFact = 1,
  kLineStartCollection = 2,
  kLineEndCollection = 3,
  kLineMode = 4,
  kLineState = 5,
  kLineProcedure = 6,
  kLineStep = 7,
  kLineForMode = 8,
  kLineForStep = 9,
  kLineThreshold = 10,
  kLineForState = 11,
  kLineFragment = 12,
  kLineResponse = 13,
  kLineTask = 14,
  kLineNameObject = 15,
  kLineAutoName = 16,
  kLineInclude = 17,
};

inline constexpr int kLineKindCount = 18;

// The keyword of a line kind ("" for kLineNone), as the table holds it.
std::string_view ScriptKeyword(int kind);

// ClassifyLine("   fact {a} = {b}", false) -> kLineFact. Inside a
// collection only END-COLLECTION is recognised. There is no word boundary
// after a keyword: "Stepping" is a STEP line.
int ClassifyLine(std::string_view line, bool in_collection);
// Removes the leading keyword (and blanks around it) from line; a line that
// begins with no keyword is left as it was.
void StripKeyword(std::string& line);
// field -> '{' text with balanced braces '}' [',']; removes it from line.
// ReadBraceField("x {a{b}c}, rest") -> "a{b}c", line " rest". Text before
// the opening brace is skipped; an unclosed field runs to the end of line.
std::string ReadBraceField(std::string& line);
// field -> text up to the first ','; removes it and the comma from line.
// ReadCommaField("  5 ,3") -> "5 ", line "3".
std::string ReadCommaField(std::string& line);

// The same readers on a view of the rest of a line, which they advance, so
// that a line is taken apart without copying what is left of it.
std::string_view StripKeywordView(std::string_view line);
std::string TakeBraceField(std::string_view& rest);
std::string TakeCommaField(std::string_view& rest);
// ReadIntField(" 5 ") -> 5: trimmed, decimal with an optional sign, or hex
// after "$", "x", "X", "0x", "0X"; 0 for anything else.
int32_t ReadIntField(std::string_view text);
// The plain integer rule: not trimmed, leading spaces (32) skipped, an
// optional sign and decimal digits (or the hex forms), nothing after:
// ReadPlainInteger(" 5") -> 5, ReadPlainInteger("5 ") -> 0.
int32_t ReadPlainInteger(std::string_view text);

}  // namespace velmor

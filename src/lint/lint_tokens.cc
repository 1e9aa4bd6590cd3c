// The linter's reading of expansion tokens in a text.
#include "lint/lint_tokens.h"

namespace velmor {

// Tries each caret in turn, takes the ASCII letters after it as the word, and counts braces from
// the opening one to find where the argument ends.
std::vector<LintToken> TokensIn(const std::string& text) {
  std::vector<LintToken> tokens;
  // The search resumes just after the caret, not after the token, so in ^A{^B{x}} the inner token
  // is returned too, following the outer one.
  for (size_t at = text.find('^'); at != std::string::npos; at = text.find('^', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z')))
      ++end;
    if (end == at + 1 || end >= text.size() || text[end] != '{') continue;
    LintToken t;
    t.Word = text.substr(at + 1, end - at - 1);
    t.At = at;
    t.Close = std::string::npos;
    int depth = 0;
    for (size_t i = end; i < text.size(); ++i) {
      if (text[i] == '{') ++depth;
      else if (text[i] == '}' && --depth == 0) {
        t.Close = i;
        break;
      }
    }
    if (t.Close != std::string::npos) t.Argument = text.substr(end + 1, t.Close - end - 1);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace velmor

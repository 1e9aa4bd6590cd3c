// Where a text holds expansion tokens, as the linter reads them: "^",
// letters, then "{" and an argument that runs to the brace closing it.
#pragma once

#include <string>
#include <vector>

namespace velmor {

struct LintToken {
  std::string Word;      // the letters after "^", as written
  size_t At = 0;         // of the "^"
  size_t Close;          // of the closing "}", std::string::npos when never closed
  std::string Argument;  // between the braces ("" when never closed)
};

std::vector<LintToken> TokensIn(const std::string& text);

}  // namespace velmor

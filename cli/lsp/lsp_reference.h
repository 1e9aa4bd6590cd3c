// The language reference's tables, built into the program: each row of the
// tables of line keywords, fragment types, response and task types,
// expansion tokens and checks, by the name in its first column. Hover
// shows a row; completion offers the names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::lsp {

// docs/reference.md, as it was built in.
extern const std::string_view kReferenceText;

struct ReferenceRow {
  std::string Table;     // "keywords", "fragment_types", "response_types", "tokens", "lint_checks"
  std::string Name;      // the first column without its backticks ("AND", "^Fact{")
  std::string Markdown;  // the header and the row, as a hover shows them
};

const std::vector<ReferenceRow>& ReferenceRows();
// The row of table whose name is name, without regard to case; null when none.
const ReferenceRow* FindReferenceRow(std::string_view table, std::string_view name);

}  // namespace velmor::lsp

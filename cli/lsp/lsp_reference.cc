// Reading the reference's named tables: a table follows a line
// "<!-- names: TABLE -->"; its rows begin with "| `NAME` |".
#include "lsp_reference.h"

#include "lsp_text.h"

namespace velmor::lsp {
namespace {

// The cells of a table row, without the outer bars; "\|" stays in its cell.
std::vector<std::string> Cells(std::string_view row) {
  // Starts at 1 to pass the opening bar, and a cell is stored when its closing bar comes, so text
  // after the last bar is dropped. The row "| `AND` | a\|b |" gives "`AND`" and "a|b".
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// Two variables hold the state: table is empty outside a named table, and header is empty until
// the table's first row has been read.
std::vector<ReferenceRow> Parse(std::string_view text) {
  std::vector<ReferenceRow> rows;
  std::string table;
  std::vector<std::string> header;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kMarker = "<!-- names: ";
    if (line.substr(0, kMarker.size()) == kMarker) {
      table = std::string(line.substr(kMarker.size(), line.find(' ', kMarker.size()) - kMarker.size()));
      header.clear();
      continue;
    }
    if (table.empty()) continue;
    if (line.empty() || line[0] != '|') {
      // Before the header, lines without a bar are passed over, so blank lines or prose may stand
      // between the marker and its table. After it, the first such line ends the table.
      if (!header.empty()) table.clear();  // the table has ended
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (header.empty()) {
      header = cells;
      continue;
    }
    // Also drops the dashed row under the header, whose first cell has no backticks.
    if (cells.empty() || cells[0].size() < 3 || cells[0].front() != '`' || cells[0].back() != '`') continue;
    ReferenceRow row;
    row.Table = table;
    row.Name = cells[0].substr(1, cells[0].size() - 2);
    row.Markdown = "**" + cells[0] + "**";
    // With the header "Keyword", "Meaning", the cells "`AND`" and "joins" become "**`AND`**", a
    // blank line, then "*Meaning*: joins". Cells beyond the header get no label.
    for (size_t i = 1; i < cells.size(); ++i)
      row.Markdown += "\n\n" + (i < header.size() ? "*" + header[i] + "*: " : std::string()) + cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// Parsed on the first call and never changed afterwards, so the pointers FindReferenceRow returns
// stay valid.
const std::vector<ReferenceRow>& ReferenceRows() {
  static const std::vector<ReferenceRow> rows = Parse(kReferenceText);
  return rows;
}

const ReferenceRow* FindReferenceRow(std::string_view table, std::string_view name) {
  for (const ReferenceRow& row : ReferenceRows())
    if (row.Table == table && SameNoCase(row.Name, name)) return &row;
  return nullptr;
}

}  // namespace velmor::lsp

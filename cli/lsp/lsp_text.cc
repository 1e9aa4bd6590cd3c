// Lines, columns and URIs for the language server.
#include "lsp_text.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <utility>

namespace velmor::lsp {

// The views point into text, so text must outlive them. There is at least one line even for empty
// text, and a final break leaves an empty last line: "a\r\nb\n" gives "a", "b", "".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the \n of a \r\n pair, which would otherwise count as a second break; a lone \r still
    // ends a line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

namespace {
// The length of the UTF-8 sequence starting at line[i] (1 for a byte that
// starts none), and its UTF-16 length.
size_t SequenceAt(std::string_view line, size_t i, int& units) {
  const unsigned char c = static_cast<unsigned char>(line[i]);
  // The lead byte's top bits give the length: 110 is 2, 1110 is 3, 11110 is 4.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the line's end counts as single bytes, so a walk can't step past the
  // end.
  if (i + n > line.size()) n = 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) n = 1;
  // Only 4-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16.
  units = n == 4 ? 2 : 1;
  return n;
}
}  // namespace

namespace {
// Walks the line's characters while more(byte, column) holds; where it stopped.
template <class More>
std::pair<size_t, int> Walk(std::string_view line, More&& more) {
  size_t i = 0;
  int column = 0;
  while (i < line.size() && more(i, column)) {
    int units = 1;
    i += SequenceAt(line, i, units);
    column += units;
  }
  return {i, column};
}
}  // namespace

// A byte inside a character gives the column after it; one past the end gives the line's full
// width.
int Utf16Column(std::string_view line, size_t byte) {
  return Walk(line, [&](size_t i, int) { return i < byte; }).second;
}

// A column between the two halves of a surrogate pair moves on past the whole character.
size_t ByteOffset(std::string_view line, int column) {
  return Walk(line, [&](size_t, int c) { return c < column; }).first;
}

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return std::string();
  uri.remove_prefix(kScheme.size());
  // With no slash after the host, find gives npos and min cuts it to the size, leaving an empty
  // path.
  if (!uri.empty() && uri[0] != '/') uri.remove_prefix(std::min(uri.find('/'), uri.size()));  // a host name
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // A % without two hex digits after it is kept as it stands; the check also keeps stoi from
    // throwing.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string UriOfPath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + path;
  }
  std::string uri = "file://";
  // Works byte by byte, so "é" in UTF-8 becomes %C3%A9; unsigned keeps isalnum and %02X from
  // seeing negative values.
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace velmor::lsp

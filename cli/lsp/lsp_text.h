// Texts as the protocol sees them: a document's lines (ended by LF, CR LF
// or CR), columns counted in UTF-16 code units, and file URIs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::lsp {

std::vector<std::string_view> SplitLines(std::string_view text);

// The UTF-16 column of a byte offset in a line of UTF-8, and back (a
// column past the end gives the line's end). Bytes that are no UTF-8 count
// one each.
int Utf16Column(std::string_view line, size_t byte);
size_t ByteOffset(std::string_view line, int column);

// "file:///a/b%20c.vlf" -> "/a/b c.vlf"; "" for another scheme.
std::string PathOfUri(std::string_view uri);
// A path made absolute against the current directory, as a file URI.
std::string UriOfPath(const std::string& path);

// Whether a and b are the same without regard to ASCII case.
bool SameNoCase(std::string_view a, std::string_view b);

}  // namespace velmor::lsp

// The fields of snapshot records: one record a line, a keyword and fields
// separated by one blank, each text escaped so that it holds no blank, no
// line end and no other control byte (every byte below 0x21, 0x7F, '%' and
// '~' is written as '%' and two upper-case hex digits; the empty text is
// written "~"), numbers in decimal, flags 0 or 1, clock times in the
// shortest form that reads back exactly. Shared by both snapshot formats
// (script/snapshot.h, script/conversation_record.h).
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// ---- Writing ----------------------------------------------------------------

inline bool NeedsEscape(unsigned char c) { return c < 0x21 || c == 0x7F || c == '%' || c == '~'; }

inline void AppendRecordText(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += '~';
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

inline void AppendNumber(std::string& out, long long n) { out += std::to_string(n); }

// Shortest form that reads back to the same double, in no locale.
inline void AppendDays(std::string& out, double days) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, days);
  out.append(buf, r.ptr);
}

class Records {
 public:
  std::string text;

  // One record: its keyword and its fields, each already in written form.
  Records& Key(const char* keyword) {
    text += keyword;
    return *this;
  }
  Records& Text(std::string_view value) {
    text += ' ';
    AppendRecordText(text, value);
    return *this;
  }
  Records& Number(long long n) {
    text += ' ';
    AppendNumber(text, n);
    return *this;
  }
  Records& Flag(bool b) { return Number(b ? 1 : 0); }
  Records& Days(double d) {
    text += ' ';
    AppendDays(text, d);
    return *this;
  }
  void End() { text += '\n'; }
};

// ---- Reading ----------------------------------------------------------------

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline std::optional<std::string> RecordText(std::string_view field) {
  if (field == "~") return std::string();
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '~') return std::nullopt;
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    const int hi = HexValue(field[i + 1]);
    const int lo = HexValue(field[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.empty()) return std::nullopt;  // the empty text is written "~"
  return out;
}

template <class Int>
std::optional<Int> RecordInt(std::string_view field) {
  Int n{};
  auto r = std::from_chars(field.data(), field.data() + field.size(), n);
  if (r.ec != std::errc() || r.ptr != field.data() + field.size()) return std::nullopt;
  return n;
}

inline std::optional<bool> RecordFlag(std::string_view field) {
  if (field == "0") return false;
  if (field == "1") return true;
  return std::nullopt;
}

inline std::optional<double> RecordDays(std::string_view field) {
  double d = 0;
  auto r = std::from_chars(field.data(), field.data() + field.size(), d);
  if (r.ec != std::errc() || r.ptr != field.data() + field.size()) return std::nullopt;
  return d;
}

inline std::vector<std::string_view> SplitRecordFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return fields;
}

}  // namespace velmor

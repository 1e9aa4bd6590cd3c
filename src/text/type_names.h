// A table of type names, as the fragment types and the response and task
// types use: a name is looked up trimmed and ASCII upper-cased against each
// entry trimmed and upper-cased, first match wins, and a name in no entry
// gives 0 ("None"). The entries are prepared once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_utils.h"

namespace velmor {

template <size_t N>
class TypeNameTable {
 public:
  explicit TypeNameTable(const std::array<std::string, N>& names) : names_(names) {
    for (size_t i = 0; i < N; ++i) keys_[i] = AsciiUpper(TrimView(names_[i]));
  }

  uint8_t FromName(std::string_view name) const {
    const std::string_view key = TrimView(name);
    for (size_t i = 0; i < N; ++i)
      if (EqualAsciiNoCase(keys_[i], key)) return static_cast<uint8_t>(i);
    return 0;
  }

  // The name of a type; a value outside the table gives entry 0.
  const std::string& Name(int type) const {
    return type < 0 || static_cast<size_t>(type) >= N ? names_[0] : names_[static_cast<size_t>(type)];
  }

 private:
  std::array<std::string, N> names_;
  std::array<std::string, N> keys_;
};

}  // namespace velmor

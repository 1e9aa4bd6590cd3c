// NOT YET BUILT: the line syntax classifies nothing yet.
#include "script/script_syntax.h"

namespace velmor {

int ClassifyLine(std::string_view, bool) { return kLineNone; }
void StripKeyword(std::string&) {}
std::string ReadBraceField(std::string& line) {
  line.clear();
  return std::string();
}
std::string ReadCommaField(std::string& line) {
  line.clear();
  return std::string();
}
int32_t ReadIntField(std::string_view) { return 0; }
int32_t ReadPlainInteger(std::string_view) { return 0; }

}  // namespace velmor

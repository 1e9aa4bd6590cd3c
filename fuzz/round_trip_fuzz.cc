// Fuzz target: the writer round trip. Arbitrary bytes are read as a script
// and written; the written text is read into a new brain and written again,
// and once more. Two properties, each a difference aborts:
//  - for every brain whose texts the format can carry (WritesFaithfully),
//    the second text equals the first;
//  - for every brain, the third text equals the second: whatever the
//    writer had to leave out, what it wrote reads back as it was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "script/script_reader.h"
#include "script/script_writer.h"

namespace {

using namespace velmor;

// Lines of a written script, split as a file is read: at CR, with the LF
// after it skipped.
std::vector<std::string> WrittenLines(const std::string& written) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (i + 1 < written.size() && written[i + 1] == '\n') ++i;
    } else {
      line += written[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Reread(const std::string& written) {
  auto brain = fuzz::QuietBrain();
  ReadScriptLines(*brain, WrittenLines(written));
  return WriteScriptText(*brain);
}

void Require(bool holds, const char* what, const std::string& a, const std::string& b) {
  if (holds) return;
  std::fprintf(stderr, "round trip: %s\n--- before ---\n%s\n--- after ---\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto first = fuzz::QuietBrain();
  ReadScriptLines(*first, fuzz::SplitLines(data, size));
  const bool faithful = fuzz::WritesFaithfully(*first);
  const std::string written = WriteScriptText(*first);
  const std::string again = Reread(written);
  if (faithful) Require(again == written, "a faithful brain changed", written, again);
  const std::string third = Reread(again);
  Require(third == again, "a written file did not read back as written", again, third);
  return 0;
}

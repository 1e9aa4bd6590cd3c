// Fuzz target: the writer round trip. Arbitrary bytes are read as a
// script, written, read into a new brain and written again; the two written
// texts must be identical (a difference aborts).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

using velmor::fuzz::WritesFaithfully;
#include "script/script_reader.h"
#include "script/script_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  auto first = fuzz::QuietBrain();
  ReadScriptLines(*first, fuzz::SplitLines(data, size));
  // Texts beyond the format's documented limits do not read back as
  // written; the property holds for everything else.
  if (!WritesFaithfully(*first)) return 0;
  const std::string written = WriteScriptText(*first);
  auto second = fuzz::QuietBrain();
  std::vector<std::string> lines;
  std::string line;
  // The writer ends lines with CR LF; read them back the way a file is read.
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
  ReadScriptLines(*second, lines);
  const std::string again = WriteScriptText(*second);
  if (again != written) {
    std::fprintf(stderr, "round trip differs:\n--- first ---\n%s\n--- second ---\n%s\n", written.c_str(), again.c_str());
    std::abort();
  }
  return 0;
}

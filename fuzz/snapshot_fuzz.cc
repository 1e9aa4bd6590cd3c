// Fuzz target: the snapshot reader, on arbitrary bytes (a server reads
// session files back from disk). Whatever it accepts must write a snapshot
// that reads back, and what is written then reads back as it was written:
// the text written after a second read equals the first written text.
// A snapshot whose script reads with a diagnostic or a message is refused
// as damaged (the brain read into is then thrown away); every other input
// must be refused without touching the brain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "model/knowledge.h"
#include "script/snapshot.h"

namespace {

using namespace velmor;

void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "snapshot_fuzz: %s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto first = fuzz::QuietBrain();
  const SnapshotResult read = ReadSnapshotText(text, *first, "fuzz").Result;
  if (read == SnapshotResult::Damaged) return 0;  // whoever restores it throws the brain away
  if (read != SnapshotResult::Ok) {
    if (first->Modes().size() != 1 || !first->Modes()[0]->Patterns.empty() || first->Facts.Count() != 0)
      Fail("a refused snapshot changed the brain", text, "");
    return 0;
  }
  const std::string written = WriteSnapshotText(*first);
  auto second = fuzz::QuietBrain();
  if (ReadSnapshotText(written, *second, "fuzz").Result != SnapshotResult::Ok)
    Fail("a written snapshot does not read back", written, "");
  const std::string again = WriteSnapshotText(*second);
  if (again != written) Fail("a written snapshot reads back otherwise", written, again);
  return 0;
}

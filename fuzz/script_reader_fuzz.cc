// Fuzz target: the script reader on arbitrary bytes, both as lines held in
// memory and as a file read from disk; the brain must stay usable.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/files.h"
#include "script/script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  {
    auto brain = fuzz::QuietBrain();
    ReadScriptLines(*brain, fuzz::SplitLines(data, size));
    brain->RunInitializeClauses();
    brain->GetResponseFor("hello");
  }
  {
    auto brain = fuzz::QuietBrain();
    const std::string file = fuzz::ScratchDir() + "/input.vlf";
    WriteFileTruncating(file, std::string(reinterpret_cast<const char*>(data), size));
    ReadScriptFile(*brain, file);
    brain->GetResponseFor("hello");
  }
  return 0;
}

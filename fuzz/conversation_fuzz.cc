// Fuzz target: a whole conversation with a brain whose responses use every
// response and task type, driven by inputs and export-like calls decoded
// from the data. Each input starts from a fresh brain.
#include <cstdint>
#include <string>

#include "engine/engine_call.h"
#include "fuzz_support.h"
#include "model/data_collection.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "script/script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  auto brain = fuzz::QuietBrain();
  {
    EngineCall call(*brain);
    ReadScriptLines(*brain, fuzz::EveryTypeScript());
    brain->RunInitializeClauses();
  }
  // Each line: the first byte chooses the call, the rest is its text.
  for (const std::string& line : fuzz::SplitLines(data, size)) {
    if (line.empty()) continue;
    const std::string arg = line.substr(1);
    const std::string first = arg.substr(0, arg.find('|'));
    const std::string second = arg.find('|') == std::string::npos ? "" : arg.substr(arg.find('|') + 1);
    switch (static_cast<unsigned char>(line[0]) % 12) {
      case 0: brain->GetResponseFor(arg); break;
      case 1: brain->RequestResponseFor(arg); break;
      case 2: brain->DoResponseFor(arg); break;
      case 3: DeleteObject(*brain, arg); break;
      case 4: ModifyNamedObject(*brain, first, second.substr(0, second.find('|')), second); break;
      case 5: brain->AddFact(first, second); break;
      case 6: brain->AddMember(first, second); break;
      case 7: { EngineCall call(*brain); brain->ActivateProc(arg); } break;
      case 8: brain->GotoProcStep(arg); break;
      case 9: brain->SwitchState(arg); break;
      case 10: brain->VolitionTick(); break;
      default: MakeCode(*brain, arg); break;
    }
  }
  brain->RunFinalizeClauses();
  return 0;
}

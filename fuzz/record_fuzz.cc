// Fuzz target: conversation records, read over a shared model (a server
// reads session records back from disk, and a record may be hostile). The
// first byte chooses whether the rest is read as it stands or sealed first
// with its right checksum, so that the records past the checksum are
// fuzzed too. Whatever is accepted must write a record that reads back as
// it was written; whatever is refused is refused as damaged, of a later
// format or of another brain; and the model, which every conversation
// shares, never changes.
//
// With VELMOR_RECORD_SEEDS set to a folder, the target first writes there
// the records of a few conversations over its model, as seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/engine_support.h"
#include "fuzz_support.h"
#include "model/brain.h"
#include "model/brain_model.h"
#include "model_differential.h"
#include "platform/content_hash.h"
#include "script/conversation_record.h"
#include "script/model_publish.h"
#include "script/script_reader.h"
#include "script/script_writer.h"

namespace {

using namespace velmor;

std::shared_ptr<const BrainModel> TheModel() {
  static const std::shared_ptr<const BrainModel> model = [] {
    BrainClass builder;
    builder.Engine->ShowMessage = [](const std::string&) {};
    ReadScriptLines(builder, model_differential::Script());
    return PublishModel(builder, "record-fuzz.vlf");
  }();
  return model;
}

std::unique_ptr<BrainClass> Conversation() {
  auto c = std::make_unique<BrainClass>(TheModel());
  c->Engine->ShowMessage = [](const std::string&) {};
  c->Engine->Clock.Source = [] { return 45000.5; };
  c->LastInput = 45000.5;
  c->VolitionTimer.Manual = true;
  c->Engine->Fuel = static_cast<int64_t>(fuzz::kFuzzFuel);
  return c;
}

// The script a conversation that changed nothing would save: the model as
// the script made it.
const std::string& ModelText() {
  static const std::string text = [] {
    auto c = Conversation();
    return WriteScriptText(*c);
  }();
  return text;
}

void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "record_fuzz: %s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

void WriteSeeds(const std::string& dir) {
  const std::vector<std::vector<std::string>> talks = {
      {"hello"},
      {"hello", "teach me this", "me this"},
      {"change", "hello", "forget"},
      {"work my name is Bo", "before", "hello"},
      {"quiz", "back", "teach it", "change", "forget", "it"},
  };
  int n = 0;
  for (const auto& talk : talks) {
    auto c = Conversation();
    c->AddFact("DIR", fuzz::ScratchDir());
    c->RunInitializeClauses();
    for (const std::string& input : talk) c->GetResponseFor(input);
    // The first byte chooses: "0" reads the record as it stands, "1" seals it.
    const std::string record = WriteConversationRecord(*c);
    for (const char* how : {"0", "1"})
      std::ofstream(dir + "/seed-" + std::to_string(n) + how + ".vlsnap", std::ios::binary) << how << record;
    ++n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ModelText();
  if (const char* dir = std::getenv("VELMOR_RECORD_SEEDS")) WriteSeeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // Sealed: the checksum line is put right, over what comes before it.
    const size_t end = text.rfind("\nend ");
    if (end != std::string::npos) text.resize(end + 1);
    text += "end " + TextHash(text.data(), text.size()) + "\n";
  }
  auto first = Conversation();
  const RecordRead read = ReadConversationRecord(text, *first);
  if (WriteScriptText(*Conversation()) != ModelText()) Fail("a record changed the shared model", text, "");
  if (read.Result != RecordResult::Ok && read.Result != RecordResult::Moved) return 0;
  const std::string written = WriteConversationRecord(*first);
  auto second = Conversation();
  if (ReadConversationRecord(written, *second).Result != RecordResult::Ok)
    Fail("a written record does not read back", written, "");
  const std::string again = WriteConversationRecord(*second);
  if (again != written) Fail("a written record reads back otherwise", written, again);
  if (WriteScriptText(*second) != WriteScriptText(*first)) Fail("a record restores another brain", written, "");
  return 0;
}

// Shared fixtures of the test suite.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmor::test {

TestBrain::TestBrain() {
  brain = std::make_unique<BrainClass>();
  brain->Random.Seed(12345);
  brain->Clock.Source = [this] { return now; };
  brain->LastInput = now;
  brain->ShowMessage = [this](const std::string& m) { messages.push_back(m); };
  brain->VolitionTimer.Manual = true;
}

std::string TestBrain::Drain() {
  std::string result;
  for (const auto& e : brain->OutputList.Entries()) {
    if (result.empty()) result = e.Text;
    else result += "  " + e.Text;
  }
  brain->OutputList.Clear();
  return result;
}

std::unique_ptr<WordFragmentClass> MakeFragment(uint8_t type, const std::string& word, int32_t bonus,
                                                int32_t penalty, const std::string& the_name,
                                                const std::string& the_value) {
  auto f = std::make_unique<WordFragmentClass>();
  f->Relation = type;
  f->WordFrag = word;
  f->Bonus = bonus;
  f->Penalty = penalty;
  f->TheName = the_name;
  f->TheValue = the_value;
  return f;
}

std::unique_ptr<ResponseClass> MakeResponse(uint8_t type, const std::string& out_text, const std::string& the_name,
                                            const std::string& the_value) {
  auto r = std::make_unique<ResponseClass>();
  r->ResponseType = type;
  r->OutText = out_text;
  r->TheName = the_name;
  r->TheValue = the_value;
  return r;
}

std::unique_ptr<TaskClass> MakeTask(uint8_t type, const std::string& out_text, const std::string& the_name,
                                    const std::string& the_value) {
  auto t = std::make_unique<TaskClass>();
  t->ResponseType = type;
  t->OutText = out_text;
  t->TheName = the_name;
  t->TheValue = the_value;
  return t;
}

PatternClass* AddSimplePattern(KnowledgeClass& mode, const std::vector<std::string>& and_words,
                               const std::string& reply, const std::string& name) {
  auto p = std::make_unique<PatternClass>();
  p->Name = name;
  PatternClass* raw = p.get();
  mode.AddPattern(std::move(p));
  for (const auto& w : and_words) raw->AddFragment(MakeFragment(kFragAnd, w));
  raw->AddResponse(MakeResponse(kRespJustText, reply));
  return raw;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  path = made ? made : templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmor::test

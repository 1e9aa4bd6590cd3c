// The common-sense lookup over a generated database of 100,000 statements
// (a temporary folder, removed at exit). Target: an answer in well under a
// millisecond, also for questions whose words fill their index records.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lookup/lorewell.h"

namespace {

constexpr int kStatements = 100000;
constexpr int kVocabulary = 4000;
constexpr int kWordsPerStatement = 8;

// "AAA", "AAB", ...: letters only, so every word survives cleaning.
std::string WordName(int i) {
  std::string w;
  for (int k = 0; k < 3; ++k) {
    w.insert(w.begin(), static_cast<char>('A' + i % 26));
    i /= 26;
  }
  return w;
}

void PutInt32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Words are drawn with a skewed distribution, so the commonest ones fill
// all 1000 slots of their index records.
struct Database {
  std::string folder;
  velmor::LorewellClass lookup;

  Database() {
    std::string templ = (std::filesystem::temp_directory_path() / "velmor-bench-XXXXXX").string();
    folder = std::string(mkdtemp(templ.data())) + "/";
    std::mt19937 gen(7);
    std::vector<double> weights(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) weights[static_cast<size_t>(i)] = 1.0 / (i + 10);
    std::discrete_distribution<int> pick_word(weights.begin(), weights.end());
    std::vector<std::vector<int32_t>> index(kVocabulary);
    std::string data;
    data.reserve(static_cast<size_t>(kStatements) * 256);
    for (int s = 0; s < kStatements; ++s) {
      std::string text;
      for (int k = 0; k < kWordsPerStatement; ++k) {
        const int w = pick_word(gen);
        if (!text.empty()) text += ' ';
        text += WordName(w);
        if (index[static_cast<size_t>(w)].size() < 1000) index[static_cast<size_t>(w)].push_back(s);
      }
      data.push_back(static_cast<char>(text.size()));
      data += text;
      data.resize(data.size() + 255 - text.size(), '\0');
    }
    std::string words, idx;
    for (int w = 0; w < kVocabulary; ++w) {
      const std::string name = WordName(w);
      words.push_back(static_cast<char>(name.size()));
      words += name;
      words.resize(words.size() + 30 - name.size(), '\0');
      const auto& slots = index[static_cast<size_t>(w)];
      PutInt32(idx, static_cast<int32_t>(slots.size()));
      for (size_t k = 0; k < 1000; ++k) PutInt32(idx, k < slots.size() ? slots[k] : 0);
    }
    WriteFile(folder + "Words.str", words);
    WriteFile(folder + "LWData.str", data);
    WriteFile(folder + "WordIndex.idx", idx);
    lookup.DataFolder = folder;
    lookup.Load();
  }
  ~Database() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Database& Db() {
  static Database db;
  return db;
}

void Ask(benchmark::State& state, const std::string& question) {
  Database& db = Db();
  if (!db.lookup.LorewellLoaded) {
    state.SkipWithError("database did not open");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(db.lookup.Ask(question, db.folder));
}

void BM_LorewellOneWord(benchmark::State& state) { Ask(state, WordName(5) + "?"); }
BENCHMARK(BM_LorewellOneWord)->Unit(benchmark::kMicrosecond);

// One known word (a full record) among words the database lacks.
void BM_LorewellOneKnownWordOfFour(benchmark::State& state) { Ask(state, "Tell me about " + WordName(5) + "?"); }
BENCHMARK(BM_LorewellOneKnownWordOfFour)->Unit(benchmark::kMicrosecond);

// A sentence of common and rare words.
void BM_LorewellSentence(benchmark::State& state) {
  Ask(state, WordName(0) + ", " + WordName(3) + " and " + WordName(250) + " - " + WordName(1200) + " or " +
                 WordName(3100) + "?");
}
BENCHMARK(BM_LorewellSentence)->Unit(benchmark::kMicrosecond);

// The worst case: twelve words whose records are all full (12,000 counts).
void BM_LorewellTwelveFullRecords(benchmark::State& state) {
  std::string question;
  for (int i = 0; i < 12; ++i) question += WordName(i) + " ";
  Ask(state, question);
}
BENCHMARK(BM_LorewellTwelveFullRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

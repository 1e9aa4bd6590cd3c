// Text utilities on realistic texts, and one conversation cycle.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/brain.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/response.h"
#include "model/response_types.h"
#include "text/text_utils.h"

namespace {

// Times case-blind search, word search and whole replies on one shared sentence. The search
// benchmarks differ in whether and where their word occurs; the last one builds a brain of a given
// size first and then times only the replies.
const std::string kSentence =
    "Well, I was thinking that maybe tomorrow we could go to the market and buy some apples, "
    "pears and a few of those lovely Cats' eyes marbles the children like so much.";

void BM_FindNoCase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::FindNoCase("MARBLES", kSentence));
}
BENCHMARK(BM_FindNoCase);

// The word is nowhere in the sentence, so no early match can end the search, unlike "MARBLES",
// which is found near the end.
void BM_FindNoCaseMissing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::FindNoCase("ELEPHANT", kSentence));
}
BENCHMARK(BM_FindNoCaseMissing);

void BM_ContainsWord(benchmark::State& state) {
  int pos = 0;
  for (auto _ : state) benchmark::DoNotOptimize(velmor::ContainsWord("apples", kSentence, pos));
}
BENCHMARK(BM_ContainsWord);

void BM_ContainsWordRejected(benchmark::State& state) {
  // "cat" occurs first inside "Cats'", which is rejected and removed.
  int pos = 0;
  for (auto _ : state) benchmark::DoNotOptimize(velmor::ContainsWord("cat", kSentence, pos));
}
BENCHMARK(BM_ContainsWordRejected);

// One conversation cycle against a mode of n patterns of three AND words.
void BM_ConversationCycle(benchmark::State& state) {
  velmor::BrainClass brain;
  auto& mode = *brain.Modes()[0];
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    auto p = std::make_unique<velmor::PatternClass>();
    velmor::PatternClass* raw = p.get();
    mode.AddPattern(std::move(p));
    for (const char* w : {"market", "apples", "word"}) {
      auto f = std::make_unique<velmor::WordFragmentClass>();
      f->Relation = velmor::kFragAnd;
      // Every third pattern keeps the plain words, the others get their number added: i = 3 gives
      // "market", i = 4 gives "market4". The sentence holds "market" and "apples" but not "word",
      // so even a plain pattern finds only two of its three words.
      f->WordFrag = std::string(w) + (i % 3 == 0 ? "" : std::to_string(i));
      raw->AddFragment(std::move(f));
    }
    auto r = std::make_unique<velmor::ResponseClass>();
    r->ResponseType = velmor::kRespJustText;
    r->OutText = "Reply " + std::to_string(i);
    raw->AddResponse(std::move(r));
  }
  // The same brain answers in each iteration, so whatever one cycle changes in it is there for the
  // next.
  for (auto _ : state) benchmark::DoNotOptimize(brain.GetResponseFor(kSentence));
  state.counters["patterns"] = n;
}
BENCHMARK(BM_ConversationCycle)->Arg(10)->Arg(1000);

}  // namespace

// Text expansion and collection queries: the caret-free fast path, a reply
// with several tokens, the bounded worst case of a self-reproducing fact,
// and member queries on large collections.
#include <benchmark/benchmark.h>

#include <string>

#include "expand/expand.h"
#include "model/brain.h"
#include "model/data_collection.h"

namespace {

const std::string kInput = "I think my favourite colour is red, or maybe blue on a sunny day";

void BM_ExpandCaretFree(benchmark::State& state) {
  velmor::BrainClass brain;
  const std::string text = "Well, that is a lovely thing to say about the weather, and I agree with you.";
  for (auto _ : state) benchmark::DoNotOptimize(velmor::ExpandText(brain, text, kInput, nullptr, nullptr));
}
BENCHMARK(BM_ExpandCaretFree);

void BM_ExpandSeveralTokens(benchmark::State& state) {
  velmor::BrainClass brain;
  brain.AddFact("NAME", "Ann");
  brain.AddFact("COUNT", "41");
  brain.AddToInputStack(kInput);
  for (const char* c : {"red", "green", "blue", "yellow", "purple"}) brain.AddMember("colors", c);
  const std::string text =
      "So ^Fact{NAME}, you like ^Member{colors}? That makes ^Add{^Fact{COUNT}|1} people. You said: ^Input{0}";
  for (auto _ : state) benchmark::DoNotOptimize(velmor::ExpandText(brain, text, kInput, nullptr, nullptr));
}
BENCHMARK(BM_ExpandSeveralTokens);

// A fact holding its own token: the replacement cap ends the expansion.
void BM_ExpandSelfReproducingFact(benchmark::State& state) {
  velmor::BrainClass brain;
  brain.AddFact("A", "^Fact{A}");
  const std::string text = "^Fact{A}";
  for (auto _ : state) benchmark::DoNotOptimize(velmor::ExpandText(brain, text, kInput, nullptr, nullptr));
}
BENCHMARK(BM_ExpandSelfReproducingFact);

velmor::DataCollectionClass* LargeCollection(velmor::BrainClass& brain, int n) {
  velmor::DataCollectionClass* c = brain.FindOrCreateCollection("words");
  for (int i = 0; i < n; ++i) c->AddMember("word" + std::to_string(i));
  c->AddMember("zebra");
  return c;
}

// "^Member{" without its cache: the first member of n that the input holds
// as a whole word (found last, so every member is tried).
void BM_FirstMatchingMemberLarge(benchmark::State& state) {
  velmor::BrainClass brain;
  velmor::DataCollectionClass* c = LargeCollection(brain, static_cast<int>(state.range(0)));
  const std::string input = "there is a zebra in the garden";
  for (auto _ : state) benchmark::DoNotOptimize(c->FirstMatchingMember(nullptr, input));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstMatchingMemberLarge)->Arg(1000)->Arg(10000);

void BM_IsInCollectionLarge(benchmark::State& state) {
  velmor::BrainClass brain;
  LargeCollection(brain, static_cast<int>(state.range(0)));
  const std::string input = "nothing of the sort here";
  for (auto _ : state) benchmark::DoNotOptimize(brain.IsInCollection("words", input));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IsInCollectionLarge)->Arg(1000)->Arg(10000);

// The "^Member{" token with a new input stamp each time (no cache hit).
void BM_ExpandMemberTokenLarge(benchmark::State& state) {
  velmor::BrainClass brain;
  LargeCollection(brain, 10000);
  const std::string input = "there is a zebra in the garden";
  const std::string text = "You mean the ^Member{words}?";
  double stamp = 1;
  for (auto _ : state) {
    brain.LastInput = stamp++;
    benchmark::DoNotOptimize(velmor::ExpandText(brain, text, input, nullptr, nullptr));
  }
}
BENCHMARK(BM_ExpandMemberTokenLarge);

}  // namespace

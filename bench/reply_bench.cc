// Reply time against brain size: the keyword, three-word and mixed bots at
// N = 100 to 100,000 patterns, answered through the pattern index and by
// the full scan; inputs holding "^Remain{}"; a brain that learns a pattern
// per reply; load time and peak memory (in a separate process); and the
// same bots as a shared model: a conversation's reply against a brain's
// own, one that learned a pattern, and what a conversation costs (in a
// separate process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bots.h"
#include "reference_index.h"
#include "model/brain.h"
#include "engine/engine_support.h"
#include "model/knowledge.h"
#include "match/pattern_index.h"
#include "platform/files.h"
#include "model/brain_model.h"
#include "script/model_publish.h"
#include "script/script_reader.h"

namespace {

using velmor::BrainClass;
using velmor::bench::Bot;

std::string ScriptFile(Bot bot, int n) {
  const std::string name = "/tmp/velmor_bench_" + std::to_string(getpid()) + "_" + velmor::bench::BotName(bot) +
                           "_" + std::to_string(n) + ".vlf";
  // Removed when the benchmark ends.
  struct Written {
    std::map<std::string, bool> files;
    ~Written() {
      for (const auto& f : files) std::remove(f.first.c_str());
    }
  };
  static Written written_files;
  auto& written = written_files.files;
  if (!written[name]) {
    const std::string text = velmor::bench::BotScript(bot, n);
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    written[name] = true;
  }
  return name;
}

// One brain at a time is kept, so the 100k brains do not pile up.
BrainClass& Loaded(Bot bot, int n, const std::string& variant = std::string()) {
  static std::string key;
  static std::unique_ptr<BrainClass> brain;
  const std::string want = std::string(velmor::bench::BotName(bot)) + std::to_string(n) + variant;
  if (key != want || !brain) {
    brain.reset();
    brain = std::make_unique<BrainClass>();
    brain->Random.Seed(1);
    brain->Engine->ShowMessage = [](const std::string&) {};
    brain->VolitionTimer.Manual = true;
    velmor::ReadScriptFile(*brain, ScriptFile(bot, n));
    velmor::PrepareIndexes(*brain);  // as a host's load does
    key = want;
  }
  return *brain;
}

// Times every reply of reply(input), for the median (the mean is Google
// Benchmark's Time).
template <class Reply>
void TimeReplies(benchmark::State& state, const std::vector<std::string>& inputs, Reply&& reply) {
  size_t i = 0;
  std::vector<double> times;
  times.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply(inputs[i]));
    const auto t1 = std::chrono::steady_clock::now();
    if (times.size() < (1u << 20)) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (++i == inputs.size()) i = 0;
  }
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times.empty() ? 0 : times[times.size() / 2];
  state.counters["patterns"] = static_cast<double>(state.range(0));
}

void RunReplies(benchmark::State& state, BrainClass& brain, const std::vector<std::string>& inputs) {
  brain.GetResponseFor(inputs[0]);
  TimeReplies(state, inputs, [&brain](const std::string& input) { return brain.GetResponseFor(input); });
}

void BM_Reply(benchmark::State& state, Bot bot, bool index) {
  const int n = static_cast<int>(state.range(0));
  BrainClass& brain = Loaded(bot, n);
  brain.Engine->FullScan = !index;
  static std::map<std::pair<int, int>, std::vector<std::string>> inputs;
  auto& in = inputs[{static_cast<int>(bot), n}];
  if (in.empty()) in = velmor::bench::BotInputs(bot, n, 512);
  RunReplies(state, brain, in);
  brain.Engine->FullScan = false;
}

// The floor: the reference inverted index on the same bots and inputs, its
// replies checked against the engine's.
void BM_Reference(benchmark::State& state, Bot bot) {
  const int n = static_cast<int>(state.range(0));
  velmor::bench::ReferenceIndex reference(velmor::bench::BotScript(bot, n));
  const std::vector<std::string> in = velmor::bench::BotInputs(bot, n, 512);
  BrainClass& brain = Loaded(bot, n);
  for (size_t k = 0; k < 64; ++k)
    if (reference.Reply(in[k]) != brain.GetResponseFor(in[k])) {
      state.SkipWithError(("the reference replies otherwise to '" + in[k] + "'").c_str());
      return;
    }
  TimeReplies(state, in, [&reference](const std::string& input) { return reference.Reply(input); });
}

// Whatever a user types: the same inputs ending in a token whose value
// holds it again ("^Remain{}" is the input without the pattern's words,
// "^Input{0}" the input itself).
void ReplyTypedToken(benchmark::State& state, Bot bot, const std::string& token) {
  const int n = static_cast<int>(state.range(0));
  BrainClass& brain = Loaded(bot, n);
  std::vector<std::string> in = velmor::bench::BotInputs(bot, n, 64);
  for (auto& s : in) s += " " + token;
  RunReplies(state, brain, in);
}
void BM_ReplyRemainToken(benchmark::State& state, Bot bot) { ReplyTypedToken(state, bot, "^Remain{}"); }
void BM_ReplyTypedToken(benchmark::State& state, Bot bot, const char* token) { ReplyTypedToken(state, bot, token); }
// A plain token whose value is the same for every pattern: the inputs
// (about 80 bytes) ending in "^Fact{NAME}", the fact set.
void BM_ReplyFactToken(benchmark::State& state, Bot bot) {
  Loaded(bot, static_cast<int>(state.range(0))).AddFact("NAME", "Robin");
  ReplyTypedToken(state, bot, "^Fact{NAME}");
}

// Inputs of about 4 KB (the same inputs 60 times over) answered by the full
// scan, as they stand and ending in a token: a token that reproduces itself
// fills the text up to the call's byte budget, and any token makes every
// pattern expand the long input again until that budget is spent.
void BM_ReplyLongInput(benchmark::State& state, Bot bot, const char* token) {
  const int n = static_cast<int>(state.range(0));
  BrainClass& brain = Loaded(bot, n);
  std::vector<std::string> in = velmor::bench::BotInputs(bot, n, 64);
  for (auto& s : in) {
    std::string long_input;
    for (int i = 0; i < 60; ++i) long_input += s + " ";
    s = long_input + token;
  }
  brain.Engine->FullScan = true;
  RunReplies(state, brain, in);
  brain.Engine->FullScan = false;
}

// A keyword brain that gains a pattern per reply (Create AutoPattern from
// the two words after "teach", new words every time), against the same brain answering the same shape of
// input without learning.
void BM_Learning(benchmark::State& state, bool learn) {
  const int n = static_cast<int>(state.range(0));
  BrainClass& brain = Loaded(Bot::Keyword, n, learn ? "learn" : "plain");
  if (brain.Modes()[0]->Patterns.size() == static_cast<size_t>(n) + 1)
    velmor::ReadScriptLines(brain, {"For-Mode 0,0", "  Fragment EXTRACT,1000,100, {teach ^Extr{SAMPLE}}, {}, {}",
                                    "  Response {^Fact{SAMPLE}},Create AutoPattern,{10},{learnt}"});
  std::vector<std::string> in = velmor::bench::BotInputs(Bot::Keyword, n, 4096);
  unsigned fresh = 90000000u;
  // "teach" and two new words: the pattern learnt holds the two words.
  for (auto& s : in) {
    s = std::string(learn ? "teach " : "tell ") + velmor::bench::SyntheticWord(fresh) + " " +
        velmor::bench::SyntheticWord(fresh + 1);
    fresh += 2;
  }
  RunReplies(state, brain, in);
  state.counters["rebuilds"] = static_cast<double>(brain.Engine->IndexStats.Builds);
  state.counters["appended"] = static_cast<double>(brain.Engine->IndexStats.Appends);
}

// The bot of n patterns as a shared model, with a pattern that learns (as
// BM_Learning's) when learns is set; one model at a time is kept.
std::shared_ptr<const velmor::BrainModel> Model(Bot bot, int n, bool learns) {
  static std::string key;
  static std::shared_ptr<const velmor::BrainModel> model;
  const std::string want = std::string(velmor::bench::BotName(bot)) + std::to_string(n) + (learns ? "+" : "");
  if (key != want || !model) {
    model.reset();
    BrainClass builder;
    builder.Engine->ShowMessage = [](const std::string&) {};
    velmor::ReadScriptFile(builder, ScriptFile(bot, n));
    if (learns)
      velmor::ReadScriptLines(builder, {"For-Mode 0,0", "  Fragment EXTRACT,1000,100, {teach ^Extr{SAMPLE}}, {}, {}",
                                        "  Response {^Fact{SAMPLE}},Create AutoPattern,{10},{learnt}"});
    model = velmor::PublishModel(builder, "bench.vlf");
    key = want;
  }
  return model;
}

std::unique_ptr<BrainClass> Conversation(Bot bot, int n, bool learns) {
  auto brain = std::make_unique<BrainClass>(Model(bot, n, learns));
  brain->Random.Seed(1);
  brain->Engine->ShowMessage = [](const std::string&) {};
  brain->VolitionTimer.Manual = true;
  return brain;
}

// A conversation over the bot's shared model answering BM_Reply's inputs
// through the model's index (compare with BM_Reply's own brain).
void BM_SharedReply(benchmark::State& state, Bot bot) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BrainClass> brain = Conversation(bot, n, false);
  RunReplies(state, *brain, velmor::bench::BotInputs(bot, n, 512));
}

// A brain that learned one pattern in its 100k mode, and one that learned
// none, answering the same inputs: a conversation over the shared model
// (the pattern its own, after the model's, the model's index untouched),
// or a brain of its own (the pattern appended to its own index).
void BM_LearnedOne(benchmark::State& state, bool shared, bool learned) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BrainClass> brain;
  if (shared) {
    brain = Conversation(Bot::Keyword, n, true);
  } else {
    brain = std::make_unique<BrainClass>();
    brain->Random.Seed(1);
    brain->Engine->ShowMessage = [](const std::string&) {};
    brain->VolitionTimer.Manual = true;
    velmor::ReadScriptFile(*brain, ScriptFile(Bot::Keyword, n));
    velmor::ReadScriptLines(*brain, {"For-Mode 0,0", "  Fragment EXTRACT,1000,100, {teach ^Extr{SAMPLE}}, {}, {}",
                                     "  Response {^Fact{SAMPLE}},Create AutoPattern,{10},{learnt}"});
    brain->GetResponseFor("warm the index up");
  }
  const uint64_t builds = brain->Engine->IndexStats.Builds;
  if (learned) brain->GetResponseFor("teach zzqqa zzqqb");
  RunReplies(state, *brain, velmor::bench::BotInputs(Bot::Keyword, n, 512));
  state.counters["rebuilds"] = static_cast<double>(brain->Engine->IndexStats.Builds - builds);
}

// What a conversation costs (velmor_conversation_probe, a process of its
// own): 1,000 conversations over the model, each answering 20 inputs.
void BM_Conversations(benchmark::State& state, Bot bot) {
  const int n = static_cast<int>(state.range(0));
  double rss_model = 0, per_conversation = 0, record = 0, new_us = 0, load = 0;
  for (auto _ : state) {
    const std::string command = std::string(VELMOR_CONVERSATION_PROBE) + " " + velmor::bench::BotName(bot) + " " +
                                std::to_string(n) + " 1000 20";
    FILE* p = popen(command.c_str(), "r");
    if (!p || std::fscanf(p, "%lf %lf %lf %lf %lf", &rss_model, &per_conversation, &record, &new_us, &load) != 5) {
      state.SkipWithError("conversation probe failed");
      if (p) pclose(p);
      return;
    }
    pclose(p);
  }
  state.counters["model_rss_MB"] = rss_model / 1024.0;
  state.counters["rss_per_conv_KB"] = per_conversation / 1024.0;
  state.counters["record_B"] = record;
  state.counters["new_conv_us"] = new_us;
  state.counters["load_s"] = load;
}

void BM_Load(benchmark::State& state, Bot bot) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = ScriptFile(bot, n);
  double load = 0, first = 0;
  long rss_load = 0, rss_reply = 0;
  for (auto _ : state) {
    const std::string command = std::string(VELMOR_LOAD_PROBE) + " " + file;
    FILE* p = popen(command.c_str(), "r");
    if (!p || std::fscanf(p, "%lf %ld %lf %ld", &load, &rss_load, &first, &rss_reply) != 4) {
      state.SkipWithError("load probe failed");
      if (p) pclose(p);
      return;
    }
    pclose(p);
  }
  // The load includes building the indexes; the first reply comes after.
  state.counters["load_s"] = load;
  state.counters["first_reply_ms"] = first * 1000.0;
  state.counters["rss_MB"] = static_cast<double>(std::max(rss_load, rss_reply)) / 1024.0;
  state.counters["script_MB"] = static_cast<double>(velmor::bench::BotScript(bot, n).size()) / 1e6;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {100, 1000, 10000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}
// The rows that stay fast up to a million patterns.
void SizesToMillion(benchmark::internal::Benchmark* b) {
  for (int n : {100, 1000, 10000, 100000, 1000000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Reply, keyword_index, Bot::Keyword, true)->Apply(SizesToMillion);
BENCHMARK_CAPTURE(BM_Reference, keyword_reference, Bot::Keyword)->Apply(SizesToMillion);
BENCHMARK_CAPTURE(BM_Reply, keyword_full_scan, Bot::Keyword, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyRemainToken, keyword_remain_token, Bot::Keyword)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyTypedToken, keyword_input_token, Bot::Keyword, "^Input{0}")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyFactToken, keyword_fact_token, Bot::Keyword)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyTypedToken, keyword_autoname_token, Bot::Keyword, "^AutoName{}")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyTypedToken, keyword_lastpat_token, Bot::Keyword, "^LastPat{}")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyLongInput, keyword_long_full_scan, Bot::Keyword, "")->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReplyLongInput, keyword_long_remain_token, Bot::Keyword, "^Remain{}")
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReplyLongInput, keyword_long_fact_token, Bot::Keyword, "^Fact{X}")
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Reply, three_word_index, Bot::ThreeWord, true)->Apply(SizesToMillion);
BENCHMARK_CAPTURE(BM_Reference, three_word_reference, Bot::ThreeWord)->Apply(SizesToMillion);
BENCHMARK_CAPTURE(BM_Reply, three_word_full_scan, Bot::ThreeWord, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyRemainToken, three_word_remain_token, Bot::ThreeWord)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ReplyFactToken, three_word_fact_token, Bot::ThreeWord)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Reply, mixed_index, Bot::Mixed, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Reply, mixed_full_scan, Bot::Mixed, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Learning, keyword_not_learning, false)->Arg(1000000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Learning, keyword_learning, true)->Arg(1000000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Reply, keyword_own, Bot::Keyword, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_SharedReply, keyword_shared, Bot::Keyword)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Reply, three_word_own, Bot::ThreeWord, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_SharedReply, three_word_shared, Bot::ThreeWord)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Reply, mixed_own, Bot::Mixed, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_SharedReply, mixed_shared, Bot::Mixed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_LearnedOne, keyword_own_learned_none, false, false)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_LearnedOne, keyword_own_learned_one, false, true)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_LearnedOne, keyword_shared_learned_none, true, false)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_LearnedOne, keyword_shared_learned_one, true, true)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(BM_Conversations, keyword, Bot::Keyword)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, keyword, Bot::Keyword)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, three_word, Bot::ThreeWord)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, mixed, Bot::Mixed)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

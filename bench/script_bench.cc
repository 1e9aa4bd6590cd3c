// Script files: loading a 10 MB script (the target: well under a second in
// a release build), writing it back, and the shapes of input that stress
// the shared registries the reader fills (facts, big collections, names).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/fragment_types.h"
#include "model/response_types.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/script_writer.h"

namespace {

// A script of at least target bytes shaped like a big hand-written brain:
// ten modes of patterns with fragments, responses, tasks, thresholds and
// state responses, named objects, procedures of steps, facts and sorted
// collections, in the layout the writer produces.
std::string BigScript(size_t target) {
  std::string s;
  s.reserve(target + 4096);
  s += "\r\nVelmor 9.0 Velmor-Language File\r\n\r\n-------States--------\r\n";
  for (int i = 0; i < 20; ++i) s += "State {Mood" + std::to_string(i) + "}\r\n";
  s += "-------Modes---------\r\n";
  // Patterns take about 85% of the file, the rest is split between
  // procedures, facts and collections.
  const size_t patterns_end = target * 85 / 100;
  int n = 0;
  while (s.size() < patterns_end) {
    if (n > 0 && n % 2500 == 0) s += "Mode {Topic" + std::to_string(n / 2500) + "}\r\n";
    const std::string k = std::to_string(n);
    s += "For-Mode " + std::to_string(n % 7) + ",1\r\n";
    if (n % 2 == 0) s += "Name-Object {Pattern" + k + "}\r\n";
    s += "  Fragment AND,0,0, {word" + k + "}, {}, {}\r\n";
    s += "  Fragment CUSTOM,10,5, {other" + std::to_string(n % 97) + "}, {}, {}\r\n";
    s += "  Fragment Data-Match,3,0, {}, {fact" + std::to_string(n % 500) + "}, {yes}\r\n";
    s += "  Response {Reply number " + k + " about ^Fact{name} and the weather},Just Text,{},{}\r\n";
    if (n % 3 == 0) s += "  Name-Object {Reply" + k + "}\r\n";
    s += "  Response {A task list},Task List,{},{}\r\n";
    s += "    Task {noted " + k + "},Add To Collection,{Seen},{}\r\n";
    if (n % 10 == 0) {
      s += "  Threshold 3,5\r\n    Response {Again " + k + "?},Just Text,{},{}\r\n";
      s += "  For-State {Mood" + std::to_string(n % 20) + "}\r\n    Response {In a mood},Just Text,{},{}\r\n";
    }
    s += "\r\n";
    ++n;
  }
  s += "-----Procedures------\r\n";
  const size_t procs_end = target * 90 / 100;
  for (int p = 0; s.size() < procs_end; ++p) {
    s += "Procedure {Proc" + std::to_string(p) + "}\r\n\r\n";
    for (int st = 0; st < 5; ++st) {
      s += "Step {Step" + std::to_string(st) + "},{What is your answer " + std::to_string(st) + "?}\r\n";
      s += "  For-Step\r\n    Fragment OR,0,0, {yes}, {}, {}\r\n    Response {Fine},Goto Step,{Step" +
           std::to_string(st + 1) + "},{}\r\n\r\n";
    }
    s += "\r\n";
  }
  s += "-------Facts---------\r\n";
  const size_t facts_end = target * 93 / 100;
  for (int f = 0; s.size() < facts_end; ++f) s += "Fact {fact" + std::to_string(f) + "} = {value " + std::to_string(f) + "}\r\n";
  s += "-----Collections-----\r\n";
  for (int c = 0; s.size() < target; ++c) {
    s += "Start-Collection {Words" + std::to_string(c) + "}\r\n";
    // Members in sorted order, as the writer writes a sorted collection.
    for (int m = 0; m < 2000; ++m) {
      char member[32];
      std::snprintf(member, sizeof member, "member%06d", m);
      s += member;
      s += "\r\n";
    }
    s += "End-Collection\r\n\r\n";
  }
  return s;
}

// A script file that lives for the whole benchmark run.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const std::string& contents) {
    char templ[] = "/tmp/velmor-bench-XXXXXX";
    int fd = mkstemp(templ);
    if (fd >= 0) close(fd);
    path = templ;
    velmor::WriteFileReplacing(path, contents);
  }
  ~ScratchFile() { std::remove(path.c_str()); }
};

// Messages shown by the brains of the current benchmark; a script that
// produced any would measure error handling instead of reading.
int g_messages = 0;

std::unique_ptr<velmor::BrainClass> QuietBrain() {
  auto b = std::make_unique<velmor::BrainClass>();
  b->Engine->ShowMessage = [](const std::string&) { ++g_messages; };
  return b;
}

constexpr size_t kTenMegabytes = 10u << 20;

void BM_ReadScriptFile10MB(benchmark::State& state) {
  static const std::string script = BigScript(kTenMegabytes);
  static const ScratchFile file(script);
  g_messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto brain = QuietBrain();
    state.ResumeTiming();
    velmor::ReadScriptFile(*brain, file.path);
    benchmark::DoNotOptimize(brain->Modes().size());
    state.PauseTiming();
    brain.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
  state.counters["MB"] = static_cast<double>(script.size()) / (1 << 20);
  state.counters["messages"] = g_messages;
}
BENCHMARK(BM_ReadScriptFile10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteScriptText10MB(benchmark::State& state) {
  static const std::string script = BigScript(kTenMegabytes);
  static const ScratchFile file(script);
  auto brain = QuietBrain();
  velmor::ReadScriptFile(*brain, file.path);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = velmor::WriteScriptText(*brain);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteScriptText10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Lines that all go to shared registries: n facts, n members of one sorted
// collection in sorted order (as the writer writes them) or in reverse
// order (each insert lands at the front of the member list and moves all
// the others), or n AUTO-NAME lines (each name is tested against the
// registry).
enum Shape { kFacts, kSortedMembers, kReverseMembers, kAutoNames };

void BM_ReadLinesShape(benchmark::State& state, Shape shape) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(n) * 2 + 2);
  if (shape == kSortedMembers || shape == kReverseMembers) lines.push_back("Start-Collection {Big}");
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(shape == kSortedMembers ? i : n - i);
    switch (shape) {
      case kFacts: lines.push_back("Fact {fact" + k + "} = {v}"); break;
      case kSortedMembers:
      case kReverseMembers: lines.push_back("member" + std::string(8 - k.size(), '0') + k); break;
      case kAutoNames:
        lines.push_back("For-Mode 0,0");
        lines.push_back("Auto-Name");
        break;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto brain = QuietBrain();
    state.ResumeTiming();
    velmor::ReadScriptLines(*brain, lines);
    state.PauseTiming();
    brain.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK_CAPTURE(BM_ReadLinesShape, Facts, kFacts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLinesShape, SortedMembers, kSortedMembers)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Quadratic: 100000 members take about half a minute, so the run stops at
// 30000.
BENCHMARK_CAPTURE(BM_ReadLinesShape, ReverseMembers, kReverseMembers)
    ->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLinesShape, AutoNames, kAutoNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every FRAGMENT, RESPONSE and TASK line looks its type name up; the last
// entries of the tables are the slowest to find.
void BM_TypeNameLookUp(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmor::FragmentTypeFromName("EXTRACT"));
    benchmark::DoNotOptimize(velmor::ResponseTypeFromName("CallDLL"));
  }
}
BENCHMARK(BM_TypeNameLookUp);

}  // namespace

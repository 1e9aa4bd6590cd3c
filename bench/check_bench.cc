// The linter on big brains: the whole of `velmor check` (the reader's pass
// and every check) on the keyword, three-word and mixed bots, and the
// shadowed check's fast search against the plain one it replaced. The
// target: a check of a 100,000-pattern brain within a second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bots.h"
#include "lint/lint_model.h"
#include "lint/script_check.h"
#include "lint/shadowed.h"
#include "platform/files.h"

namespace {

using velmor::bench::Bot;

// The bots' scripts, in files written once per shape and removed at exit.
struct BotFiles {
  std::vector<std::string> Names;
  ~BotFiles() {
    for (const std::string& n : Names) std::remove(n.c_str());
  }
};

std::string BotFile(Bot bot, int n) {
  static BotFiles files;
  const std::string name = "/tmp/velmor-check-bench-" + std::to_string(getpid()) + "-" +
                           velmor::bench::BotName(bot) + "-" + std::to_string(n) + ".vlf";
  if (!velmor::FileExists(name)) {
    velmor::WriteFileTruncating(name, velmor::bench::BotScript(bot, n));
    files.Names.push_back(name);
  }
  return name;
}

void BM_Check(benchmark::State& state, Bot bot) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = BotFile(bot, n);
  size_t findings = 0;
  for (auto _ : state) findings = velmor::CheckScript(file).Findings.size();
  state.counters["patterns"] = n;
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK_CAPTURE(BM_Check, keyword, Bot::Keyword)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, three_word, Bot::ThreeWord)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, mixed, Bot::Mixed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The shadowed check alone, both ways (the plain one at 10,000 patterns
// only: it compares every pair).
void BM_Shadowed(benchmark::State& state, velmor::ShadowSearch search) {
  const int n = static_cast<int>(state.range(0));
  const velmor::LintModel model = velmor::BuildLintModel(BotFile(Bot::Keyword, n));
  for (auto _ : state) {
    velmor::LintReport report;
    velmor::FindShadowedPatterns(model, report, search);
    benchmark::DoNotOptimize(report.data());
  }
  state.counters["patterns"] = n;
}
BENCHMARK_CAPTURE(BM_Shadowed, fast, velmor::ShadowSearch::kFast)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shadowed, plain, velmor::ShadowSearch::kPlain)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The shadowed check's hardest shape: every pattern tests the same word and
// none trails an earlier one, so each meets the first kMaxSameTests others.
void BM_ShadowedSameWord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "Velmor 9.0 Velmor-Language File\n";
  for (int i = 0; i < n; ++i)
    text += "For-Mode 0,0\n  Fragment CUSTOM," + std::to_string(100 + i) + "," + std::to_string(100 + i) +
            ", {hello}, {}, {}\n";
  const std::string name = "/tmp/velmor-check-bench-" + std::to_string(getpid()) + "-same-" + std::to_string(n) + ".vlf";
  velmor::WriteFileTruncating(name, text);
  const velmor::LintModel model = velmor::BuildLintModel(name);
  std::remove(name.c_str());
  for (auto _ : state) {
    velmor::LintReport report;
    velmor::FindShadowedPatterns(model, report);
    benchmark::DoNotOptimize(report.data());
  }
  state.counters["patterns"] = n;
}
BENCHMARK(BM_ShadowedSameWord)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

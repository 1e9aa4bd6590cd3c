// The shapes of runaway work (tests/fault_shapes.h), each one engine call
// with the default fuel: the time of each is what kDefaultCallFuel allows
// at most, and should stay near a second. Counters: the fuel burnt, and
// whether the call ran out of it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "fault_shapes.h"
#include "script/script_reader.h"

namespace {

// Measures one engine call per shape of runaway work. Each iteration gives a new brain the shape's
// script with the clock paused, then times the request, so nothing learnt or burnt carries over
// from an earlier call. The counters are read while the EngineCall is still open, since the step
// count comes from its state. The call is declared after the brain and so is destroyed before it.
void RunShape(benchmark::State& state, const velmor::shapes::Shape& shape) {
  for (auto _ : state) {
    state.PauseTiming();
    auto brain = std::make_unique<velmor::BrainClass>();
    // Set before the script is read, so that messages from reading are dropped as well as those
    // from the reply.
    brain->Engine->ShowMessage = [](const std::string&) {};
    velmor::ReadScriptLines(*brain, shape.script);
    state.ResumeTiming();
    velmor::EngineCall call(*brain);
    brain->RequestResponseFor(shape.input);
    state.counters["fuel"] = static_cast<double>(brain->CallFuel());
    state.counters["spent"] = brain->FuelSpent() ? 1 : 0;
    state.counters["steps"] = static_cast<double>(call.State().CallTaskSteps);
    state.PauseTiming();
    brain->OutputList.Clear();
    state.ResumeTiming();
  }
}

void BM_FuelSortedInsertLoop(benchmark::State& s) { RunShape(s, velmor::shapes::SortedInsertLoop()); }
void BM_FuelMergeLoop(benchmark::State& s) { RunShape(s, velmor::shapes::MergeLoop()); }
void BM_FuelSaveLoop(benchmark::State& s) {
  // The process id keeps two runs at the same time from writing to one file. The file is removed
  // once RunShape has returned.
  const std::string file = "/tmp/velmor-fuel-bench-" + std::to_string(::getpid()) + ".txt";
  RunShape(s, velmor::shapes::SaveLoop(file));
  std::remove(file.c_str());
}
void BM_FuelRemoveAddLoop(benchmark::State& s) { RunShape(s, velmor::shapes::RemoveAddLoop()); }
void BM_FuelNearMissWords(benchmark::State& s) { RunShape(s, velmor::shapes::NearMissWords()); }
void BM_FuelTaughtPattern(benchmark::State& s) { RunShape(s, velmor::shapes::TaughtPattern()); }
void BM_FuelTaughtPatternHuge(benchmark::State& s) { RunShape(s, velmor::shapes::TaughtPattern(200000)); }
void BM_FuelSelfTeachingLoop(benchmark::State& s) { RunShape(s, velmor::shapes::SelfTeachingLoop()); }

// One iteration is fixed because a single call may take about a second; otherwise the library
// would choose the count itself. The counters are assigned, not summed, so they describe that one
// call.
BENCHMARK(BM_FuelSortedInsertLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelMergeLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelSaveLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelRemoveAddLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelNearMissWords)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelTaughtPattern)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelTaughtPatternHuge)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FuelSelfTeachingLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

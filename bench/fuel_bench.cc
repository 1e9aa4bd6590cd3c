// The shapes of runaway work (tests/fault_shapes.h), each one engine call:
// with the library's default fuel (BM_Fuel...) the time of each is what
// kDefaultCallFuel allows at most, and should stay near a second; with
// `velmor serve`'s default turn fuel (BM_ServeFuel...) it is what one
// request to the server may cost. Counters: the fuel burnt, and whether
// the call ran out of it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "fault_shapes.h"
#include "script/script_reader.h"

namespace {

// `velmor serve --turn-fuel`'s default (cli/serve/serve_options.h).
constexpr int64_t kServeTurnFuel = int64_t{1} << 26;

void RunShape(benchmark::State& state, const velmor::shapes::Shape& shape, int64_t fuel) {
  for (auto _ : state) {
    state.PauseTiming();
    auto brain = std::make_unique<velmor::BrainClass>();
    brain->Engine->ShowMessage = [](const std::string&) {};
    brain->SetFuelLimit(fuel);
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

std::string SaveFile() { return "/tmp/velmor-fuel-bench-" + std::to_string(::getpid()) + ".txt"; }

const struct {
  const char* Name;
  std::function<velmor::shapes::Shape()> Make;
} kShapes[] = {
    {"SortedInsertLoop", [] { return velmor::shapes::SortedInsertLoop(); }},
    {"MergeLoop", [] { return velmor::shapes::MergeLoop(); }},
    {"SaveLoop", [] { return velmor::shapes::SaveLoop(SaveFile()); }},
    {"RemoveAddLoop", [] { return velmor::shapes::RemoveAddLoop(); }},
    {"NearMissWords", [] { return velmor::shapes::NearMissWords(); }},
    {"TaughtPattern", [] { return velmor::shapes::TaughtPattern(); }},
    {"TaughtPatternHuge", [] { return velmor::shapes::TaughtPattern(200000); }},
    // What a visitor can send the server: a 48 KB input (under --max-body)
    // against a pattern of 4,000 words that it taught the brain.
    {"TaughtPatternServed", [] { return velmor::shapes::TaughtPattern(4000, 48 * 1024); }},
    {"SelfTeachingLoop", [] { return velmor::shapes::SelfTeachingLoop(); }},
};

const bool kRegistered = [] {
  for (const auto& s : kShapes)
    for (const auto& [prefix, fuel] : {std::pair{"BM_Fuel", int64_t{0}}, std::pair{"BM_ServeFuel", kServeTurnFuel}})
      benchmark::RegisterBenchmark((std::string(prefix) + s.Name).c_str(),
                                   [&s, fuel = fuel](benchmark::State& st) {
                                     RunShape(st, s.Make(), fuel);
                                     std::remove(SaveFile().c_str());
                                   })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  return true;
}();

}  // namespace

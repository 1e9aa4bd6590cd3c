// The task interpreter: a 1,000,000-step "Goto" loop, the most one run of a
// task list can do.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/turn.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"

namespace {

// Times one run of a task list that never ends by itself: a label and a jump back to it, both
// named "top". The brain, pattern, response and tasks are built once before the timed loop.
void BM_GotoLoopAtTheStepLimit(benchmark::State& state) {
  velmor::BrainClass brain;
  auto p = std::make_unique<velmor::PatternClass>();
  // The raw pointer is taken before the move, which leaves p empty; the mode's pattern is filled
  // through it afterwards.
  velmor::PatternClass* pattern = p.get();
  brain.Modes()[0]->AddPattern(std::move(p));
  auto r = std::make_unique<velmor::ResponseClass>();
  r->ResponseType = velmor::kRespTaskList;
  velmor::ResponseClass* list = r.get();
  pattern->AddResponse(std::move(r));
  for (uint8_t type : {velmor::kTaskSetLabel, velmor::kTaskGoto}) {
    auto t = std::make_unique<velmor::TaskClass>();
    t->ResponseType = type;
    t->TheName = "top";
    list->AddTask(std::move(t));
  }
  const std::string input = "input";
  for (auto _ : state) {
    // A new turn for each iteration, so its construction is part of the measured time.
    velmor::TurnContext turn(brain, input);
    list->RunTaskList(turn);
  }
  state.counters["steps"] = velmor::kMaxTaskSteps;
}
BENCHMARK(BM_GotoLoopAtTheStepLimit)->Unit(benchmark::kMillisecond);

}  // namespace

// The route of a mode's scoring pass (match/route.h), and the passes of the
// full scan.
#include "match/route.h"

#include <iterator>
#include <memory>
#include <optional>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/score_observer.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "match/pattern_index.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"

namespace velmor {

std::string_view RouteReasonText(RouteReason reason) {
  static constexpr std::string_view kTexts[] = {
#define VELMOR_ROUTE_REASON(name, text) text,
      VELMOR_ROUTE_REASONS(VELMOR_ROUTE_REASON)
#undef VELMOR_ROUTE_REASON
  };
  const size_t i = static_cast<size_t>(reason);
  return i < std::size(kTexts) ? kTexts[i] : std::string_view();
}

RouteChoice DecideRoute(KnowledgeClass& mode, TurnContext& turn) {
  const EngineSupport& engine = *turn.Brain.Engine;
  const size_t min_patterns = mode.Index ? mode.Index->MinPatterns : PatternIndex::kDefaultMinPatterns;
  auto choice = [](ScoringRoute route, RouteReason reason) { return RouteChoice{route, reason, 0, {}}; };
  if (mode.Patterns.size() < min_patterns) return choice(ScoringRoute::kPlainScan, RouteReason::kFewPatterns);
  const bool token = MayHoldToken(turn.Input);
  const bool index = !engine.FullScan && !token;
  const bool compiled_scan = !engine.PlainFullScan;
  if (!index && !compiled_scan) return choice(ScoringRoute::kPlainScan, RouteReason::kPlainScanAsked);
  if (!mode.Index) mode.Index = std::make_unique<PatternIndex>();
  CompiledMode& compiled = mode.Index->Compiled();
  if (!compiled.BringUpToDate(mode)) return choice(ScoringRoute::kPlainScan, RouteReason::kModeChanged);
  if (!compiled.Servable()) return choice(ScoringRoute::kPlainScan, RouteReason::kNotServable);
  // The full scan, where the index cannot serve.
  const ScoringRoute full = compiled_scan ? ScoringRoute::kCompiledScan : ScoringRoute::kPlainScan;
  if (engine.FullScan) return choice(full, RouteReason::kFullScanAsked);
  if (token)  // the index may take the rest once the input is no longer expanded
    return choice(full, compiled_scan && !compiled.Expanding() ? RouteReason::kTokenThenIndex
                                                               : RouteReason::kTokenInInput);
  if (compiled.Expanding()) return choice(full, RouteReason::kTokenInField);
  // The index charges the whole pass at once; where the fuel may run out
  // part-way, only the full scan stops where it does. The pass's fuel
  // depends on the prepared input and on the call's budgets as a pattern
  // being scored sees them.
  RouteChoice indexed{ScoringRoute::kIndex, RouteReason::kIndexed, 0, {}};
  {
    DepthLevel scoring(turn.Call.ScoringDepth);
    PrepareInput(turn, nullptr, nullptr);
    indexed.PassFuel = compiled.PassFuel(turn, &indexed.Collections);
  }
  const uint64_t fuel = turn.Call.CallFuel, limit = turn.Brain.CallFuelLimit();
  if (fuel >= limit || indexed.PassFuel >= limit - fuel) return choice(full, RouteReason::kFuelMayNotLast);
  return indexed;
}

bool ReplayMayServe(const TurnContext& turn) {
  // The prepared input is an expansion (so the input holds a caret and is
  // not prepared for good), its upper-cased form is made, and no word test
  // would expand it again. Whether each replay may be made (no expansion
  // running, the expander's shortcut allowed, budgets and fuel) is
  // InputExpansionReplays's, pattern by pattern.
  const PreparedInput& prepared = turn.Prepared;
  return prepared.IsExpansion() && prepared.UpperIsOfExpansion() && !MayHoldToken(prepared.Expansion()) &&
         InputExpansionServesNext(turn);
}

namespace {

// kTokenThenIndex, once the input is prepared for good after the patterns
// before first were scored on its expansions: the index takes the rest of
// the pass, from best and best_score on, when the fuel lasts for all of
// it (the rest's own fuel, on the input as it stands). False: the full
// scan goes on.
bool IndexTookRest(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score,
                   PatternClass*& best) {
  const CompiledMode& compiled = mode.Index->Compiled();
  if (!turn.Prepared.PreparedOnce() || turn.Prepared.HasCaret() || compiled.Expanding() ||
      compiled.PatternCount() != mode.Patterns.size())
    return false;
  std::vector<uint8_t> collections;
  std::optional<uint64_t> known;
  {
    DepthLevel scoring(turn.Call.ScoringDepth);
    known = compiled.RestFuel(mode, first, turn, &collections);
  }
  if (!known) return false;
  const uint64_t rest_fuel = *known;
  const uint64_t fuel = turn.Call.CallFuel, limit = turn.Brain.CallFuelLimit();
  if (fuel >= limit || rest_fuel >= limit - fuel) return false;
  ++turn.Brain.Engine->IndexStats.IndexedRests;
  best = mode.Index->Choose(mode, turn, rest_fuel, collections, best_score, first, best);
  return true;
}

// The full scan through the compiled form (a mode's Index exists and its
// compiled form is up to date): every pattern in order, the plain scan
// scoring those the layout does not.
PatternClass* CompiledFullScan(KnowledgeClass& mode, TurnContext& turn, bool index_rest, int32_t& best_score) {
  PatternIndex& fast = *mode.Index;
  const CompiledMode& compiled = fast.Compiled();
  ScanLayout& scan = fast.Scan();
  PatternIndexStats& stats = turn.Brain.Engine->IndexStats;
  best_score = kNoScore;
  PatternClass* best = nullptr;
  size_t next = 0;
  bool layout = true;
  if (MayHoldToken(turn.Input)) {
    // Expanded for each pattern until the call's expansion budget is spent
    // (PrepareInput), then prepared for good: the layout takes the rest.
    // Meanwhile, while the last expansion serves the next patterns as it
    // stands, the layout scores the static patterns after it on that
    // expansion, counting it again for each as PrepareInput would.
    bool replay = !turn.Brain.Engine->PlainExpansion;
    const PreparedInput& prepared = turn.Prepared;
    while (true) {
      next = BestScoringWhile(mode.Patterns, turn, next, best_score, best,
                              [&] { return prepared.PreparedOnce() || (replay && InputExpansionServesNext(turn)); });
      if (next == kPassOver || next >= mode.Patterns.size()) return best;
      if (prepared.PreparedOnce()) {
        if (index_rest && IndexTookRest(mode, turn, next, best_score, best)) return best;
        break;
      }
      const size_t stop = scan.ChooseReplayed(mode, compiled, turn, next, best_score, best);
      if (stop == ScanLayout::kNotServed) {
        replay = layout = false;  // not this pass
        continue;
      }
      if (stop != next) {  // scored there; the pass goes on after them, or is over
        ++stats.ReplayedScans;
        next = stop;
        continue;
      }
      // None scored there (a dynamic pattern, a budget or the fuel): the
      // plain scan scores the next pattern.
      next = BestScoringWhile(mode.Patterns, turn, next, best_score, best, [] { return true; });
      if (next == kPassOver || next >= mode.Patterns.size()) return best;
    }
  }
  if (layout && scan.Choose(mode, compiled, turn, next, best_score, best)) {
    ++stats.CompiledScans;
    return best;
  }
  BestScoringWhile(mode.Patterns, turn, next, best_score, best, [] { return false; });
  return best;
}

PatternClass* Routed(KnowledgeClass& mode, TurnContext& turn, int32_t& best_score) {
  RouteChoice route = DecideRoute(mode, turn);
  if (turn.Observer) {
    turn.Observer->Routed(mode, RouteReasonText(route.Reason));
    route.Route = ScoringRoute::kPlainScan;
  }
  PatternIndexStats& stats = turn.Brain.Engine->IndexStats;
  switch (route.Route) {
    case ScoringRoute::kIndex:
      ++stats.IndexedPasses;
      return mode.Index->Choose(mode, turn, route.PassFuel, route.Collections, best_score);
    case ScoringRoute::kCompiledScan:
      ++stats.FullScans;
      return CompiledFullScan(mode, turn, route.Reason == RouteReason::kTokenThenIndex, best_score);
    case ScoringRoute::kPlainScan:
      break;
  }
  if (mode.Index) ++stats.FullScans;
  best_score = kNoScore;
  PatternClass* best = nullptr;
  BestScoringWhile(mode.Patterns, turn, 0, best_score, best, [] { return false; });
  return best;
}

}  // namespace

PatternClass* ChooseBestPattern(KnowledgeClass& mode, TurnContext& turn, int32_t* score) {
  int32_t best_score = kNoScore;
  PatternClass* best = Routed(mode, turn, best_score);
  if (score) *score = best ? best_score : kNoScore;
  return best;
}


}  // namespace velmor

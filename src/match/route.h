// How a mode's scoring pass is made: the one place that chooses among the
// routes, and states the conditions of each.
//
// Every route gives the choice, the fuel, the side effects and the reply
// of the plain scan (every pattern scored in order by PatternClass::Score);
// the faster ones only skip work nobody can see. A pass starts on one of:
//
// - the index (match/pattern_index.h): an Aho-Corasick pass over the input
//   finds the words that occur, and only the patterns holding them (and the
//   dynamic patterns that may matter) are scored. It needs a caret-free
//   input (an input's expansion depends on the pattern), a mode without a
//   token in a field that scoring expands (its fuel is known only once it
//   has run), and fuel for the whole pass (the plain scan stops part-way
//   where the fuel runs out; the index charges the whole pass at once).
//   An input holding a caret is expanded for each pattern only until the
//   call's budget for its expansions is spent, a few dozen patterns at
//   most; from there on every pattern reads it as it stands, and the index
//   takes the rest of the pass where it could take a whole one
//   (kTokenThenIndex: route.cc's IndexTookRest, its fuel the rest's own);
// - the compiled scan (match/scan_layout.h): every pattern in order, read
//   from the mode's compiled form. Once the input is prepared for good it
//   scores the rest of the pass; while an input holding a caret is still
//   expanded for each pattern, it scores the static patterns after one
//   whose expansion serves them as it stands (ReplayMayServe), and the
//   plain scan scores the others;
// - the plain scan, the reference.
//
// Both fast routes need the mode's compiled form up to date (a mode that
// changed waits one pass before it is compiled again) and servable (no
// External fragment: a library may call back and change the mode
// mid-pass), at least PatternIndex::MinPatterns patterns (below that the
// plain scan costs less), and no trace (which sees every fragment scored).
// The host's options force the full scan (FULL_SCAN) or its plain form
// (EngineSupport::PlainFullScan, the reference of the differential tests).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmor {

class KnowledgeClass;
class PatternClass;
class TurnContext;

enum class ScoringRoute : uint8_t { kIndex, kCompiledScan, kPlainScan };

// Why a pass takes its route, in the order the conditions are tried; the
// text is what a trace prints.
#define VELMOR_ROUTE_REASONS(X)                                                          \
  X(kFewPatterns, "plain scan: fewer patterns than an index pays for")                   \
  X(kPlainScanAsked, "plain scan: asked for")                                            \
  X(kModeChanged, "plain scan: the mode changed; it is compiled again once it stays")    \
  X(kNotServable, "plain scan: an External fragment (a library may change the mode)")    \
  X(kFullScanAsked, "full scan: asked for")                                              \
  X(kTokenInInput, "full scan: the input holds a token")                                 \
  X(kTokenThenIndex, "full scan while the input is expanded, then the index")            \
  X(kTokenInField, "full scan: a token in a field that scoring expands")                 \
  X(kFuelMayNotLast, "full scan: the fuel may not last the pass")                        \
  X(kIndexed, "index")

enum class RouteReason : uint8_t {
#define VELMOR_ROUTE_REASON(name, text) name,
  VELMOR_ROUTE_REASONS(VELMOR_ROUTE_REASON)
#undef VELMOR_ROUTE_REASON
};

struct RouteChoice {
  ScoringRoute Route = ScoringRoute::kPlainScan;
  RouteReason Reason = RouteReason::kFewPatterns;
  uint64_t PassFuel = 0;  // kIndex: what the whole pass charges
  // kIndex: whether each collection test of the mode holds for the input
  // (CompiledMode::PassFuel's collection_holds); the pass's own, not the
  // mode's, which passes of other conversations read at the same time.
  std::vector<uint8_t> Collections;
};

std::string_view RouteReasonText(RouteReason reason);

// The route of a pass of mode for the input of turn, as an untraced pass
// takes it (a traced one takes the plain scan, whatever this says): brings
// the mode's compiled form up to date where a fast route may use it.
RouteChoice DecideRoute(KnowledgeClass& mode, TurnContext& turn);

// The pattern of mode that answers the input of turn: the strictly highest
// score above kNoScore, ties to the earlier pattern; nullptr when there is
// none. A trace sees the route's reason first. score (when given) receives
// the best score, kNoScore when there is none.
PatternClass* ChooseBestPattern(KnowledgeClass& mode, TurnContext& turn, int32_t* score = nullptr);
// The same for a mode that may read a shared model's mode as its Base
// (match/knowledge.cc): the pattern that answers, or nullptr.
PatternClass* ChooseBest(KnowledgeClass& mode, TurnContext& turn);

// While an input holding a caret is expanded for each pattern: whether the
// compiled scan may score the patterns after the one scored last on the
// expansion made (or served) for it. It is the prepared input, upper-cased
// and free of carets, it is reusable and nothing it reads has changed since
// (InputExpansionServesNext); each pattern it serves must then pass
// InputExpansionReplays (expand/expand.h), as PrepareInput's reuse does.
bool ReplayMayServe(const TurnContext& turn);

}  // namespace velmor

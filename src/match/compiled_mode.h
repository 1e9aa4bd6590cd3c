// A mode's patterns compiled for scoring (match/score_kernel.h), flat and in
// mode order: what the fast routes read instead of the model's objects. The
// compiled full scan (match/scan_layout.h) streams through it; the pattern
// index (match/pattern_index.h) builds its automaton and postings on top of
// it. Both only choose which patterns to visit and answer their word tests
// quickly; the kernel scores.
//
// A pattern is 16 bytes and each of its fragments 16 more: the scores its
// test gives, the id of its word among the mode's distinct words (keys) and
// the bit of its first (up to three) folded bytes in a filter of an input's
// byte n-grams. A static pattern (every fragment a test of a caret-free
// word against the input, or a constant) is scored from these alone; any
// other pattern (dynamic) is scored in place by PatternClass::Score, its
// fragments kept here only for what bounds its score.
//
// Built once, then read: nothing here changes while a pass runs, so every
// pass's own state (the n-gram filter, the index's marks) lives apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "match/score_kernel.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class PatternClass;
class TurnContext;

class CompiledMode {
 public:
  static constexpr unsigned kGramBits = 15;
  static constexpr uint32_t kDynamicBit = 0x80000000u;

  struct Pattern {
    uint32_t frag_end;    // one past its last fragment (the first is the previous pattern's end)
    uint32_t word_bytes;  // its fragments' WordFrag bytes (their fuel); kDynamicBit: scored in place
    int32_t order_bonus;
    int32_t order_penalty;
    bool Dynamic() const { return (word_bytes & kDynamicBit) != 0; }
  };
  struct Fragment {
    // CompiledTest << 24 | FragmentTest << 16 | moves the position << 15 |
    // the gram bit of its word's first bytes (kWord, kSub)
    uint32_t test;
    // kWord, kSub: its word's key. EXTRACT: its template's group of
    // literals + 1 (0: it can never hold). In Collection: its collection's
    // id. Data-Match, State-Match without a token: its condition + 1.
    // Otherwise 0.
    uint32_t key;
    int32_t holds;  // its score when the test holds (kDynamic: one it may give)
    int32_t fails;  // when it fails (kConstant: its score)
    CompiledTest Kind() const { return static_cast<CompiledTest>(test >> 24); }
    FragmentTest TypeTest() const { return static_cast<FragmentTest>((test >> 16) & 0xFF); }
    bool Moves() const { return (test >> 15) & 1; }
    uint32_t Gram() const { return test & ((1u << kGramBits) - 1); }
  };
  static_assert(sizeof(Pattern) == 16 && sizeof(Fragment) == 16, "four entries a cache line");

  // Follows mode. Patterns appended since the last pass are compiled as
  // they come; any other change (the generation moved, the patterns held
  // are not the mode's first ones) rebuilds the whole, once the mode has
  // stayed unchanged for one pass, so that a mode changing at every reply
  // costs a plain scan per reply, never a rebuild per reply. False while
  // that rebuild waits. Called once per pass, by the route's choice.
  bool BringUpToDate(KnowledgeClass& mode);
  // Whole builds so far: what another structure built on this one follows.
  uint64_t Builds() const { return builds_; }

  // What the fast routes cannot serve: an External fragment (a library may
  // call back and change the mode mid-pass), and for the index a token in a
  // field that scoring expands (its fuel is known only once it has run).
  // (A mode too large for the 32-bit offsets is not served either.)
  bool Servable() const { return libraries_ == 0 && !oversized_; }
  bool Expanding() const { return expanding_ > 0; }

  size_t PatternCount() const { return patterns_.size(); }
  const Pattern* Patterns() const { return patterns_.data(); }
  const Fragment* Fragments() const { return frags_.data(); }
  uint32_t FragBegin(size_t pattern) const { return pattern > 0 ? patterns_[pattern - 1].frag_end : 0; }
  // The last pattern held.
  const PatternClass* Last() const { return last_pattern_; }

  // The mode's distinct words, ASCII upper-cased as the tests search for
  // them (the fragments' words and the EXTRACT templates' literals).
  size_t KeyCount() const { return key_begin_.size() - 1; }
  std::string_view Key(uint32_t id) const {
    return std::string_view(key_bytes_).substr(key_begin_[id], key_begin_[id + 1] - key_begin_[id]);
  }
  // Every key's bytes, key i at [KeyBegins()[i], KeyBegins()[i + 1]).
  std::string_view KeyBytes() const { return key_bytes_; }
  const std::vector<uint32_t>& KeyBegins() const { return key_begin_; }
  // The literals of EXTRACT template group g (a fragment's key - 1), all of
  // which must occur in the input for it to hold (and set facts).
  std::pair<const uint32_t*, const uint32_t*> Literals(uint32_t group) const {
    return {extract_keys_.data() + extract_groups_[group].first, extract_keys_.data() + extract_groups_[group].second};
  }

  // The distinct tests of Data-Match and State-Match fragments whose field
  // holds no token: whether condition id holds in brain as it is now.
  size_t ConditionCount() const { return conditions_.size(); }
  bool ConditionHolds(uint32_t id, const BrainClass& brain) const;
  // Whether condition id reads the facts (Data-Match), which an EXTRACT
  // that holds may change during a pass; the state cannot change then.
  bool ConditionReadsFacts(uint32_t id) const { return conditions_[id].test == kFactTest; }

  // The fuel the full scan charges for every fragment of the mode (the
  // kernel's FragmentFuel each), for the input of turn, prepared and
  // without a caret: with what each EXTRACT template that holds a caret
  // charges for its expansion (unless the call's expansion budget is
  // spent), and what each In Collection test's member search charges (per
  // collection, once a pass). collection_holds (when given) receives, for
  // each collection id c, whether its test holds: entry 2c for In
  // Collection, 2c + 1 for In Collection-Sub (only those the mode tests).
  uint64_t PassFuel(TurnContext& turn, std::vector<uint8_t>* collection_holds = nullptr) const;
  // The same for the patterns from first on alone (the rest of a pass whose
  // first patterns the full scan scored): mode is the one compiled here, up
  // to date, and no field of it that scoring expands holds a token. The
  // input, prepared for good, may hold a caret: an EXTRACT expands it at
  // each evaluation until the call's expansion budget is spent, whose cost
  // only running it tells, so while the rest holds one and the budget is
  // not spent its fuel is unknown (nullopt).
  std::optional<uint64_t> RestFuel(const KnowledgeClass& mode, size_t first, TurnContext& turn,
                                   std::vector<uint8_t>* collection_holds) const;
  size_t CollectionCount() const { return collection_names_.size(); }

  // The n-gram filter's bit of the first n (at most 3) folded bytes.
  static uint32_t GramBit(const unsigned char* folded, size_t n) {
    uint32_t key = static_cast<uint32_t>(n) << 24;
    for (size_t i = 0; i < n; ++i) key |= static_cast<uint32_t>(folded[i]) << (8 * i);
    return (key * 0x9E3779B1u) >> (32 - kGramBits);
  }

 private:
  void Clear();
  void Append(PatternClass& pattern);
  // What PassFuel sums: the fragments, their words' bytes, the templates
  // that hold a caret, and the tests of each collection (as
  // collection_tests_ counts them).
  struct FuelCounts {
    uint64_t fragments = 0, word_bytes = 0, template_bytes = 0, extracts = 0;
    std::vector<uint64_t> collection_tests;
  };
  uint64_t FuelOf(const FuelCounts& counts, TurnContext& turn, std::vector<uint8_t>* collection_holds) const;
  uint32_t KeyId(std::string_view exact);

  uint64_t built_generation_ = 0;
  uint64_t seen_generation_ = 0;
  uint64_t builds_ = 0;
  bool built_ = false;
  size_t libraries_ = 0;
  bool oversized_ = false;
  size_t expanding_ = 0;

  std::vector<Pattern> patterns_;
  std::vector<Fragment> frags_;
  const PatternClass* last_pattern_ = nullptr;

  std::string key_bytes_;
  std::vector<uint32_t> key_begin_{0};  // key i is [key_begin_[i], key_begin_[i + 1])
  std::vector<uint32_t> key_table_;     // open addressing over the keys: id + 1, 0 empty
  std::vector<std::pair<uint32_t, uint32_t>> extract_groups_;  // ranges of extract_keys_
  std::vector<uint32_t> extract_keys_;

  uint64_t fuel_fragments_ = 0;
  uint64_t fuel_word_bytes_ = 0;
  uint64_t fuel_template_bytes_ = 0;
  uint64_t extracts_ = 0;  // EXTRACT fragments
  struct Condition {
    FragmentTest test;  // kFactTest or kStateTest
    std::string name;   // the fact, or the state
    std::string value;  // the value the fact is compared with
  };
  std::vector<Condition> conditions_;
  std::map<std::string, uint32_t, std::less<>> condition_ids_;
  uint32_t ConditionId(FragmentTest test, const std::string& name, const std::string& value);
  // How many In Collection (entry 2c) and In Collection-Sub (2c + 1) tests
  // the mode holds of collection c.
  std::vector<uint32_t> collection_tests_;
  std::vector<std::string> collection_names_;
  std::map<std::string, uint32_t, std::less<>> collection_ids_;
};

}  // namespace velmor

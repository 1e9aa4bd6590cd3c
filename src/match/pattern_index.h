// The best-pattern choice of a mode, and the index that makes it cost time
// independent of the number of patterns.
//
// A pattern is static when every fragment's score and effect on the running
// position depend only on the input text: word tests (AND, OR, NOT, CUSTOM,
// CUSTOM-Sub) whose word holds no caret, and the types that score 0 without
// touching the position. A word test can only hold where its upper-cased
// word occurs in the upper-cased input as a substring (the whole-word search
// retries after rejected occurrences, but never finds a word that is no
// substring), so a static pattern none of whose words occurs scores a
// constant, its baseline. One pass of a multi-pattern substring automaton
// (Aho-Corasick) over the input finds the words that occur; the patterns
// holding them are scored exactly (unless a bound shows they cannot win),
// the best of the others is the first in baseline order, and dynamic
// patterns are scored in place, in mode order, exactly as the full scan
// does, whenever they may have an effect or could still win. Scoring a
// static pattern, or a dynamic one without carets or an armed EXTRACT, has
// no effect but LastFrag, which the pass sets as the full scan leaves it.
// The choice, every side effect and every reply are those of scoring every
// pattern in order.
//
// The fuel of the call (engine/engine_call.h) is charged as the full scan
// charges it: the index pass charges the fuel of every fragment of the
// mode, whether it scores it or not, so that a reply costs the same fuel
// whichever road it takes and a call runs out at the same point. The full
// scan stops part-way when the fuel runs out; the index is used only when
// the fuel left is more than the whole pass costs, so it never has to.
//
// The full scan is kept for what the index cannot prove: an input holding a
// caret (its expansion depends on the pattern), a mode with an External
// fragment (a library may call back and change the mode) or with a token in
// a field that scoring expands (the fuel that expansion costs is known only
// once it has run), a pass whose fuel may not last, a trace observer, and
// the brain's FullScan option (EngineSupport::FullScan, which
// VELMOR_OPTION_FULL_SCAN sets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_support.h"
#include "engine/scratch_pool.h"
#include "match/scan_layout.h"
#include "text/text_utils.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class PatternClass;
class TurnContext;
class WordFragmentClass;

// The pattern of mode that answers the input of turn: the strictly highest
// score above kNoScore, ties to the earlier pattern; nullptr when there is
// none. Uses the index when it can and the full scan otherwise. score
// (when given) receives the best score, kNoScore when there is none.
PatternClass* ChooseBestPattern(KnowledgeClass& mode, TurnContext& turn, int32_t* score = nullptr);

// The full scan alone (every pattern scored in order): through the mode's
// compiled layout (match/scan_layout.h) where it can serve the pass, else
// plainly (BestScoring).
PatternClass* ChooseBestPatternFullScan(KnowledgeClass& mode, TurnContext& turn, int32_t* score = nullptr);

// Builds the index and the compiled layout of mode in full, as the first
// passes would (without waiting for the mode to stay unchanged for a pass),
// so that later passes only read them: a mode of a shared model is
// prepared once when the model is published, and never changes after.
void PrepareIndex(KnowledgeClass& mode);

// ---- Invalidation: every change of a mode's patterns or of their
// fragments' fields must pass through one of these. --------------------------
// Patterns removed, replaced or reordered, or a pattern's order bonus or
// penalty changed.
void NotePatternsChanged(KnowledgeClass* mode);
// A fragment appended to pattern (a pattern appended since the index was
// last brought up to date needs nothing: it is taken in at the next pass).
void NoteFragmentAdded(PatternClass& pattern);
// A field of fragment changed, or fragment removed from its pattern.
void NoteFragmentChanged(WordFragmentClass& fragment);

// Aho-Corasick automaton over a set of byte strings (folded keys). The trie
// holds the keys' first kDepth bytes only; a key that is longer is checked
// against the text where its first bytes occur, which keeps the automaton
// small (most nodes of a full trie are the single-child tails of keys).
// Nodes are laid out breadth first, so the children of a node are
// consecutive nodes; the root's transitions are a table.
class KeyAutomaton {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr size_t kDepth = 4;
  // keys[i] is reported as ids[i]; keys must be distinct and not empty.
  void Build(const std::vector<std::string_view>& keys, const std::vector<uint32_t>& ids);
  size_t KeyCount() const { return key_id_.size(); }
  // Calls on_key(id) for every occurrence of a key in text, each byte of
  // text folded through UpperTable first.
  template <class F>
  void Scan(std::string_view text, F&& on_key) const;

 private:
  uint32_t Child(uint32_t node, unsigned char c) const;

  uint32_t root_[256] = {};
  std::vector<uint32_t> first_;   // first child's node id
  std::vector<uint16_t> count_;   // number of children
  std::vector<unsigned char> label_;  // byte of the edge into the node
  std::vector<uint32_t> fail_;
  // The keys whose first bytes end at the node: [out_begin_, out_end_) of
  // the keys in sorted order.
  std::vector<uint32_t> out_begin_, out_end_;
  std::vector<uint32_t> dict_;    // nearest node on the fail chain with keys, 0 none
  // The keys in sorted order: id, length, and the bytes past kDepth.
  std::vector<uint32_t> key_id_, key_length_, key_tail_;
  std::string tails_;
};

// The index of one mode's patterns; owned by the mode. A pass only reads
// it: what a pass marks (the words found, the candidates) lives in a
// scratch the pass borrows from the index's pool.
class PatternIndex {
 public:
  // Below this many patterns the full scan costs less than keeping an index
  // (most of all for a brain that changes its mode often). Tests set 0.
  static constexpr size_t kDefaultMinPatterns = 8;
  size_t MinPatterns = kDefaultMinPatterns;

  // The best pattern through the index, and its score; false when the
  // index cannot answer this pass (the caller then takes the full scan).
  bool Choose(KnowledgeClass& mode, TurnContext& turn, PatternClass*& best, int32_t& best_score);
  // Brings the index up to date with the mode at once (PrepareIndex).
  void Build(KnowledgeClass& mode, PatternIndexStats& stats);
  // How many of the mode's first patterns the index or the scan's layout
  // holds: a change of any of them must move the mode's generation.
  size_t IndexedCount() const { return std::max(patterns_.size(), scan_ ? scan_->PatternCount() : 0); }
  // The full scan's compiled layout of the mode, made on first use.
  ScanLayout& Scan() {
    if (!scan_) scan_ = std::make_unique<ScanLayout>();
    return *scan_;
  }

 private:
  struct CompiledFragment {
    uint8_t kind;   // kConst, kWord, kSub or kOther
    uint32_t key;   // exact key id (kWord, kSub)
    int32_t hold;   // score when the test holds (kOther: the most it scores)
    int32_t fail;   // score when it fails (kConst: the score; kOther: the least)
  };
  // kOther: a fragment of a dynamic pattern that the index does not
  // evaluate; it only bounds the pattern's score.
  enum : uint8_t { kConst = 0, kWord = 1, kSub = 2, kOther = 3 };

  // What one pass marks, stamped with the pass number so nothing is
  // cleared between passes; sized to the index when a pass takes it.
  struct PassScratch {
    uint32_t pass = 0;
    std::vector<uint32_t> key_seen;          // exact key found this pass
    std::vector<uint32_t> word_done;         // word-test result computed this pass
    std::vector<int32_t> word_position;      // its position (0: does not hold)
    std::vector<uint32_t> slot_seen;         // slot is a candidate this pass
    std::vector<uint32_t> slot_keys_found;   // how many of its postings were found
    std::vector<int32_t> slot_bound;         // the bound of its first posting found
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> found_exact;
    std::vector<uint32_t> dynamic_todo;
    WordSearchScratch search;
    // Grows the arrays to the index's keys and slots, and starts a pass.
    void Start(size_t keys, size_t slots);
  };

  // force: rebuild a stale index at once rather than after a pass.
  bool BringUpToDate(KnowledgeClass& mode, PatternIndexStats& stats, bool force = false);
  void Clear();
  bool Append(PatternClass& pattern);  // false: the mode cannot be indexed
  uint32_t KeyId(std::string_view exact);
  void AddLevel(std::vector<uint32_t> folded_ids);
  // The scores of a slot for the pass s marks; s is null for the baseline
  // (no word found).
  int32_t ScoreSlot(uint32_t slot, const std::string& upper, PassScratch* s);
  // The most a dynamic slot can score this pass; false when no bound holds
  // (a sum could wrap).
  bool BoundSlot(uint32_t slot, const std::string& upper, PassScratch* s, int32_t& bound);
  bool WordHolds(uint32_t key, const std::string& upper, int& position, PassScratch& s);

  // Kept through Clear: the layout follows the mode by itself.
  std::unique_ptr<ScanLayout> scan_;
  uint64_t built_generation_ = 0;
  uint64_t seen_generation_ = 0;
  bool built_ = false;
  bool unindexable_ = false;  // an External fragment: always the full scan
  bool expanding_ = false;    // a token in a field that scoring expands: full scan

  // The fuel the full scan charges for the mode's patterns, for an input of
  // a given length without a caret: each fragment kFuelPerFragment, three
  // units a byte of the input and the length of its word; each EXTRACT
  // template that holds a caret the length of its template (its expansion,
  // unless the call's expansion budget is spent); each In Collection test
  // what its member search charges (per collection, once a pass).
  uint64_t PassFuel(TurnContext& turn, size_t input_size);
  uint64_t fuel_fragments_ = 0;
  uint64_t fuel_word_bytes_ = 0;
  uint64_t fuel_template_bytes_ = 0;
  struct CollectionTest {
    uint32_t collection;  // index in collection_names_
    bool sub;             // In Collection Sub
  };
  std::vector<CollectionTest> collection_tests_;
  std::vector<std::string> collection_names_;
  std::map<std::string, uint32_t> collection_ids_;

  std::vector<PatternClass*> patterns_;       // slot = position in the mode
  std::vector<uint32_t> frag_begin_;          // slot -> first compiled fragment; size + 1 entries
  std::vector<CompiledFragment> frags_;
  std::vector<int32_t> order_bonus_, order_penalty_;
  // A dynamic pattern is scored exactly, in mode order, when it may have an
  // effect (a caret to expand, an EXTRACT whose literals all occur) or when
  // its upper bound could still beat the best found so far.
  struct DynamicPattern {
    uint32_t slot;
    uint32_t prev_with_fragments;  // the slot before it that has fragments, or kNone
    bool must_score;               // effects possible whatever the input, or no bound
    int32_t absent_bound;          // the most it scores when none of its words occurs
    uint32_t groups_begin, groups_end;  // its EXTRACT fragments' literal groups
  };
  std::vector<DynamicPattern> dynamic_;
  std::vector<uint32_t> slot_dynamic_;  // slot -> index in dynamic_, or kNone for a static slot
  std::vector<uint32_t> must_score_;    // indexes in dynamic_ scored at every pass
  // The other dynamic patterns by absent_bound, highest first.
  std::map<int32_t, std::vector<uint32_t>, std::greater<int32_t>> dynamic_by_bound_;
  // An EXTRACT fragment can only hold, and only then set facts, when every
  // literal of its template occurs in the input: one group per fragment.
  std::vector<std::pair<uint32_t, uint32_t>> extract_groups_;  // ranges of extract_keys_
  std::vector<uint32_t> extract_keys_;
  uint32_t last_with_fragments_ = KeyAutomaton::kNone;
  // Static slots by baseline, highest first; each list in slot order.
  std::map<int32_t, std::vector<uint32_t>, std::greater<int32_t>> by_baseline_;

  // Exact keys: the ASCII upper-cased words as the fragments test them
  // (trimmed for word tests). Folded keys: the same through UpperTable,
  // which the automaton matches; several exact keys may fold alike.
  // Key texts live in one arena, key_bytes_: a key is a range of it (a
  // folded key equal to its exact key shares its bytes).
  struct KeyRanges {
    std::vector<uint32_t> begin, end;
    size_t size() const { return begin.size(); }
  };
  struct KeyTexts {
    const std::string& bytes;
    const KeyRanges& ranges;
    std::string_view operator[](uint32_t id) const {
      return std::string_view(bytes).substr(ranges.begin[id], ranges.end[id] - ranges.begin[id]);
    }
    size_t size() const { return ranges.size(); }
  };
  KeyTexts Exact() const { return {key_bytes_, exact_}; }
  KeyTexts Folded() const { return {key_bytes_, folded_}; }
  std::string key_bytes_;
  KeyRanges exact_;
  std::vector<uint32_t> exact_next_same_fold_;
  std::vector<uint32_t> posting_head_;                  // exact key -> first posting
  // A posting: a slot holding a key, and the most the slot can score when
  // that key is the only one of its keys found.
  struct Posting {
    uint32_t slot;
    uint32_t next;
    int32_t bound;
  };
  std::vector<Posting> postings_;
  KeyRanges folded_;
  std::vector<uint32_t> folded_first_exact_;
  std::vector<uint32_t> exact_table_, folded_table_;    // open addressing: id + 1, 0 empty
  std::vector<uint32_t> pending_folded_;                // folded keys not yet in a level
  struct Level {
    KeyAutomaton automaton;
    std::vector<uint32_t> folded_ids;
  };
  std::vector<std::unique_ptr<Level>> levels_;

  ScratchPool<PassScratch> scratch_;
};

}  // namespace velmor

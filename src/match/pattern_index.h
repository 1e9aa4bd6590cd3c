// The pattern index of a mode: what makes the best-pattern choice cost time
// independent of the number of patterns.
//
// A pattern is static when every fragment's score and effect on the running
// position depend only on the input text: word tests (AND, OR, NOT, CUSTOM,
// CUSTOM-Sub) whose word holds no caret, and the types that score a
// constant without touching the position (match/compiled_mode.h). A word
// test can only hold where its upper-cased word occurs in the upper-cased
// input as a substring (the whole-word search retries after rejected
// occurrences, but never finds a word that is no substring), so a static
// pattern none of whose words occurs scores a constant, its baseline. One
// pass of a multi-pattern substring automaton (Aho-Corasick) over the input
// finds the words that occur; the patterns holding them are scored by the
// kernel (unless a bound shows they cannot win), the best of the others is
// the first in baseline order, and dynamic patterns are scored in place, in
// mode order, exactly as the full scan does, whenever they may have an
// effect or could still win. Scoring a static pattern, or a dynamic one
// without carets or an armed EXTRACT, has no effect but LastFrag, which the
// pass settles as the full scan leaves it. The choice, every side effect
// and every reply are those of scoring every pattern in order.
//
// The fuel of the call (engine/engine_call.h) is charged as the full scan
// charges it: the index pass charges the fuel of every fragment of the
// mode (CompiledMode::PassFuel), whether it scores it or not, so that a
// reply costs the same fuel whichever road it takes and a call runs out at
// the same point. When the index may serve a pass is the route's to decide
// (match/route.h).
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
#include "match/compiled_mode.h"
#include "match/pass_marks.h"
#include "match/scan_layout.h"
#include "text/text_utils.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class PatternClass;
class TurnContext;
class WordFragmentClass;

// Builds the compiled form, the index and the compiled scan of mode in
// full, as its first passes would, so that no reply waits for them and
// later passes only read them: a brain that is loaded prepares each of its
// modes before it answers, and a shared model's modes are prepared when it
// is published (and never change after). A mode too small for an index is
// left alone.
void PrepareIndex(KnowledgeClass& mode, PatternIndexStats& stats);
// PrepareIndex of every mode of brain, its builds counted in its stats.
void PrepareIndexes(BrainClass& brain);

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
  // Builds over the keys ids[i], each bytes[begin[id], begin[id + 1]),
  // reported as their id; they must be distinct and not empty.
  void Build(std::string_view bytes, const std::vector<uint32_t>& begin, const std::vector<uint32_t>& ids);
  size_t KeyCount() const { return keys_.size(); }
  // Calls on_key(id) for every occurrence of a key in text, each byte of
  // text folded through UpperTable first.
  template <class F>
  void Scan(std::string_view text, F&& on_key) const;

 private:
  uint32_t Child(uint32_t node, unsigned char c) const;

  // A node: its children are the consecutive nodes [first, first +
  // count), whose edge bytes are label_[...] (kept apart, so that a
  // search of the children reads one line of them); the keys whose first
  // bytes end at it are keys_[out_begin, out_end) (in sorted order); dict
  // is the nearest node on its fail chain with keys, 0 none. One node is
  // one cache line's third: a step of the scan reads it whole.
  struct Node {
    uint32_t first = 0;
    uint32_t fail = 0;
    uint32_t dict = 0;
    uint32_t out_begin = 0;
    uint32_t out_end = 0;
    uint32_t count = 0;
  };
  // A key, in sorted order: its id, its length, its bytes kDepth to 2 *
  // kDepth packed (folded, little end first: checked in one comparison)
  // and where the bytes past those start in tails_.
  struct KeyEntry {
    uint32_t id;
    uint32_t length;
    uint32_t next;
    uint32_t tail;
  };
  uint32_t root_[256] = {};
  std::vector<Node> nodes_;
  std::vector<unsigned char> label_;  // byte of the edge into the node
  std::vector<KeyEntry> keys_;
  std::string tails_;
};

// What a mode keeps to answer fast (owned by the mode, made on first use):
// its compiled form, the compiled scan, and the index built on the compiled
// form, which follows it (a pattern the compiled form takes in is taken in
// here at the next indexed pass; a whole rebuild there is one here). A pass
// only reads what is built once it is up to date: what a pass marks lives
// in a scratch it borrows from the index's pool, and what it counts goes to
// its brain, so that a shared model's modes serve any number of
// conversations at once.
class PatternIndex {
 public:
  // Below this many patterns the full scan costs less than keeping an index
  // (most of all for a brain that changes its mode often). Tests set 0.
  static constexpr size_t kDefaultMinPatterns = 8;
  size_t MinPatterns = kDefaultMinPatterns;

  // The best pattern of mode through the index, for a pass the route gave
  // it: the compiled form up to date and servable, no field that scoring
  // expands holds a token, the input holds no caret (prepared), and the
  // fuel lasts the whole pass, which charges pass_fuel
  // (CompiledMode::PassFuel, which filled collections: whether each
  // collection test of the mode holds for this pass's input). best_score
  // receives the best pattern's score (kNoScore for none).
  //
  // With first > 0 the pass is the rest of one whose patterns before first
  // the full scan scored: pass_fuel is CompiledMode::RestFuel's, best and
  // best_score are what they chose (best may be null), which a later
  // pattern must beat strictly.
  PatternClass* Choose(KnowledgeClass& mode, TurnContext& turn, uint64_t pass_fuel,
                       const std::vector<uint8_t>& collections, int32_t& best_score, size_t first = 0,
                       PatternClass* best = nullptr);
  // Brings the compiled form up to date with mode and the index with it,
  // and makes the compiled scan (PrepareIndex); builds count in stats.
  void Build(KnowledgeClass& mode, PatternIndexStats& stats);
  // Takes in what the compiled form holds that the index does not; writes
  // nothing when there is nothing to take in.
  void Follow(PatternIndexStats& stats);
  // How many of the mode's first patterns the compiled form holds: a change
  // of any of them must move the mode's generation.
  size_t IndexedCount() const { return compiled_.PatternCount(); }
  CompiledMode& Compiled() { return compiled_; }
  // The compiled scan's pass state, made on first use.
  ScanLayout& Scan() {
    if (!scan_) scan_ = std::make_unique<ScanLayout>();
    return *scan_;
  }

 private:
  struct Pass;
  void TakeKey(uint32_t exact);
  // Gives exact key its folded key (new, listed as pending when pending).
  void FoldKey(uint32_t exact, bool pending);
  void TakePattern(uint32_t slot);
  void AddLevel(std::vector<uint32_t> folded_ids);
  // The score of a static slot in the pass (null: the baseline, when none
  // of its words occurs).
  int32_t ScoreSlot(uint32_t slot, const std::string& upper, Pass* pass);
  // What a bound of a slot may know: nothing of the pass (brain null: the
  // most it scores when none of its words occurs, whatever the brain), or
  // the brain as it stands in a pass, whether its words were found (else
  // none of them occurs), and whether the facts are still those the pass
  // started with.
  struct BoundContext {
    const BrainClass* brain = nullptr;
    Pass* pass = nullptr;                              // the pass's marks
    const std::vector<uint8_t>* collections = nullptr;  // its collection tests' answers
    bool words = false;
    bool facts_stable = false;
  };
  // The most a slot can score; false when no bound holds (a sum could wrap).
  bool BoundSlot(uint32_t slot, const std::string& upper, const BoundContext& context, int32_t& bound);
  // Whether a static slot holds a word found this pass.
  bool HoldsWordFound(uint32_t slot, const Pass& pass) const;
  bool ConditionHolds(uint32_t condition, const BrainClass& brain, Pass& pass);
  bool WordHolds(uint32_t key, const std::string& upper, int& position, Pass& pass);
  void FoundKey(uint32_t folded, Pass& pass);

  CompiledMode compiled_;
  std::unique_ptr<ScanLayout> scan_;

  // ---- Built from the compiled form; rebuilt with it ----------------------
  struct Built {
    bool followed = false;
    uint64_t builds = 0;  // the compiled form's build followed
    size_t keys = 0;      // its keys taken in
    size_t slots = 0;     // its patterns taken in

    // Folded keys: the compiled form's keys through UpperTable, which the
    // automaton matches; several exact keys may fold alike. While every
    // key folds to itself (the exact keys are upper-cased, so every ASCII
    // key does), a folded key is its exact key, under the same id, and the
    // tables below stay empty: the automaton is built from the compiled
    // form's key bytes.
    bool fold_identity = true;
    std::string folded_bytes;
    std::vector<uint32_t> folded_begin{0};  // folded key i is [folded_begin[i], folded_begin[i + 1])
    std::vector<uint32_t> folded_table;     // open addressing: id + 1, 0 empty
    std::vector<uint32_t> folded_first_exact;
    std::vector<uint32_t> exact_next_same_fold;
    std::vector<uint32_t> pending_folded;  // folded keys not yet in a level
    struct Level {
      KeyAutomaton automaton;
      std::vector<uint32_t> folded_ids;
    };
    std::vector<std::unique_ptr<Level>> levels;

    // A posting: a slot holding a key, the most the slot can score when
    // that key is the only one of its keys found, and the most it can score
    // at all (its reach; the maximum for a slot whose scoring may have an
    // effect). A whole build lays each key's postings out side by side,
    // highest reach first (then in slot order), so that a walk stops at the
    // first posting that cannot beat the best so far; postings taken in
    // after it (below `sorted`) come first in their key's chain.
    struct Posting {
      uint32_t slot;
      uint32_t next;
      int32_t bound;
      int32_t reach;
    };
    std::vector<uint32_t> posting_head;  // exact key -> first posting
    std::vector<Posting> postings;
    uint32_t sorted = 0;  // postings [0, sorted) are laid out by reach

    // A dynamic pattern is scored exactly, in mode order, when it may have
    // an effect (an EXTRACT whose literals all occur) or when its upper
    // bound could still beat the best found so far.
    struct DynamicPattern {
      uint32_t slot;
      uint32_t prev_with_fragments;  // the slot before it that has fragments, or kNone
      bool must_score;               // no bound
      bool extract;                  // it has an EXTRACT that may hold (and set facts)
      int32_t absent_bound;          // the most it scores when none of its words occurs
    };
    std::vector<DynamicPattern> dynamic;
    std::vector<uint32_t> slot_dynamic;  // slot -> index in dynamic, or kNone for a static slot
    std::vector<uint32_t> must_score;    // indexes in dynamic scored at every pass
    // The other dynamic patterns by absent_bound, highest first.
    std::map<int32_t, std::vector<uint32_t>, std::greater<int32_t>> dynamic_by_bound;
    uint32_t last_with_fragments = KeyAutomaton::kNone;
    // Static slots by baseline, highest first; each list in slot order.
    std::map<int32_t, std::vector<uint32_t>, std::greater<int32_t>> by_baseline;
  };
  Built built_;

  // ---- One pass's state, stamped with the pass so nothing is cleared ------
  struct KeyMark {
    bool found = false;      // the key occurs in this pass's input
    bool done = false;       // its word test was computed this pass
    int32_t position = 0;    // where it holds (0: it does not)
  };
  struct SlotMark {
    uint32_t keys_found = 0;  // how many of its postings were found
    int32_t bound = 0;        // the bound of its first posting found
  };
  struct Pass {
    void Fit(size_t conditions);
    uint32_t number = 0;  // the conditions' stamp
    PassMarks<KeyMark> keys;    // the exact keys met this pass
    PassMarks<SlotMark> slots;  // the slots that are candidates this pass
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> found_exact;
    std::vector<uint32_t> dynamic_todo;
    std::vector<uint32_t> condition_done;  // condition evaluated this pass
    std::vector<uint8_t> condition_holds;  // its result
    WordSearchScratch scratch;
    // Whether key occurs in this pass's input.
    bool Found(uint32_t key) const {
      const KeyMark* m = keys.Find(key);
      return m && m->found;
    }
  };
  ScratchPool<Pass> passes_;
};

}  // namespace velmor

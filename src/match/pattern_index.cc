// The pattern index of a mode, built on its compiled form.
#include "match/pattern_index.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>

#include "model/brain.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "match/score_kernel.h"
#include "match/scoring.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"

namespace velmor {

constexpr uint32_t kNone = KeyAutomaton::kNone;

// ---- The automaton ------------------------------------------------------------

uint32_t KeyAutomaton::Child(uint32_t node, unsigned char c) const {
  if (node == 0) return root_[c];
  const uint32_t first = nodes_[node].first;
  uint32_t lo = 0, hi = nodes_[node].count;
  if (hi <= 8) {
    for (uint32_t k = 0; k < hi; ++k)
      if (label_[first + k] == c) return first + k;
    return 0;
  }
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const unsigned char m = label_[first + mid];
    if (m == c) return first + mid;
    if (m < c) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

void KeyAutomaton::Build(std::string_view bytes, const std::vector<uint32_t>& begin, const std::vector<uint32_t>& ids) {
  // Key i is read from bytes where it lies, so that the build holds no
  // list of the keys beside the sorted order.
  auto key = [&](uint32_t i) { return bytes.substr(begin[ids[i]], begin[ids[i] + 1] - begin[ids[i]]); };
  // Sorted keys: the keys below a node are a run of them, and its children
  // split the run by their next byte, in byte order. The trie is laid out
  // breadth first straight from the runs.
  // Sorted by their first eight bytes packed into a number (a missing
  // byte as 0, which orders a key before those it begins), then, where
  // those are equal, byte by byte.
  struct Sorted {
    uint64_t prefix;
    uint32_t key;
  };
  std::vector<Sorted> sorted(ids.size());
  for (uint32_t i = 0; i < sorted.size(); ++i) {
    uint64_t prefix = 0;
    for (size_t j = 0; j < 8; ++j)
      prefix = prefix << 8 | (j < key(i).size() ? static_cast<unsigned char>(key(i)[j]) : 0u);
    sorted[i] = {prefix, i};
  }
  std::sort(sorted.begin(), sorted.end(), [&](const Sorted& a, const Sorted& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const std::string_view x = key(a.key), y = key(b.key);
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
      if (p != q) return p < q;
    }
    return x.size() < y.size();
  });
  std::vector<uint32_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = sorted[i].key;
  std::vector<Sorted>().swap(sorted);
  auto byte_at = [&](uint32_t k, size_t d) { return static_cast<unsigned char>(key(k)[d]); };
  keys_.resize(order.size());
  tails_.clear();
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string_view k = key(order[i]);
    KeyEntry& e = keys_[i];
    e.id = ids[order[i]];
    e.length = static_cast<uint32_t>(k.size());
    e.tail = static_cast<uint32_t>(tails_.size());
    e.next = 0;
    for (size_t j = kDepth; j < k.size() && j < 2 * kDepth; ++j)
      e.next |= static_cast<uint32_t>(static_cast<unsigned char>(k[j])) << (8 * (j - kDepth));
    if (k.size() > 2 * kDepth) tails_.append(k.substr(2 * kDepth));
  }
  // One node per distinct prefix of up to kDepth bytes: each key in
  // sorted order adds those of its prefixes that the key before it lacks.
  // Known ahead, the node lists are made once, at their size.
  size_t node_count = 1;
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string_view k = key(order[i]);
    size_t common = 0;
    if (i > 0) {
      const std::string_view p = key(order[i - 1]);
      while (common < kDepth && common < p.size() && common < k.size() && p[common] == k[common]) ++common;
    }
    node_count += std::min(k.size(), kDepth) - common;
  }
  nodes_.clear();
  nodes_.reserve(node_count);
  nodes_.push_back(Node());
  label_.clear();
  label_.reserve(node_count);
  label_.push_back(0);
  std::fill(std::begin(root_), std::end(root_), 0u);
  struct Run {
    uint32_t node, lo, hi;
  };
  std::vector<Run> level{{0, 0, static_cast<uint32_t>(order.size())}}, next;
  for (size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (const Run& run : level) {
      const uint32_t u = run.node;
      uint32_t lo = run.lo;
      nodes_[u].first = static_cast<uint32_t>(label_.size());
      if (depth == kDepth) {
        // Every key of the run has these first bytes.
        nodes_[u].out_begin = lo;
        nodes_[u].out_end = run.hi;
        continue;
      }
      // A key that ends here sorts first in its run (keys are distinct).
      if (lo < run.hi && key(order[lo]).size() == depth) {
        nodes_[u].out_begin = lo;
        nodes_[u].out_end = ++lo;
      }
      while (lo < run.hi) {
        const unsigned char c = byte_at(order[lo], depth);
        uint32_t hi = lo + 1;
        while (hi < run.hi && byte_at(order[hi], depth) == c) ++hi;
        const uint32_t v = static_cast<uint32_t>(label_.size());
        nodes_.push_back(Node());
        label_.push_back(c);
        ++nodes_[u].count;
        if (u == 0) root_[c] = v;
        next.push_back({v, lo, hi});
        lo = hi;
      }
    }
    level.swap(next);
  }
  // Fail and dict links in breadth-first order (the ids' order): a node's
  // fail target is shallower, so its own links are set already.
  std::vector<uint32_t> parent(label_.size(), 0);
  for (uint32_t u = 0; u < label_.size(); ++u)
    for (uint32_t v = nodes_[u].first; v < nodes_[u].first + nodes_[u].count; ++v) parent[v] = u;
  for (uint32_t v = 1; v < label_.size(); ++v) {
    const uint32_t u = parent[v];
    uint32_t f = 0;
    if (u != 0) {
      f = nodes_[u].fail;
      while (true) {
        const uint32_t g = Child(f, label_[v]);
        if (g) {
          f = g;
          break;
        }
        if (f == 0) break;
        f = nodes_[f].fail;
      }
    }
    nodes_[v].fail = f;
    nodes_[v].dict = nodes_[f].out_end != nodes_[f].out_begin ? f : nodes_[f].dict;
  }
}

template <class F>
void KeyAutomaton::Scan(std::string_view text, F&& on_key) const {
  uint32_t s = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = UpperTable[static_cast<unsigned char>(text[i])];
    while (true) {
      if (s == 0) {
        s = root_[c];
        break;
      }
      const uint32_t g = Child(s, c);
      if (g) {
        s = g;
        break;
      }
      s = nodes_[s].fail;
    }
    const Node& at = nodes_[s];
    if (at.out_end == at.out_begin && at.dict == 0) continue;
    // The kDepth folded bytes after the ones matched, for the keys that
    // are longer (made once; a key that would reach past the end of the
    // text is passed over before they are compared).
    uint32_t next = 0;
    bool next_made = false;
    for (uint32_t t = at.out_end != at.out_begin ? s : at.dict; t != 0; t = nodes_[t].dict) {
      for (uint32_t k = nodes_[t].out_begin; k < nodes_[t].out_end; ++k) {
        const KeyEntry& e = keys_[k];
        if (e.length > kDepth) {
          // Only the first kDepth bytes were matched, ending at i.
          const size_t start = i + 1 - kDepth;
          if (start + e.length > text.size()) continue;
          if (!next_made) {
            for (size_t j = 0; j < kDepth && i + 1 + j < text.size(); ++j)
              next |= static_cast<uint32_t>(UpperTable[static_cast<unsigned char>(text[i + 1 + j])]) << (8 * j);
            next_made = true;
          }
          const size_t more = std::min<size_t>(e.length - kDepth, kDepth);
          const uint32_t mask = more == kDepth ? 0xFFFFFFFFu : (1u << (8 * more)) - 1;
          if ((next & mask) != e.next) continue;
          if (e.length > 2 * kDepth) {
            const char* tail = tails_.data() + e.tail;
            const size_t rest = e.length - 2 * kDepth;
            size_t j = 0;
            while (j < rest &&
                   static_cast<char>(UpperTable[static_cast<unsigned char>(text[start + 2 * kDepth + j])]) == tail[j])
              ++j;
            if (j < rest) continue;
          }
        }
        on_key(e.id);
      }
    }
  }
}

// ---- Folded keys ------------------------------------------------------------

namespace {

size_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::string FoldedText(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(UpperTable[static_cast<unsigned char>(c)]);
  return f;
}

bool FoldsToItself(std::string_view s) {
  for (const char c : s)
    if (UpperTable[static_cast<unsigned char>(c)] != static_cast<unsigned char>(c)) return false;
  return true;
}

}  // namespace

void PatternIndex::TakeKey(uint32_t exact) {
  Built& b = built_;
  b.posting_head.push_back(kNone);
  if (b.fold_identity) {
    if (FoldsToItself(compiled_.Key(exact))) {
      b.pending_folded.push_back(exact);
      return;
    }
    // The first key that folds to another text: the keys before it get
    // their folded entries, under the ids they have (each its own).
    b.fold_identity = false;
    for (uint32_t e = 0; e < exact; ++e) FoldKey(e, false);
  }
  FoldKey(exact, true);
}

void PatternIndex::FoldKey(uint32_t exact, bool pending) {
  Built& b = built_;
  const std::string folded = FoldedText(compiled_.Key(exact));
  auto text = [&b](uint32_t id) {
    return std::string_view(b.folded_bytes).substr(b.folded_begin[id], b.folded_begin[id + 1] - b.folded_begin[id]);
  };
  auto probe = [&](const std::vector<uint32_t>& table, std::string_view s) {
    const size_t mask = table.size() - 1;
    size_t i = HashOf(s) & mask;
    while (table[i] != 0 && text(table[i] - 1) != s) i = (i + 1) & mask;
    return i;
  };
  uint32_t fid = kNone;
  if (!b.folded_table.empty()) {
    const uint32_t found = b.folded_table[probe(b.folded_table, folded)];
    if (found) fid = found - 1;
  }
  if (fid == kNone) {
    fid = static_cast<uint32_t>(b.folded_first_exact.size());
    b.folded_bytes.append(folded);
    b.folded_begin.push_back(static_cast<uint32_t>(b.folded_bytes.size()));
    if ((fid + 1) * size_t{2} > b.folded_table.size()) {
      std::vector<uint32_t> grown(std::max<size_t>(64, b.folded_table.size() * 2), 0);
      for (uint32_t v : b.folded_table)
        if (v != 0) grown[probe(grown, text(v - 1))] = v;
      b.folded_table.swap(grown);
    }
    b.folded_table[probe(b.folded_table, folded)] = fid + 1;
    b.folded_first_exact.push_back(kNone);
    if (pending) b.pending_folded.push_back(fid);
  }
  b.exact_next_same_fold.push_back(b.folded_first_exact[fid]);
  b.folded_first_exact[fid] = exact;
}

// New keys go into an automaton of their own; levels after the first are
// merged while the older one is no larger than the newer (a binary
// counter), so there are logarithmically many levels, each scanned once per
// pass, and each key is rebuilt a logarithmic number of times as a brain
// learns.
void PatternIndex::AddLevel(std::vector<uint32_t> folded_ids) {
  Built& b = built_;
  auto level = std::make_unique<Built::Level>();
  level->folded_ids = std::move(folded_ids);
  b.levels.push_back(std::move(level));
  // The first level (normally the whole build) is never merged into: at
  // 100,000 keys its rebuild would cost more than all the small ones.
  while (b.levels.size() >= 3 && b.levels[b.levels.size() - 2]->folded_ids.size() <= b.levels.back()->folded_ids.size()) {
    std::unique_ptr<Built::Level> newer = std::move(b.levels.back());
    b.levels.pop_back();
    std::vector<uint32_t>& ids = b.levels.back()->folded_ids;
    ids.insert(ids.end(), newer->folded_ids.begin(), newer->folded_ids.end());
  }
  Built::Level& top = *b.levels.back();
  if (b.fold_identity) top.automaton.Build(compiled_.KeyBytes(), compiled_.KeyBegins(), top.folded_ids);
  else top.automaton.Build(b.folded_bytes, b.folded_begin, top.folded_ids);
  // The first level is never merged into, so it needs its ids no more.
  if (b.levels.size() == 1) std::vector<uint32_t>().swap(top.folded_ids);
}

// ---- Patterns -----------------------------------------------------------------

void PatternIndex::TakePattern(uint32_t slot) {
  Built& b = built_;
  const CompiledMode::Pattern& p = compiled_.Patterns()[slot];
  const CompiledMode::Fragment* const frags = compiled_.Fragments();
  const uint32_t begin = compiled_.FragBegin(slot), end = p.frag_end;
  const bool dynamic = p.Dynamic();
  // The bound of a static slot whose only key found is key: that key's
  // tests may hold, every other word test fails.
  auto bound_with = [&](uint32_t key) -> int32_t {
    if (dynamic) return INT32_MAX;
    BoundsTally tally;
    for (uint32_t i = begin; i < end; ++i) {
      const CompiledMode::Fragment& f = frags[i];
      const CompiledTest kind = f.Kind();
      const bool may_hold = (kind == CompiledTest::kWord || kind == CompiledTest::kSub) && f.key == key;
      tally.Add(may_hold ? f.holds : f.fails, f.fails, f.Moves());
    }
    const std::optional<ScoreRange> bounds = tally.Finish(p.order_bonus, p.order_penalty);
    return bounds ? bounds->High : INT32_MAX;
  };
  // Its reach: the most it can score whatever the input and the brain, or
  // the maximum when it has an EXTRACT that may hold (scoring it then has
  // an effect).
  int32_t reach = INT32_MAX;
  bool extract = false;
  {
    BoundsTally all;
    for (uint32_t i = begin; i < end; ++i) {
      const CompiledMode::Fragment& f = frags[i];
      if (f.Kind() == CompiledTest::kDynamic && f.TypeTest() == kExtractTest && f.key != 0) extract = true;
      all.Add(f.Kind() == CompiledTest::kConstant ? f.fails : f.holds, f.fails, f.Moves());
    }
    const std::optional<ScoreRange> bounds = all.Finish(p.order_bonus, p.order_penalty);
    if (bounds && !extract) reach = bounds->High;
  }
  auto post = [&](uint32_t key) {
    b.postings.push_back({slot, b.posting_head[key], bound_with(key), reach});
    b.posting_head[key] = static_cast<uint32_t>(b.postings.size() - 1);
  };
  for (uint32_t i = begin; i < end; ++i) {
    const CompiledMode::Fragment& f = frags[i];
    const CompiledTest kind = f.Kind();
    if (kind == CompiledTest::kWord || kind == CompiledTest::kSub) {
      post(f.key);
    } else if (kind == CompiledTest::kDynamic && f.TypeTest() == kExtractTest && f.key != 0) {
      const auto [first, last] = compiled_.Literals(f.key - 1);
      for (const uint32_t* k = first; k != last; ++k) post(*k);
    }
  }
  if (dynamic) {
    int32_t bound = 0;
    const bool must_score = !BoundSlot(slot, std::string(), BoundContext(), bound);
    const uint32_t d = static_cast<uint32_t>(b.dynamic.size());
    b.dynamic.push_back({slot, b.last_with_fragments, must_score, extract, bound});
    b.slot_dynamic.push_back(d);
    if (must_score) b.must_score.push_back(d);
    else b.dynamic_by_bound[bound].push_back(d);
  } else {
    b.slot_dynamic.push_back(kNone);
    b.by_baseline[ScoreSlot(slot, std::string(), nullptr)].push_back(slot);
  }
  if (end != begin) b.last_with_fragments = slot;
}

void PatternIndex::Pass::Fit(size_t conditions) {
  // Entries past the old size start unstamped; a scratch that served a
  // larger index before keeps its entries, whose stamps are all older
  // than the passes to come.
  if (condition_done.size() < conditions) {
    condition_done.resize(conditions, 0);
    condition_holds.resize(conditions, 0);
  }
}

void PatternIndex::Follow(PatternIndexStats& stats) {
  // Up to date (always so for a shared model's mode): nothing is written.
  if (built_.followed && built_.builds == compiled_.Builds() && built_.keys == compiled_.KeyCount() &&
      built_.slots == compiled_.PatternCount())
    return;
  const bool whole = !built_.followed || built_.builds != compiled_.Builds();
  if (whole) {
    built_ = Built();
    built_.followed = true;
    built_.builds = compiled_.Builds();
    ++stats.Builds;
  }
  Built& b = built_;
  for (size_t k = b.keys; k < compiled_.KeyCount(); ++k) TakeKey(static_cast<uint32_t>(k));
  b.keys = compiled_.KeyCount();
  const size_t before = b.slots;
  for (size_t slot = b.slots; slot < compiled_.PatternCount(); ++slot) TakePattern(static_cast<uint32_t>(slot));
  b.slots = compiled_.PatternCount();
  if (!whole) stats.Appends += static_cast<long>(b.slots - before);
  if (whole) {
    // A whole build lays each key's postings out side by side, highest
    // reach first and then in slot order: a word shared by many patterns
    // is read sequentially, and only as far as a pattern could still win.
    std::vector<Built::Posting> laid(b.postings.size());
    uint32_t at = 0;
    for (uint32_t key = 0; key < b.posting_head.size(); ++key) {
      const uint32_t run = at;
      for (uint32_t p = b.posting_head[key]; p != kNone; p = b.postings[p].next) laid[at++] = b.postings[p];
      if (at == run) continue;
      std::sort(laid.begin() + run, laid.begin() + at, [](const Built::Posting& x, const Built::Posting& y) {
        return x.reach != y.reach ? x.reach > y.reach : x.slot < y.slot;
      });
      for (uint32_t k = run; k < at; ++k) laid[k].next = k + 1 == at ? kNone : k + 1;
      b.posting_head[key] = run;
    }
    b.postings.swap(laid);
    b.sorted = static_cast<uint32_t>(b.postings.size());
    // A whole build knows its sizes: no room kept for growth.
    b.folded_bytes.shrink_to_fit();
    b.folded_begin.shrink_to_fit();
    b.posting_head.shrink_to_fit();
    b.folded_first_exact.shrink_to_fit();
    b.exact_next_same_fold.shrink_to_fit();
    b.slot_dynamic.shrink_to_fit();
    b.dynamic.shrink_to_fit();
  }
  if (!b.pending_folded.empty()) {
    AddLevel(std::move(b.pending_folded));
    b.pending_folded.clear();
  }
}

// Every exact key that folds to the folded key fid occurs in this pass's
// input: marked once, and listed.
void PatternIndex::FoundKey(uint32_t fid, Pass& pass) {
  if (built_.fold_identity) {
    KeyMark& m = pass.keys.Mark(fid);
    if (!m.found) {
      m.found = true;
      pass.found_exact.push_back(fid);
    }
    return;
  }
  for (uint32_t e = built_.folded_first_exact[fid]; e != kNone; e = built_.exact_next_same_fold[e])
    if (KeyMark& m = pass.keys.Mark(e); !m.found) {
      m.found = true;
      pass.found_exact.push_back(e);
    }
}

bool PatternIndex::WordHolds(uint32_t key, const std::string& upper, int& position, Pass& pass) {
  KeyMark& m = pass.keys.Mark(key);
  if (!m.done) {
    int p = 0;
    ContainsPreparedWord(compiled_.Key(key), upper, p, pass.scratch);
    m.position = p;
    m.done = true;
  }
  position = m.position;
  return position > 0;
}

bool PatternIndex::ConditionHolds(uint32_t condition, const BrainClass& brain, Pass& pass) {
  if (pass.condition_done[condition] != pass.number) {
    pass.condition_holds[condition] = compiled_.ConditionHolds(condition, brain) ? 1 : 0;
    pass.condition_done[condition] = pass.number;
  }
  return pass.condition_holds[condition] != 0;
}

bool PatternIndex::BoundSlot(uint32_t slot, const std::string& upper, const BoundContext& context, int32_t& bound) {
  const CompiledMode::Pattern& p = compiled_.Patterns()[slot];
  const CompiledMode::Fragment* const frags = compiled_.Fragments();
  Pass* const pass = context.pass;
  const bool words = context.brain && context.words && pass;
  auto found = [&](uint32_t key) { return words && pass->Found(key); };
  BoundsTally tally;
  for (uint32_t i = compiled_.FragBegin(slot); i < p.frag_end; ++i) {
    const CompiledMode::Fragment& f = frags[i];
    int32_t score = f.fails;
    switch (f.Kind()) {
      case CompiledTest::kDynamic:
        switch (f.TypeTest()) {
          case kExtractTest: {
            // It holds only where every literal of its template occurs.
            bool all = f.key != 0;
            if (all) {
              const auto [first, last] = compiled_.Literals(f.key - 1);
              for (const uint32_t* k = first; all && k != last; ++k) all = found(*k);
            }
            if (all) score = f.holds;
            break;
          }
          case kFactTest:
          case kStateTest:
            // Known once a pass, while nothing can have changed what it
            // reads (an EXTRACT that holds sets facts; nothing in a pass
            // changes the state).
            if (f.key != 0 && context.brain && pass &&
                (context.facts_stable || !compiled_.ConditionReadsFacts(f.key - 1))) {
              if (ConditionHolds(f.key - 1, *context.brain, *pass)) score = f.holds;
              break;
            }
            tally.Add(f.holds, f.fails, f.Moves());
            continue;
          case kCollectionTest:
          case kCollectionSubTest: {
            const size_t entry = f.key * size_t{2} + (f.TypeTest() == kCollectionSubTest ? 1 : 0);
            if (context.brain && context.collections && entry < context.collections->size()) {
              if ((*context.collections)[entry]) score = f.holds;
              break;
            }
            tally.Add(f.holds, f.fails, f.Moves());
            continue;
          }
          default:
            tally.Add(f.holds, f.fails, f.Moves());
            continue;
        }
        break;
      case CompiledTest::kWord:
      case CompiledTest::kSub:
        if (found(f.key)) {
          int position = 0;
          if (f.Kind() == CompiledTest::kSub || WordHolds(f.key, upper, position, *pass)) score = f.holds;
        }
        break;
      default:
        break;
    }
    tally.Add(score, score, f.Moves());
  }
  const std::optional<ScoreRange> bounds = tally.Finish(p.order_bonus, p.order_penalty);
  if (!bounds) return false;
  bound = bounds->High;
  return true;
}

bool PatternIndex::HoldsWordFound(uint32_t slot, const Pass& pass) const {
  const CompiledMode::Fragment* const frags = compiled_.Fragments();
  for (uint32_t i = compiled_.FragBegin(slot); i < compiled_.Patterns()[slot].frag_end; ++i) {
    const CompiledMode::Fragment& f = frags[i];
    if ((f.Kind() == CompiledTest::kWord || f.Kind() == CompiledTest::kSub) && pass.Found(f.key))
      return true;
  }
  return false;
}

// The kernel's score of a static slot for the upper-cased input; words not
// found in this pass fail (for the baseline, no word is found).
int32_t PatternIndex::ScoreSlot(uint32_t slot, const std::string& upper, Pass* pass) {
  const CompiledMode::Pattern& p = compiled_.Patterns()[slot];
  const CompiledMode::Fragment* const frags = compiled_.Fragments();
  auto seen = [&](uint32_t key) { return pass && pass->Found(key); };
  return ScoreStaticFragments(
      frags + compiled_.FragBegin(slot), frags + p.frag_end, p.order_bonus, p.order_penalty,
      [&](const CompiledMode::Fragment& f, int& position) {
        int found = 0;
        if (seen(f.key)) WordHolds(f.key, upper, found, *pass);
        position = found;
        return found > 0;
      },
      [&](const CompiledMode::Fragment& f) { return seen(f.key); });
}

PatternClass* PatternIndex::Choose(KnowledgeClass& mode, TurnContext& turn, uint64_t pass_fuel,
                                   const std::vector<uint8_t>& collections, int32_t& best_score, size_t first,
                                   PatternClass* best) {
  DepthLevel scoring(turn.Call.ScoringDepth);
  Follow(turn.Brain.Engine->IndexStats);
  const Built& b = built_;
  ScratchPool<Pass>::Lease lease(passes_);
  Pass& pass = *lease;
  pass.Fit(compiled_.ConditionCount());
  const uint64_t fuel_at_start = turn.Call.CallFuel;
  pass.keys.NextPass();
  pass.slots.NextPass();
  if (++pass.number == 0) {  // the stamps wrapped: start them afresh
    std::fill(pass.condition_done.begin(), pass.condition_done.end(), 0);
    pass.number = 1;
  }
  const std::string& upper = turn.Prepared.Upper();

  // The words that occur.
  pass.found_exact.clear();
  for (const auto& level : b.levels)
    level->automaton.Scan(upper, [this, &pass](uint32_t fid) { FoundKey(fid, pass); });

  // What the patterns before first chose holds a slot before every one
  // considered here: it keeps its ties.
  if (first == 0 || !best) best_score = kNoScore;
  const uint32_t seed_slot = first > 0 && best ? 0 : kNone;
  uint32_t best_slot = seed_slot;
  auto consider = [&](uint32_t slot, int32_t score) {
    if (score <= kNoScore) return;
    if (score > best_score || (score == best_score && slot < best_slot)) {
      best_score = score;
      best_slot = slot;
    }
  };
  // Whether a slot reaching at most bound can still be chosen.
  auto may_win = [&](uint32_t slot, int32_t bound) {
    return bound > kNoScore && (bound > best_score || (bound == best_score && slot < best_slot));
  };
  // The best pattern that holds none of the words found: the first one in
  // baseline order that holds none.
  for (const auto& [baseline, slots] : b.by_baseline) {
    if (baseline <= kNoScore) break;
    bool done = false;
    for (uint32_t slot : slots)
      if (slot >= first && !HoldsWordFound(slot, pass)) {
        consider(slot, baseline);
        done = true;
        break;
      }
    if (done) break;
  }

  // The patterns that hold them, as far as one could still beat that: a
  // slot's postings all have its reach, so a slot is taken by all of its
  // keys found or by none.
  pass.candidates.clear();
  pass.dynamic_todo.clear();
  for (uint32_t e : pass.found_exact)
    for (uint32_t p = b.posting_head[e]; p != kNone; p = b.postings[p].next) {
      const Built::Posting& posting = b.postings[p];
      const uint32_t slot = posting.slot;
      // (The maximum reach is always taken: it may be a slot whose
      // scoring has an effect.)
      if (posting.reach != INT32_MAX && !may_win(slot, posting.reach)) {
        if (p < b.sorted) break;  // laid out by reach: none after it can win either
        continue;
      }
      if (slot < first) continue;  // scored already
      bool fresh = false;
      SlotMark& m = pass.slots.Mark(slot, fresh);
      if (fresh) {
        m.keys_found = 1;
        m.bound = posting.bound;
        if (b.slot_dynamic[slot] == kNone) pass.candidates.push_back(slot);
        else pass.dynamic_todo.push_back(b.slot_dynamic[slot]);
      } else {
        ++m.keys_found;
      }
    }

  // The candidates: one whose only key found cannot lift it to the best so
  // far is passed over (scoring has no effect here).
  for (uint32_t slot : pass.candidates) {
    const SlotMark& m = *pass.slots.Find(slot);
    if (m.keys_found == 1 && !may_win(slot, m.bound)) continue;
    consider(slot, ScoreSlot(slot, upper, &pass));
  }

  // Dynamic patterns, in mode order, each seeing the LastFrag that the
  // fragments scored before it would have left: those that may have an
  // effect (an EXTRACT whose literals all occur), and those whose bound,
  // with what the pass knows of their fragments, could still beat the best
  // so far. One that can have no effect and cannot beat the best is passed
  // over: the best only grows, and nothing it would compute is seen by
  // anyone. Until one that may set facts has been scored, a Data-Match is
  // known from the facts as the pass found them.
  for (uint32_t d : b.must_score) pass.dynamic_todo.push_back(d);
  for (const auto& [bound, list] : b.dynamic_by_bound) {
    if (bound < best_score || bound <= kNoScore) break;
    pass.dynamic_todo.insert(pass.dynamic_todo.end(), list.begin(), list.end());
  }
  std::sort(pass.dynamic_todo.begin(), pass.dynamic_todo.end());
  pass.dynamic_todo.erase(std::unique(pass.dynamic_todo.begin(), pass.dynamic_todo.end()), pass.dynamic_todo.end());
  const CompiledMode::Fragment* const frags = compiled_.Fragments();
  BoundContext context;
  context.brain = &turn.Brain;
  context.pass = &pass;
  context.collections = &collections;
  context.facts_stable = true;
  for (uint32_t index : pass.dynamic_todo) {
    const Built::DynamicPattern& d = b.dynamic[index];
    if (d.slot < first) continue;  // scored already
    const bool words = pass.slots.Find(d.slot) != nullptr;
    bool must = d.must_score;
    // An EXTRACT whose literals all occur may hold, and then sets facts.
    for (uint32_t i = compiled_.FragBegin(d.slot); !must && words && d.extract && i < compiled_.Patterns()[d.slot].frag_end; ++i) {
      const CompiledMode::Fragment& f = frags[i];
      if (f.Kind() != CompiledTest::kDynamic || f.TypeTest() != kExtractTest || f.key == 0) continue;
      const auto [first, last] = compiled_.Literals(f.key - 1);
      bool all = true;
      for (const uint32_t* k = first; all && k != last; ++k) all = pass.Found(*k);
      must = all;
    }
    if (!must) {
      int32_t bound = 0;
      context.words = words;
      if (!BoundSlot(d.slot, upper, context, bound)) must = true;
      else if (!may_win(d.slot, bound)) continue;
    }
    SettleScored(mode, turn, 0, d.prev_with_fragments == kNone ? kNoPattern : d.prev_with_fragments, kNoPattern);
    consider(d.slot, mode.Patterns[d.slot]->Score(turn));
    if (d.extract) context.facts_stable = false;
  }

  // The patterns scored here charged their own fuel; the rest is charged
  // for those passed over. The full scan leaves the turn at the last
  // pattern it scored.
  const uint64_t charged = turn.Call.CallFuel - fuel_at_start;
  const size_t n = compiled_.PatternCount();
  SettleScored(mode, turn, charged < pass_fuel ? pass_fuel - charged : 0,
               b.last_with_fragments == kNone ? kNoPattern : b.last_with_fragments, n ? n - 1 : kNoPattern);
  if (best_slot == seed_slot) return seed_slot == kNone ? nullptr : best;
  return mode.Patterns[best_slot].get();
}

void PatternIndex::Build(KnowledgeClass& mode, PatternIndexStats& stats) {
  if (compiled_.BringUpToDate(mode) && compiled_.Servable()) {
    Follow(stats);
    // The first pass's scratch made now, so that the first reply finds it.
    ScratchPool<Pass>::Lease lease(passes_);
    lease->Fit(compiled_.ConditionCount());
  }
  Scan();  // made now: a shared model's modes are only read after this
}

void PrepareIndex(KnowledgeClass& mode, PatternIndexStats& stats) {
  const size_t min_patterns = mode.Index ? mode.Index->MinPatterns : PatternIndex::kDefaultMinPatterns;
  if (mode.Patterns.size() < min_patterns) return;
  if (!mode.Index) mode.Index = std::make_unique<PatternIndex>();
  mode.Index->Build(mode, stats);
}

void PrepareIndexes(BrainClass& brain) {
  for (KnowledgeClass* mode : brain.Modes()) PrepareIndex(*mode, brain.Engine->IndexStats);
}

// ---- Invalidation -----------------------------------------------------------

void NotePatternsChanged(KnowledgeClass* mode) {
  if (mode) ++mode->PatternGeneration;
}

namespace {
// A pattern the index has not taken in yet sits among the last patterns of
// its mode, behind those the index holds.
bool NotYetIndexed(const PatternClass& pattern) {
  const KnowledgeClass* mode = pattern.Owner;
  if (!mode->Index) return true;
  const size_t held = mode->Index->IndexedCount();
  for (size_t i = mode->Patterns.size(); i > held; --i)
    if (mode->Patterns[i - 1].get() == &pattern) return true;
  return false;
}
}  // namespace

void NoteFragmentAdded(PatternClass& pattern) {
  if (pattern.Owner && !NotYetIndexed(pattern)) NotePatternsChanged(pattern.Owner);
}

void NoteFragmentChanged(WordFragmentClass& fragment) {
  if (PatternClass* p = fragment.OwnerPattern())
    if (p->Owner && !NotYetIndexed(*p)) NotePatternsChanged(p->Owner);
}

}  // namespace velmor

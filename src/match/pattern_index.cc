// The pattern index of a mode and the best-pattern choice that uses it.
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
#include "match/scoring.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"

namespace velmor {

constexpr uint32_t kNone = KeyAutomaton::kNone;

// ---- The automaton ------------------------------------------------------------

uint32_t KeyAutomaton::Child(uint32_t node, unsigned char c) const {
  if (node == 0) return root_[c];
  const uint32_t first = first_[node];
  uint32_t lo = 0, hi = count_[node];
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

void KeyAutomaton::Build(const std::vector<std::string_view>& keys, const std::vector<uint32_t>& ids) {
  // Sorted keys: the keys below a node are a run of them, and its children
  // split the run by their next byte, in byte order. The trie is laid out
  // breadth first straight from the runs.
  std::vector<uint32_t> order(keys.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto byte_at = [&](uint32_t k, size_t d) { return static_cast<unsigned char>(keys[k][d]); };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const std::string_view x = keys[a], y = keys[b];
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
      if (p != q) return p < q;
    }
    return x.size() < y.size();
  });
  key_id_.resize(order.size());
  key_length_.resize(order.size());
  key_tail_.resize(order.size());
  tails_.clear();
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string_view k = keys[order[i]];
    key_id_[i] = ids[order[i]];
    key_length_[i] = static_cast<uint32_t>(k.size());
    key_tail_[i] = static_cast<uint32_t>(tails_.size());
    if (k.size() > kDepth) tails_.append(k.substr(kDepth));
  }
  first_.assign(1, 0);
  count_.assign(1, 0);
  label_.assign(1, 0);
  fail_.assign(1, 0);
  out_begin_.assign(1, 0);
  out_end_.assign(1, 0);
  dict_.assign(1, 0);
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
      first_[u] = static_cast<uint32_t>(label_.size());
      if (depth == kDepth) {
        // Every key of the run has these first bytes.
        out_begin_[u] = lo;
        out_end_[u] = run.hi;
        continue;
      }
      // A key that ends here sorts first in its run (keys are distinct).
      if (lo < run.hi && keys[order[lo]].size() == depth) {
        out_begin_[u] = lo;
        out_end_[u] = ++lo;
      }
      while (lo < run.hi) {
        const unsigned char c = byte_at(order[lo], depth);
        uint32_t hi = lo + 1;
        while (hi < run.hi && byte_at(order[hi], depth) == c) ++hi;
        const uint32_t v = static_cast<uint32_t>(label_.size());
        first_.push_back(0);
        count_.push_back(0);
        label_.push_back(c);
        fail_.push_back(0);
        out_begin_.push_back(0);
        out_end_.push_back(0);
        dict_.push_back(0);
        ++count_[u];
        if (u == 0) root_[c] = v;
        next.push_back({v, lo, hi});
        lo = hi;
      }
    }
    level.swap(next);
  }
  first_.shrink_to_fit();
  count_.shrink_to_fit();
  label_.shrink_to_fit();
  fail_.shrink_to_fit();
  out_begin_.shrink_to_fit();
  out_end_.shrink_to_fit();
  dict_.shrink_to_fit();
  // Fail and dict links in breadth-first order (the ids' order): a node's
  // fail target is shallower, so its own links are set already.
  std::vector<uint32_t> parent(label_.size(), 0);
  for (uint32_t u = 0; u < label_.size(); ++u)
    for (uint32_t v = first_[u]; v < first_[u] + count_[u]; ++v) parent[v] = u;
  for (uint32_t v = 1; v < label_.size(); ++v) {
    const uint32_t u = parent[v];
    uint32_t f = 0;
    if (u != 0) {
      f = fail_[u];
      while (true) {
        const uint32_t g = Child(f, label_[v]);
        if (g) {
          f = g;
          break;
        }
        if (f == 0) break;
        f = fail_[f];
      }
    }
    fail_[v] = f;
    dict_[v] = out_end_[f] != out_begin_[f] ? f : dict_[f];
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
      s = fail_[s];
    }
    for (uint32_t t = out_end_[s] != out_begin_[s] ? s : dict_[s]; t != 0; t = dict_[t]) {
      for (uint32_t k = out_begin_[t]; k < out_end_[t]; ++k) {
        const uint32_t length = key_length_[k];
        if (length > kDepth) {
          // Only the first kDepth bytes were matched, ending at i.
          const size_t start = i + 1 - kDepth;
          if (start + length > text.size()) continue;
          const char* tail = tails_.data() + key_tail_[k];
          size_t j = 0;
          while (j < length - kDepth &&
                 static_cast<char>(UpperTable[static_cast<unsigned char>(text[start + kDepth + j])]) == tail[j])
            ++j;
          if (j < length - kDepth) continue;
        }
        on_key(key_id_[k]);
      }
    }
  }
}

// ---- Key tables -------------------------------------------------------------

namespace {

size_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Finds s in an open-addressing table of ids + 1 over texts; the slot
// where it is or where it would go.
template <class Texts>
size_t Probe(const std::vector<uint32_t>& table, const Texts& texts, std::string_view s) {
  const size_t mask = table.size() - 1;
  size_t i = HashOf(s) & mask;
  while (table[i] != 0 && texts[table[i] - 1] != s) i = (i + 1) & mask;
  return i;
}

template <class Texts>
void Insert(std::vector<uint32_t>& table, const Texts& texts, uint32_t id) {
  if ((texts.size() + 1) * 2 > table.size()) {
    std::vector<uint32_t> grown(std::max<size_t>(64, table.size() * 2), 0);
    for (uint32_t v : table)
      if (v != 0) grown[Probe(grown, texts, texts[v - 1])] = v;
    table.swap(grown);
  }
  table[Probe(table, texts, texts[id])] = id + 1;
}

std::string FoldedText(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(UpperTable[static_cast<unsigned char>(c)]);
  return f;
}

}  // namespace

uint32_t PatternIndex::KeyId(std::string_view exact) {
  if (!exact_table_.empty()) {
    const uint32_t found = exact_table_[Probe(exact_table_, Exact(), exact)];
    if (found) return found - 1;
  }
  const uint32_t id = static_cast<uint32_t>(exact_.size());
  exact_.begin.push_back(static_cast<uint32_t>(key_bytes_.size()));
  key_bytes_.append(exact);
  exact_.end.push_back(static_cast<uint32_t>(key_bytes_.size()));
  Insert(exact_table_, Exact(), id);
  posting_head_.push_back(kNone);
  const std::string folded = FoldedText(exact);
  uint32_t fid = kNone;
  if (!folded_table_.empty()) {
    const uint32_t found = folded_table_[Probe(folded_table_, Folded(), folded)];
    if (found) fid = found - 1;
  }
  if (fid == kNone) {
    if (folded == exact) {
      folded_.begin.push_back(exact_.begin[id]);
      folded_.end.push_back(exact_.end[id]);
    } else {
      folded_.begin.push_back(static_cast<uint32_t>(key_bytes_.size()));
      key_bytes_.append(folded);
      folded_.end.push_back(static_cast<uint32_t>(key_bytes_.size()));
    }
    fid = static_cast<uint32_t>(folded_.size() - 1);
    Insert(folded_table_, Folded(), fid);
    folded_first_exact_.push_back(kNone);
    pending_folded_.push_back(fid);
  }
  exact_next_same_fold_.push_back(folded_first_exact_[fid]);
  folded_first_exact_[fid] = id;
  return id;
}

// New keys go into an automaton of their own; levels after the first are
// merged while the older one is no larger than the newer (a binary
// counter), so there are logarithmically many levels, each scanned once per
// pass, and each key is rebuilt a logarithmic number of times as a brain
// learns.
void PatternIndex::AddLevel(std::vector<uint32_t> folded_ids) {
  auto level = std::make_unique<Level>();
  level->folded_ids = std::move(folded_ids);
  levels_.push_back(std::move(level));
  // The first level (normally the whole build) is never merged into: at
  // 100,000 keys its rebuild would cost more than all the small ones.
  while (levels_.size() >= 3 &&
         levels_[levels_.size() - 2]->folded_ids.size() <= levels_.back()->folded_ids.size()) {
    std::unique_ptr<Level> newer = std::move(levels_.back());
    levels_.pop_back();
    std::vector<uint32_t>& ids = levels_.back()->folded_ids;
    ids.insert(ids.end(), newer->folded_ids.begin(), newer->folded_ids.end());
  }
  Level& top = *levels_.back();
  std::vector<std::string_view> keys;
  keys.reserve(top.folded_ids.size());
  for (uint32_t id : top.folded_ids) keys.push_back(Folded()[id]);
  top.automaton.Build(keys, top.folded_ids);
}

// ---- Patterns -----------------------------------------------------------------

void PatternIndex::Clear() {
  const size_t min_patterns = MinPatterns;
  std::unique_ptr<ScanLayout> scan = std::move(scan_);
  *this = PatternIndex();
  MinPatterns = min_patterns;
  scan_ = std::move(scan);
}

void PatternIndex::PassScratch::Start(size_t keys, size_t slots) {
  if (key_seen.size() < keys) {
    key_seen.resize(keys, 0);
    word_done.resize(keys, 0);
    word_position.resize(keys, 0);
  }
  if (slot_seen.size() < slots) {
    slot_seen.resize(slots, 0);
    slot_keys_found.resize(slots, 0);
    slot_bound.resize(slots, 0);
  }
  if (++pass == 0) {  // the stamps wrapped: start them afresh
    std::fill(key_seen.begin(), key_seen.end(), 0);
    std::fill(word_done.begin(), word_done.end(), 0);
    std::fill(slot_seen.begin(), slot_seen.end(), 0);
    pass = 1;
  }
}

namespace {

// Every caret of text begins an EXTRACT placeholder, so expanding the text
// changes nothing.
bool OnlyPlaceholderCarets(std::string_view text) {
  for (size_t p = text.find('^'); p != std::string_view::npos; p = text.find('^', p + 1))
    if (!EqualAsciiNoCase(text.substr(p, 6), "^EXTR{")) return false;
  return true;
}

// The literals of an EXTRACT template, cut as ExtractFacts cuts them; false
// when the template can never hold.
bool ExtractLiterals(const std::string& template_text, std::vector<std::string>& literals) {
  constexpr std::string_view kPlaceholder = "^EXTR{";
  if (TrimView(template_text).empty() || FindNoCase(kPlaceholder, template_text) == 0) return false;
  std::string rest = Trim(AsciiUpper(template_text));
  int placeholders = 0;
  while (!rest.empty()) {
    const size_t p = FindNoCase(kPlaceholder, rest);
    if (p == 0) {
      literals.push_back(Trim(rest));
      rest.clear();
    } else if (p == 1) {
      rest.erase(0, kPlaceholder.size());
      const size_t close = rest.find('}');
      const size_t q = close == std::string::npos ? 0 : close + 1;
      if (q < 2) return false;
      ++placeholders;
      rest.erase(0, q);
    } else {
      literals.push_back(Trim(std::string_view(rest).substr(0, p - 1)));
      rest.erase(0, p - 1);
    }
  }
  if (literals.empty() || placeholders == 0) return false;
  for (const auto& l : literals)
    if (l.empty()) return false;  // an empty literal is never found
  return true;
}

}  // namespace

bool PatternIndex::Append(PatternClass& pattern) {
  const uint32_t slot = static_cast<uint32_t>(patterns_.size());
  bool dynamic = false;
  bool must_score = false;
  const uint32_t groups_begin = static_cast<uint32_t>(extract_groups_.size());
  auto other = [&](int32_t hold, int32_t fail) {
    dynamic = true;
    frags_.push_back({kOther, 0, std::max(hold, fail), std::min(hold, fail)});
  };
  for (const auto& fp : pattern.Fragments) {
    const WordFragmentClass& f = *fp;
    const int32_t custom_fail = WrapSub(0, f.Penalty);
    ++fuel_fragments_;
    fuel_word_bytes_ += f.WordFrag.size();
    switch (f.Relation) {
      case kFragExternal:
        return false;
      case kFragAnd:
      case kFragOr:
      case kFragNot:
      case kFragCustom: {
        int32_t hold = 0, fail = 0;
        if (f.Relation == kFragAnd) hold = 100, fail = -100;
        else if (f.Relation == kFragOr) hold = 50, fail = 0;
        else if (f.Relation == kFragNot) hold = -100, fail = 100;
        else hold = f.Bonus, fail = custom_fail;
        if (MayHoldToken(f.WordFrag)) {
          must_score = expanding_ = true;
          other(hold, fail);
          break;
        }
        const std::string word = Trim(AsciiUpper(f.WordFrag));
        // An empty word never holds and leaves the position as it is.
        if (word.empty()) frags_.push_back({kConst, 0, 0, fail});
        else frags_.push_back({kWord, KeyId(word), hold, fail});
        break;
      }
      case kFragCustomSub: {
        if (MayHoldToken(f.WordFrag)) {
          must_score = expanding_ = true;
          other(f.Bonus, custom_fail);
          break;
        }
        const std::string word = AsciiUpper(f.WordFrag);  // untrimmed: blanks are part of the substring
        if (word.empty()) frags_.push_back({kConst, 0, 0, custom_fail});
        else frags_.push_back({kSub, KeyId(word), f.Bonus, custom_fail});
        break;
      }
      // Tests of facts, state, collections and the last output have no
      // effect unless a field they expand holds a caret.
      case kFragDataMatch:
        if (MayHoldToken(f.TheValue)) must_score = expanding_ = true;
        other(f.Bonus, custom_fail);
        break;
      case kFragStateMatch:
        if (MayHoldToken(f.TheName)) must_score = expanding_ = true;
        other(f.Bonus, custom_fail);
        break;
      case kFragInCollection:
      case kFragInCollectionSub: {
        other(f.Bonus, custom_fail);
        auto [at, added] = collection_ids_.try_emplace(f.TheName, static_cast<uint32_t>(collection_names_.size()));
        if (added) collection_names_.push_back(f.TheName);
        collection_tests_.push_back({at->second, f.Relation == kFragInCollectionSub});
        break;
      }
      case kFragOutMatch:
        if (MayHoldToken(f.WordFrag)) must_score = expanding_ = true;
        other(f.Bonus, custom_fail);
        break;
      case kFragExtract: {
        other(f.Bonus, custom_fail);
        if (!OnlyPlaceholderCarets(f.WordFrag)) {
          must_score = expanding_ = true;
          break;
        }
        // Expanded (to itself) at every evaluation.
        if (MayHoldToken(f.WordFrag)) fuel_template_bytes_ += f.WordFrag.size();
        std::vector<std::string> literals;
        if (!ExtractLiterals(AsciiUpper(f.WordFrag), literals)) break;  // never holds, never sets a fact
        const uint32_t begin = static_cast<uint32_t>(extract_keys_.size());
        for (const auto& l : literals) extract_keys_.push_back(KeyId(l));
        extract_groups_.push_back({begin, static_cast<uint32_t>(extract_keys_.size())});
        break;
      }
      default:  // None, the marking types and unknown numbers score 0
        frags_.push_back({kConst, 0, 0, 0});
        break;
    }
  }
  patterns_.push_back(&pattern);
  order_bonus_.push_back(pattern.OrderBonus);
  order_penalty_.push_back(pattern.OrderPenalty);
  const uint32_t frag_start = frag_begin_.back();
  frag_begin_.push_back(static_cast<uint32_t>(frags_.size()));
  // The bound of a static slot whose only key found is key: that key's
  // tests may hold, every other word test fails.
  auto bound_with = [&](uint32_t key) -> int32_t {
    if (dynamic) return INT32_MAX;
    int64_t high = 0, low = 0;
    for (size_t i = frag_start; i < frags_.size(); ++i) {
      const CompiledFragment& f = frags_[i];
      const bool may_hold = f.kind != kConst && f.key == key;
      high += may_hold ? std::max(f.hold, f.fail) : f.fail;
      low += may_hold ? std::min(f.hold, f.fail) : f.fail;
      if (high > INT32_MAX || low < INT32_MIN) return INT32_MAX;
    }
    high += std::max(pattern.OrderBonus, WrapSub(0, pattern.OrderPenalty));
    low += std::min(pattern.OrderBonus, WrapSub(0, pattern.OrderPenalty));
    if (high > INT32_MAX || low < INT32_MIN) return INT32_MAX;
    return static_cast<int32_t>(high);
  };
  auto post = [&](uint32_t key) {
    postings_.push_back({slot, posting_head_[key], bound_with(key)});
    posting_head_[key] = static_cast<uint32_t>(postings_.size() - 1);
  };
  for (size_t i = frag_start; i < frags_.size(); ++i)
    if (frags_[i].kind == kWord || frags_[i].kind == kSub) post(frags_[i].key);
  if (dynamic) {
    for (uint32_t g = groups_begin; g < extract_groups_.size(); ++g)
      for (uint32_t k = extract_groups_[g].first; k < extract_groups_[g].second; ++k) post(extract_keys_[k]);
    int32_t bound = 0;
    if (!BoundSlot(slot, std::string(), nullptr, bound)) must_score = true;
    const uint32_t d = static_cast<uint32_t>(dynamic_.size());
    dynamic_.push_back({slot, last_with_fragments_, must_score, bound, groups_begin,
                        static_cast<uint32_t>(extract_groups_.size())});
    slot_dynamic_.push_back(d);
    if (must_score) must_score_.push_back(d);
    else dynamic_by_bound_[bound].push_back(d);
  } else {
    extract_groups_.resize(groups_begin);
    slot_dynamic_.push_back(kNone);
    const int32_t baseline = ScoreSlot(slot, std::string(), nullptr);
    by_baseline_[baseline].push_back(slot);
  }
  if (!pattern.Fragments.empty()) last_with_fragments_ = slot;
  return true;
}

bool PatternIndex::WordHolds(uint32_t key, const std::string& upper, int& position, PassScratch& s) {
  if (s.word_done[key] != s.pass) {
    int p = 0;
    ContainsPreparedWord(Exact()[key], upper, p, s.search);
    s.word_position[key] = p;
    s.word_done[key] = s.pass;
  }
  position = s.word_position[key];
  return position > 0;
}

bool PatternIndex::BoundSlot(uint32_t slot, const std::string& upper, PassScratch* s, int32_t& bound) {
  int64_t high = 0, low = 0;
  const uint32_t end = frag_begin_[slot + 1];
  for (uint32_t i = frag_begin_[slot]; i < end; ++i) {
    const CompiledFragment& f = frags_[i];
    int32_t hi = f.fail, lo = f.fail;
    if (f.kind == kOther) {
      hi = f.hold;
    } else if (f.kind != kConst && s && s->key_seen[f.key] == s->pass) {
      int position = 0;
      if (f.kind == kSub || WordHolds(f.key, upper, position, *s)) hi = lo = f.hold;
    }
    high += hi;
    low += lo;
    // Beyond 32 bits the real sum wraps and no bound holds.
    if (high > INT32_MAX || low < INT32_MIN) return false;
  }
  const int32_t order_high = std::max(order_bonus_[slot], WrapSub(0, order_penalty_[slot]));
  const int32_t order_low = std::min(order_bonus_[slot], WrapSub(0, order_penalty_[slot]));
  high += order_high;
  low += order_low;
  if (high > INT32_MAX || low < INT32_MIN) return false;
  bound = static_cast<int32_t>(high);
  return true;
}

// The score of a static slot for the upper-cased input; words not found in
// this pass fail (for the baseline, no word is found).
int32_t PatternIndex::ScoreSlot(uint32_t slot, const std::string& upper, PassScratch* marks) {
  int32_t total = 0;
  int order = 1;
  bool in_order = true;
  int position = 1;
  const uint32_t end = frag_begin_[slot + 1];
  for (uint32_t i = frag_begin_[slot]; i < end; ++i) {
    const CompiledFragment& f = frags_[i];
    int32_t s = f.fail;
    if (f.kind == kWord) {
      int found = 0;
      if (marks && marks->key_seen[f.key] == marks->pass) WordHolds(f.key, upper, found, *marks);
      position = found;
      if (found > 0) s = f.hold;
    } else if (f.kind == kSub) {
      if (marks && marks->key_seen[f.key] == marks->pass) s = f.hold;
    }
    total = WrapAdd(total, s);
    if (position == 0 || position < order) in_order = false;
    else order = position;
  }
  return in_order ? WrapAdd(total, order_bonus_[slot]) : WrapSub(total, order_penalty_[slot]);
}

bool PatternIndex::BringUpToDate(KnowledgeClass& mode, PatternIndexStats& stats, bool force) {
  const uint64_t generation = mode.PatternGeneration;
  bool stale = !built_ || generation != built_generation_ || patterns_.size() > mode.Patterns.size() ||
               (!patterns_.empty() && mode.Patterns[patterns_.size() - 1].get() != patterns_.back());
  if (stale) {
    // A rebuild waits until the mode has stayed unchanged for one pass, so a
    // script that changes the mode at every reply costs a full scan per
    // reply, never a rebuild per reply.
    if (built_ && generation != seen_generation_ && !force) {
      seen_generation_ = generation;
      return false;
    }
    Clear();
    frag_begin_.push_back(0);
    built_ = true;
    built_generation_ = generation;
    seen_generation_ = generation;
    ++stats.Builds;
  }
  if (unindexable_) return false;
  const size_t before = patterns_.size();
  for (size_t i = patterns_.size(); i < mode.Patterns.size(); ++i) {
    if (!Append(*mode.Patterns[i])) {
      unindexable_ = true;
      return false;
    }
  }
  if (!stale) stats.Appends += static_cast<long>(patterns_.size() - before);
  if (stale) {
    // A whole build lays each key's postings out side by side, in slot
    // order, so that a word shared by many patterns is read sequentially.
    std::vector<Posting> laid(postings_.size());
    uint32_t at = 0;
    for (uint32_t key = 0; key < posting_head_.size(); ++key) {
      uint32_t n = 0;
      for (uint32_t p = posting_head_[key]; p != kNone; p = postings_[p].next) ++n;
      if (n == 0) continue;
      uint32_t k = at + n;
      for (uint32_t p = posting_head_[key]; p != kNone; p = postings_[p].next) {
        --k;
        laid[k] = {postings_[p].slot, k + 1 == at + n ? kNone : k + 1, postings_[p].bound};
      }
      posting_head_[key] = at;
      at += n;
    }
    postings_.swap(laid);
    // A whole build knows its sizes: no room kept for growth.
    key_bytes_.shrink_to_fit();
    frags_.shrink_to_fit();
    exact_.begin.shrink_to_fit();
    exact_.end.shrink_to_fit();
    folded_.begin.shrink_to_fit();
    folded_.end.shrink_to_fit();
  }
  if (!pending_folded_.empty()) {
    AddLevel(std::move(pending_folded_));
    pending_folded_.clear();
  }
  return true;
}

uint64_t PatternIndex::PassFuel(TurnContext& turn, size_t input_size) {
  uint64_t units = fuel_fragments_ * (kFuelPerFragment + 3 * static_cast<uint64_t>(input_size)) + fuel_word_bytes_;
  // A template's expansion charges its length, as ExpandText does when it
  // gets that far (the fuel is known to last the pass).
  if (turn.Call.ExpandDepth < kMaxExpandNesting && !CallExpandBudgetSpent(turn.Call)) units += fuel_template_bytes_;
  if (!collection_tests_.empty()) {
    std::vector<uint64_t> per_collection(collection_names_.size() * 2, UINT64_MAX);
    for (const CollectionTest& t : collection_tests_) {
      uint64_t& c = per_collection[t.collection * 2 + (t.sub ? 1 : 0)];
      if (c == UINT64_MAX) {
        const DataCollectionClass* collection = turn.Brain.FindCollection(collection_names_[t.collection]);
        c = collection ? collection->MatchFuel(*turn.Expanded, t.sub) : 0;
      }
      units += c;
    }
  }
  return units;
}

void PatternIndex::Build(KnowledgeClass& mode, PatternIndexStats& stats) { BringUpToDate(mode, stats, true); }

bool PatternIndex::Choose(KnowledgeClass& mode, TurnContext& turn, PatternClass*& best, int32_t& best_score) {
  BrainClass& brain = turn.Brain;
  PatternIndexStats& stats = brain.Engine->IndexStats;
  if (mode.Patterns.size() < MinPatterns) return false;
  if (!BringUpToDate(mode, stats)) return false;
  if (expanding_) return false;
  DepthLevel scoring(turn.Call.ScoringDepth);
  PrepareInput(turn, nullptr, nullptr);
  // The pass charges what the full scan would; where the fuel may run out
  // part-way, only the full scan stops where it does.
  const uint64_t pass_fuel = PassFuel(turn, turn.Upper.size());
  const uint64_t fuel_at_start = turn.Call.CallFuel;
  const uint64_t fuel_limit = brain.CallFuelLimit();
  if (fuel_at_start >= fuel_limit || pass_fuel >= fuel_limit - fuel_at_start) return false;
  ++stats.IndexedPasses;
  ScratchPool<PassScratch>::Lease lease(scratch_);
  PassScratch& s = *lease;
  s.Start(exact_.size(), patterns_.size());
  const uint32_t pass = s.pass;
  const std::string& upper = turn.Upper;

  // The words that occur, and the static patterns that hold them.
  s.found_exact.clear();
  for (const auto& level : levels_)
    level->automaton.Scan(upper, [&](uint32_t fid) {
      for (uint32_t e = folded_first_exact_[fid]; e != kNone; e = exact_next_same_fold_[e])
        if (s.key_seen[e] != pass) {
          s.key_seen[e] = pass;
          s.found_exact.push_back(e);
        }
    });
  s.candidates.clear();
  s.dynamic_todo.clear();
  for (uint32_t e : s.found_exact)
    for (uint32_t p = posting_head_[e]; p != kNone; p = postings_[p].next) {
      const uint32_t slot = postings_[p].slot;
      if (s.slot_seen[slot] != pass) {
        s.slot_seen[slot] = pass;
        s.slot_keys_found[slot] = 1;
        s.slot_bound[slot] = postings_[p].bound;
        if (slot_dynamic_[slot] == kNone) s.candidates.push_back(slot);
        else s.dynamic_todo.push_back(slot_dynamic_[slot]);
      } else {
        ++s.slot_keys_found[slot];
      }
    }

  best_score = kNoScore;
  uint32_t best_slot = kNone;
  auto consider = [&](uint32_t slot, int32_t score) {
    if (score <= kNoScore) return;
    if (score > best_score || (score == best_score && slot < best_slot)) {
      best_score = score;
      best_slot = slot;
    }
  };
  // The best pattern that holds none of the words found: the first one in
  // baseline order that is no candidate.
  for (const auto& [baseline, slots] : by_baseline_) {
    if (baseline <= kNoScore || baseline < best_score) break;
    bool done = false;
    for (uint32_t slot : slots)
      if (s.slot_seen[slot] != pass) {
        consider(slot, baseline);
        done = true;
        break;
      }
    if (done) break;
  }

  // The candidates: one whose only key found cannot lift it to the best so
  // far is passed over (scoring has no effect here).
  for (uint32_t slot : s.candidates) {
    if (s.slot_keys_found[slot] == 1) {
      const int32_t bound = s.slot_bound[slot];
      if (bound <= kNoScore || bound < best_score || (bound == best_score && slot > best_slot)) continue;
    }
    consider(slot, ScoreSlot(slot, upper, &s));
  }

  // Dynamic patterns, in mode order, each seeing the LastFrag that the
  // fragments scored before it would have left: those that may have an
  // effect, those holding a word found (their bound is taken again), and
  // those whose bound without their words reaches the best so far. One that
  // can have no effect and cannot beat the best is passed over: the best
  // only grows, and nothing it would compute is seen by anyone.
  for (uint32_t d : must_score_) s.dynamic_todo.push_back(d);
  for (const auto& [bound, list] : dynamic_by_bound_) {
    if (bound < best_score) break;
    s.dynamic_todo.insert(s.dynamic_todo.end(), list.begin(), list.end());
  }
  std::sort(s.dynamic_todo.begin(), s.dynamic_todo.end());
  s.dynamic_todo.erase(std::unique(s.dynamic_todo.begin(), s.dynamic_todo.end()), s.dynamic_todo.end());
  for (uint32_t index : s.dynamic_todo) {
    const DynamicPattern& d = dynamic_[index];
    bool must = d.must_score;
    for (uint32_t g = d.groups_begin; !must && g < d.groups_end; ++g) {
      bool all = true;
      for (uint32_t k = extract_groups_[g].first; all && k < extract_groups_[g].second; ++k)
        all = s.key_seen[extract_keys_[k]] == pass;
      must = all;
    }
    if (!must) {
      int32_t bound = d.absent_bound;
      if (s.slot_seen[d.slot] == pass && !BoundSlot(d.slot, upper, &s, bound)) must = true;
      if (!must && (bound < best_score || (bound == best_score && d.slot > best_slot))) continue;
    }
    if (d.prev_with_fragments != kNone) brain.LastFrag = patterns_[d.prev_with_fragments]->Fragments.back()->Name;
    consider(d.slot, patterns_[d.slot]->Score(turn));
  }

  if (last_with_fragments_ != kNone) brain.LastFrag = patterns_[last_with_fragments_]->Fragments.back()->Name;
  // The patterns scored here charged their own fuel; the rest is charged
  // for those passed over.
  const uint64_t charged = turn.Call.CallFuel - fuel_at_start;
  if (charged < pass_fuel) brain.ChargeFuel(pass_fuel - charged);
  // The full scan leaves the turn at the last pattern it scored.
  turn.Pattern = patterns_.empty() ? nullptr : patterns_.back();
  best = best_slot == kNone ? nullptr : patterns_[best_slot];
  return true;
}

// ---- The choice ---------------------------------------------------------------

namespace {

// The rest of a plain pass from first on, keeping the best score.
PatternClass* PlainFrom(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score,
                        PatternClass* best) {
  BestScoringWhile(mode.Patterns, turn, first, best_score, best, [] { return false; });
  return best;
}

PatternClass* FullScan(KnowledgeClass& mode, TurnContext& turn, int32_t& best_score) {
  const EngineSupport& engine = *turn.Brain.Engine;
  PatternIndexStats& stats = turn.Brain.Engine->IndexStats;
  best_score = kNoScore;
  ++stats.FullScans;
  if (engine.PlainFullScan || turn.Observer ||
      mode.Patterns.size() < (mode.Index ? mode.Index->MinPatterns : PatternIndex::kDefaultMinPatterns))
    return PlainFrom(mode, turn, 0, best_score, nullptr);
  if (!mode.Index) mode.Index = std::make_unique<PatternIndex>();
  PatternClass* best = nullptr;
  size_t next = 0;
  ScanLayout& scan = mode.Index->Scan();
  bool layout = true;
  if (MayHoldToken(turn.Input)) {
    // Expanded for each pattern until the call's expansion budget is spent
    // (PrepareInput), then prepared for good: the layout takes the rest.
    // Meanwhile, while the last expansion serves the next patterns as it
    // stands (the same for every pattern, and nothing it reads changed),
    // the layout scores the static patterns after it on that expansion,
    // counting it again for each as PrepareInput would.
    bool replay = !engine.PlainExpansion;
    while (true) {
      next = BestScoringWhile(mode.Patterns, turn, next, best_score, best,
                              [&] { return turn.PreparedOnce || (replay && InputExpansionServesNext(turn)); });
      if (next == kPassOver || next >= mode.Patterns.size()) return best;
      if (turn.PreparedOnce) break;
      const size_t stop = scan.ChooseReplayed(mode, turn, next, best_score, best);
      if (stop == ScanLayout::kNotServed) {
        replay = layout = false;  // not this pass (a rebuild waits for the next)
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
  if (layout && scan.Choose(mode, turn, next, best_score, best)) {
    ++stats.CompiledScans;
    return best;
  }
  return PlainFrom(mode, turn, next, best_score, best);
}

}  // namespace

PatternClass* ChooseBestPatternFullScan(KnowledgeClass& mode, TurnContext& turn, int32_t* score) {
  int32_t best_score = kNoScore;
  PatternClass* best = FullScan(mode, turn, best_score);
  if (score) *score = best_score;
  return best;
}

PatternClass* ChooseBestPattern(KnowledgeClass& mode, TurnContext& turn, int32_t* score) {
  if (!turn.Brain.Engine->FullScan && !turn.Observer && !MayHoldToken(turn.Input)) {
    if (!mode.Index) mode.Index = std::make_unique<PatternIndex>();
    PatternClass* best = nullptr;
    int32_t best_score = kNoScore;
    if (mode.Index->Choose(mode, turn, best, best_score)) {
      if (score) *score = best_score;
      return best;
    }
  }
  return ChooseBestPatternFullScan(mode, turn, score);
}

void PrepareIndex(KnowledgeClass& mode) {
  if (!mode.Index) mode.Index = std::make_unique<PatternIndex>();
  PatternIndexStats unseen;  // a build for no brain in particular
  mode.Index->Build(mode, unseen);
  mode.Index->Scan().Build(mode);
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

// A mode's patterns compiled for scoring (match/compiled_mode.h).
#include "match/compiled_mode.h"

#include <algorithm>
#include <functional>

#include "engine/engine_call.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {

namespace {

// An EXTRACT template whose field scoring does not expand is still
// expanded (to itself) at every evaluation when it holds a caret, which
// charges its length.
uint64_t TemplateFuelBytes(const WordFragmentClass& f) { return MayHoldToken(f.WordFrag) ? f.WordFrag.size() : 0; }

// The top-level hash that KeyId's probing masks down to a slot; equal bytes must hash alike, or a
// key already stored would be added twice.
size_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

// The literals of an EXTRACT template, as the test cuts them; false when
// the template can never hold (an empty literal is never found).
bool TemplateLiterals(const std::string& template_text, std::vector<std::string>& literals) {
  std::vector<TemplateSegment> segments;
  if (!CutTemplate(template_text, segments)) return false;
  // Only the literal segments are passed on, in template order. An empty one makes the whole
  // template fail, and literals may then be partly filled, so the caller must not use it after
  // false.
  for (TemplateSegment& s : segments) {
    if (!s.literal) continue;
    if (s.text.empty()) return false;
    literals.push_back(std::move(s.text));
  }
  return true;
}

}  // namespace

// Gives equal byte strings one id, so that a word used by many patterns is stored once. Key bytes
// lie end to end in key_bytes_, and key_table_ is an open-addressing index into them whose entries
// are id + 1, with 0 marking a free slot. The comparison is exact: "Cat" and "CAT" get two ids.
uint32_t CompiledMode::KeyId(std::string_view exact) {
  const size_t count = KeyCount();
  auto probe = [&](const std::vector<uint32_t>& table, std::string_view s) {
    // Masking works only while the table size is a power of two, which the start at 64 and the
    // doubling below keep true.
    const size_t mask = table.size() - 1;
    size_t i = HashOf(s) & mask;
    while (table[i] != 0 && Key(table[i] - 1) != s) i = (i + 1) & mask;
    return i;
  };
  if (!key_table_.empty()) {
    const uint32_t found = key_table_[probe(key_table_, exact)];
    if (found) return found - 1;
  }
  // Offsets into key_bytes_ are 32 bits wide. Past that range nothing is added and the 0 returned
  // is no real id, so results are meaningless once oversized_ is set.
  if (key_bytes_.size() + exact.size() >= UINT32_MAX) {
    oversized_ = true;
    return 0;
  }
  key_bytes_.append(exact);
  key_begin_.push_back(static_cast<uint32_t>(key_bytes_.size()));
  // The table stays at most half full, so a probe always reaches a free slot and ends. With 64
  // slots the 33rd key gives 66 > 64 and the table grows to 128; the first key finds it empty and
  // makes it 64. Old entries are probed afresh because the mask has changed, and the new key goes
  // in after the swap.
  if ((count + 1) * 2 > key_table_.size()) {
    std::vector<uint32_t> grown(std::max<size_t>(64, key_table_.size() * 2), 0);
    for (uint32_t v : key_table_)
      if (v != 0) grown[probe(grown, Key(v - 1))] = v;
    key_table_.swap(grown);
  }
  key_table_[probe(key_table_, exact)] = static_cast<uint32_t>(count + 1);
  return static_cast<uint32_t>(count);
}

uint32_t CompiledMode::ConditionId(FragmentTest test, const std::string& name, const std::string& value) {
  // A State-Match compares the state alone: its value field is no part of it.
  const std::string& compared = test == kFactTest ? value : std::string();
  // The zero byte keeps name and value apart: without it "ab" with "c" and "a" with "bc" would
  // share one condition.
  std::string key(1, static_cast<char>(test));
  key += name;
  key += '\0';
  key += compared;
  // The id offered is the current size of conditions_, which is the index the push_back below
  // fills when the key is new. The two must grow together.
  auto [at, added] = condition_ids_.try_emplace(std::move(key), static_cast<uint32_t>(conditions_.size()));
  if (added) conditions_.push_back({test, name, compared});
  return at->second;
}

// Takes an id as ConditionId returns it. Append stores that id plus 1 in a fragment's key, so 1
// has to come off first.
bool CompiledMode::ConditionHolds(uint32_t id, const BrainClass& brain) const {
  const Condition& c = conditions_[id];
  return c.test == kFactTest ? FactTestHolds(brain, c.name, c.value) : StateTestHolds(brain, c.name);
}

// Resets everything by assigning a fresh object, except the build counter, which has to go on
// counting across rebuilds.
void CompiledMode::Clear() {
  const uint64_t builds = builds_;
  *this = CompiledMode();
  builds_ = builds;
}

// Compiles one pattern onto the end of the flat arrays and adds its share to the mode's fuel
// totals. One dynamic or library fragment is enough to mark the whole pattern dynamic.
void CompiledMode::Append(PatternClass& pattern) {
  bool dynamic = false;
  uint64_t word_bytes = 0;
  for (const auto& fp : pattern.Fragments) {
    const WordFragmentClass& f = *fp;
    ++fuel_fragments_;
    fuel_word_bytes_ += f.WordFrag.size();
    word_bytes += f.WordFrag.size();
    const CompiledFragment c = CompileFragment(f);
    const FragmentTest type_test = FragmentTypeOf(f.Relation).Test;
    uint32_t key = 0, gram = 0;
    switch (c.Test) {
      case CompiledTest::kWord:
      case CompiledTest::kSub: {
        key = KeyId(c.Word);
        unsigned char folded[3];
        const size_t n = std::min<size_t>(c.Word.size(), 3);
        for (size_t i = 0; i < n; ++i) folded[i] = FoldByte(c.Word[i]);
        gram = GramBit(folded, n);
        break;
      }
      case CompiledTest::kDynamic:
        dynamic = true;
        if (c.Expands) {
          ++expanding_;
        } else if (type_test == kExtractTest) {
          // Expanded (to itself) at every evaluation.
          fuel_template_bytes_ += TemplateFuelBytes(f);
          ++extracts_;
          std::vector<std::string> literals;
          // A key of 0 means the template has no literal group, as when it can never hold;
          // otherwise the key is the group's index plus 1. Each group is a half-open range of
          // extract_keys_.
          if (TemplateLiterals(AsciiUpper(f.WordFrag), literals)) {
            const uint32_t begin = static_cast<uint32_t>(extract_keys_.size());
            for (const auto& l : literals) extract_keys_.push_back(KeyId(l));
            extract_groups_.push_back({begin, static_cast<uint32_t>(extract_keys_.size())});
            key = static_cast<uint32_t>(extract_groups_.size());
          }
        }
        // Shifted by 1 so that 0 can mean that no condition was recorded.
        if ((type_test == kFactTest || type_test == kStateTest) && !c.Expands)
          key = ConditionId(type_test, f.TheName, f.TheValue) + 1;
        // Each collection has two counters side by side, the plain test at the even place and the
        // sub test at the odd one: id 2 uses 4 and 5. Here the key is the id itself, not shifted.
        if (type_test == kCollectionTest || type_test == kCollectionSubTest) {
          auto [at, added] = collection_ids_.try_emplace(f.TheName, static_cast<uint32_t>(collection_names_.size()));
          if (added) collection_names_.push_back(f.TheName);
          collection_tests_.resize(collection_names_.size() * 2, 0);
          ++collection_tests_[at->second * 2 + (type_test == kCollectionSubTest ? 1 : 0)];
          key = at->second;
        }
        break;
      case CompiledTest::kLibrary:
        ++libraries_;
        dynamic = true;
        break;
      case CompiledTest::kConstant:
        break;
    }
    // One word packs the compiled test from bit 24, the type's test from bit 16, the position flag
    // in bit 15 and the gram below it.
    frags_.push_back({static_cast<uint32_t>(c.Test) << 24 | static_cast<uint32_t>(type_test) << 16 |
                          (c.MovesPosition ? 1u << 15 : 0u) | gram,
                      key, c.Scores.Holds, c.Scores.Fails});
  }
  if (frags_.size() >= UINT32_MAX) oversized_ = true;
  // A pattern whose fuel would not fit in 31 bits is scored in place.
  if (word_bytes >= kDynamicBit) dynamic = true;
  const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(word_bytes, kDynamicBit - 1));
  // Stores the end of the pattern's fragments, which is also where the next pattern's begin. The
  // top bit of the second field is the dynamic flag, the rest its word bytes.
  patterns_.push_back({static_cast<uint32_t>(frags_.size()), dynamic ? kDynamicBit | bytes : bytes,
                       pattern.OrderBonus, pattern.OrderPenalty});
  last_pattern_ = &pattern;
}

bool CompiledMode::BringUpToDate(KnowledgeClass& mode) {
  const uint64_t generation = mode.PatternGeneration;
  // The size test must come before the last one, which indexes mode.Patterns by the compiled
  // count.
  const bool stale = !built_ || generation != built_generation_ || patterns_.size() > mode.Patterns.size() ||
                     (!patterns_.empty() && mode.Patterns[patterns_.size() - 1].get() != last_pattern_);
  if (stale) {
    // A changed generation is first only noted, and the rebuild waits until a later call finds it
    // unchanged. Built at 5, a call at 6 returns false and the next at 6 rebuilds; had it moved to
    // 7, that call would return false too.
    if (built_ && generation != seen_generation_) {
      seen_generation_ = generation;
      return false;
    }
    Clear();
    built_ = true;
    built_generation_ = seen_generation_ = generation;
    ++builds_;
  }
  // When not stale, this compiles just the patterns added at the end since the last call.
  for (size_t i = patterns_.size(); i < mode.Patterns.size(); ++i) Append(*mode.Patterns[i]);
  if (stale) {
    // A whole build knows its sizes: no room kept for growth.
    patterns_.shrink_to_fit();
    frags_.shrink_to_fit();
    key_bytes_.shrink_to_fit();
    key_begin_.shrink_to_fit();
  }
  return true;
}

uint64_t CompiledMode::PassFuel(TurnContext& turn, std::vector<uint8_t>* collection_holds) const {
  FuelCounts all{fuel_fragments_, fuel_word_bytes_, fuel_template_bytes_, extracts_, {}};
  all.collection_tests.assign(collection_tests_.begin(), collection_tests_.end());
  return FuelOf(all, turn, collection_holds);
}

std::optional<uint64_t> CompiledMode::RestFuel(const KnowledgeClass& mode, size_t first, TurnContext& turn,
                                               std::vector<uint8_t>* collection_holds) const {
  // The whole mode's counts less those of its first patterns, each
  // fragment counted as Append counts it.
  FuelCounts rest{fuel_fragments_, fuel_word_bytes_, fuel_template_bytes_, extracts_, {}};
  rest.collection_tests.assign(collection_tests_.begin(), collection_tests_.end());
  first = std::min(first, patterns_.size());
  rest.fragments -= FragBegin(first);
  for (size_t p = 0; p < first; ++p) {
    const PatternClass& pattern = *mode.Patterns[p];
    // frags_ holds one entry per fragment in pattern order, so i keeps step with the loop only
    // while the patterns are as they were when compiled.
    uint32_t i = FragBegin(p);
    for (const auto& fp : pattern.Fragments) {
      const Fragment& c = frags_[i++];
      rest.word_bytes -= fp->WordFrag.size();
      if (c.Kind() != CompiledTest::kDynamic) continue;
      if (c.TypeTest() == kExtractTest) {
        rest.template_bytes -= TemplateFuelBytes(*fp);
        --rest.extracts;
      }
      if (c.TypeTest() == kCollectionTest || c.TypeTest() == kCollectionSubTest)
        --rest.collection_tests[c.key * 2 + (c.TypeTest() == kCollectionSubTest ? 1 : 0)];
    }
  }
  if (rest.extracts > 0 && MayHoldToken(turn.Prepared.Text()) && !CallExpandBudgetSpent(turn.Call))
    return std::nullopt;
  return FuelOf(rest, turn, collection_holds);
}

uint64_t CompiledMode::FuelOf(const FuelCounts& counts, TurnContext& turn,
                              std::vector<uint8_t>* collection_holds) const {
  uint64_t units = FragmentsFuel(counts.fragments, counts.word_bytes, turn.Prepared.Upper().size());
  // A template's expansion charges its length, as ExpandText does when it
  // gets that far (the fuel is known to last the pass).
  if (turn.Call.ExpandDepth < kMaxExpandNesting && !CallExpandBudgetSpent(turn.Call)) units += counts.template_bytes;
  if (collection_holds) collection_holds->assign(counts.collection_tests.size(), 0);
  for (size_t t = 0; t < counts.collection_tests.size(); ++t) {
    if (counts.collection_tests[t] == 0) continue;
    // No such collection: its tests fail, and charge nothing; nor does a
    // collection without a brain charge anything.
    const DataCollectionClass* collection = turn.Brain.FindCollection(collection_names_[t / 2]);
    if (!collection) continue;
    bool matched = false;
    // Matched once per counter and multiplied: 40 units with 3 tests add 120. It runs even for a
    // collection without an owner, since the outcome is still wanted.
    const uint64_t each = collection->MatchFuel(turn.Prepared.Text(), t % 2 == 1, &matched);
    if (collection->Owner) units += each * counts.collection_tests[t];
    if (collection_holds) (*collection_holds)[t] = matched ? 1 : 0;
  }
  return units;
}

}  // namespace velmor

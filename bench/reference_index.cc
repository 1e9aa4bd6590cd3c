// The reference inverted index of the reply benchmarks (reference_index.h).
#include "reference_index.h"

#include <algorithm>
#include <cctype>

namespace velmor::bench {

namespace {

// The text of brace field k (0-based) of a script line.
std::string_view Field(std::string_view line, int k) {
  size_t at = 0;
  // A field ends at the first '}', so nested braces are not followed. A missing field and an empty
  // {} both come back as an empty view.
  for (int i = 0;; ++i) {
    const size_t open = line.find('{', at);
    if (open == std::string_view::npos) return {};
    const size_t close = line.find('}', open);
    if (close == std::string_view::npos) return {};
    if (i == k) return line.substr(open + 1, close - open - 1);
    at = close + 1;
  }
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

ReferenceIndex::ReferenceIndex(std::string_view script) {
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.starts_with("For-Mode ")) {
      // atoi stops at the comma, so "-50,0" gives -50. It needs the copy because a string_view
      // need not end in a null.
      baseline_.push_back(std::atoi(std::string(line.substr(9)).c_str()));  // its order bonus
      reply_.emplace_back();
    } else if (line.starts_with("Fragment ") && !baseline_.empty()) {
      const bool is_and = line.starts_with("Fragment AND");
      const uint32_t pattern = static_cast<uint32_t>(baseline_.size() - 1);
      // Each AND word is charged here in advance and its hit repays 200, a net -100 when absent
      // and +100 when found. An OR word only adds 50.
      if (is_and) baseline_.back() -= 100;
      words_[Upper(Field(line, 0))].push_back({pattern, is_and ? 200 : 50});
    } else if (line.starts_with("Response ") && !reply_.empty() && reply_.back().empty()) {
      reply_.back() = std::string(Field(line, 0));
    }
  }
  by_baseline_.resize(baseline_.size());
  for (uint32_t i = 0; i < by_baseline_.size(); ++i) by_baseline_[i] = i;
  // Stability keeps equal baselines in script order, which lets Reply stop at the first untouched
  // pattern.
  std::stable_sort(by_baseline_.begin(), by_baseline_.end(),
                   [&](uint32_t a, uint32_t b) { return baseline_[a] > baseline_[b]; });
  stamp_.assign(baseline_.size(), 0);
  score_.assign(baseline_.size(), 0);
}

std::string ReferenceIndex::Reply(std::string_view input) {
  // A new pass number outdates every stamp at once, so old scores need no clearing. Stamps start
  // at 0 and the first pass is 1.
  ++pass_;
  touched_.clear();
  size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && !std::isalnum(static_cast<unsigned char>(input[i]))) ++i;
    word_.clear();
    while (i < input.size() && std::isalnum(static_cast<unsigned char>(input[i])))
      word_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(input[i++]))));
    if (word_.empty()) continue;
    const auto found = words_.find(word_);
    if (found == words_.end()) continue;
    for (const Hit& h : found->second) {
      if (stamp_[h.pattern] != pass_) {
        stamp_[h.pattern] = pass_;
        score_[h.pattern] = baseline_[h.pattern];
        touched_.push_back(h.pattern);
      }
      score_[h.pattern] += h.gain;
    }
  }
  int32_t best_score = -30000;
  uint32_t best = UINT32_MAX;
  // touched_ is in order of first hit, not script order, so ties must be settled by comparing
  // pattern numbers.
  for (uint32_t p : touched_)
    if (score_[p] > best_score || (score_[p] == best_score && p < best)) {
      best_score = score_[p];
      best = p;
    }
  // The best of the patterns none of whose words occurs: the first one in
  // baseline order that was not touched.
  for (uint32_t p : by_baseline_) {
    // With a keyword hit at 100 the fallback's -50 ends the search at once; with no hit best_score
    // is still -30000 and the fallback is taken. The first untouched pattern settles it, because
    // later ones have a lower baseline or an equal one and a higher number.
    if (baseline_[p] < best_score) break;
    if (stamp_[p] == pass_) continue;
    if (baseline_[p] > best_score || p < best) {
      best_score = baseline_[p];
      best = p;
    }
    break;
  }
  // A script without patterns leaves best unset and gives an empty reply.
  return best == UINT32_MAX ? std::string() : reply_[best];
}

}  // namespace velmor::bench

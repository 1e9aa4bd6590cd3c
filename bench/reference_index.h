// The floor of the reply benchmarks: a plain inverted index that answers the
// keyword and three-word bots (patterns of AND and OR words, an order bonus
// and nothing else) with what a reply cannot do without: the input cut into
// words and upper-cased, each word looked up in a hash table, the patterns
// it names scored, the best chosen (ties to the earlier) and its reply
// copied out. It is no part of the engine and knows nothing of its rules
// beyond these bots; the tables set the engine beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor::bench {

class ReferenceIndex {
 public:
  // From a bot's script (bots.h): its For-Mode, Fragment AND/OR and
  // Response lines.
  explicit ReferenceIndex(std::string_view script);
  // The reply to input.
  std::string Reply(std::string_view input);
  size_t PatternCount() const { return baseline_.size(); }

 private:
  struct Hit {
    uint32_t pattern;
    int32_t gain;  // what the word adds to the pattern's baseline
  };
  std::unordered_map<std::string, std::vector<Hit>> words_;
  std::vector<int32_t> baseline_;     // each pattern's score when none of its words occurs
  std::vector<uint32_t> by_baseline_;  // the patterns, highest baseline first, then in order
  std::vector<std::string> reply_;
  // Per reply: the score of each pattern touched, stamped.
  std::vector<uint32_t> stamp_;
  std::vector<int32_t> score_;
  std::vector<uint32_t> touched_;
  uint32_t pass_ = 0;
  std::string word_;
};

}  // namespace velmor::bench

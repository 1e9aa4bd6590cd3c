// What `velmor test --coverage` reports: the patterns, step patterns,
// responses, steps and thresholds of a brain's scripts that never fired in
// any transcript, as FILE:LINE lines, and the share that did. Objects are
// known by where they were written, so the fresh brain of each transcript
// counts towards the same list; objects made at run time do not count.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coverage_file.h"
#include "model_index.h"
#include "trace.h"

namespace velmor::cli {

class Coverage {
 public:
  // Adds the brain's objects to what should fire (once per place).
  void Expect(const ModelIndex& index);
  // Marks what the events of a brain show to have fired; index is that
  // brain's model (to tell what owns a response).
  void Saw(const std::vector<TraceEvent>& events, const ModelIndex& index);
  // The report: a summary line, then one line per object that never fired;
  // the responses and thresholds of a pattern that never fired are named on
  // the pattern's line.
  std::vector<std::string> Report() const;
  // Writes how often each pattern and step pattern fired into file (its
  // script file made absolute, a tab, the line, a tab, the count, a line
  // each, after the line kCoverageHeader), for the language server's hover.
  bool WriteHits(const std::string& file) const;

 private:
  using Place = std::pair<std::string, int>;
  struct Item {
    std::string Kind;  // "pattern", "step pattern", "response", "step", "threshold"
    Place Where;
    std::string Description;
    Place Pattern;  // the pattern or step pattern it belongs to, ("", 0) for none
  };
  std::vector<Item> items_;
  std::set<std::pair<std::string, Place>> known_, fired_;
  std::map<Place, int> hits_;  // patterns and step patterns: how often they fired
};

}  // namespace velmor::cli

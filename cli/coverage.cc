// Counting what fired over all the transcripts of a test run.
#include "coverage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace velmor::cli {
namespace {

// The names double as keys: Expect and Saw store them, and Report and WriteHits compare against
// the same literals, so a changed spelling must change in all four. Null marks a kind that is not
// counted.
const char* KindName(velmor_object_kind kind) {
  switch (kind) {
    case VELMOR_OBJECT_PATTERN: return "pattern";
    case VELMOR_OBJECT_STEP_PATTERN: return "step pattern";
    case VELMOR_OBJECT_RESPONSE: return "response";
    case VELMOR_OBJECT_STEP: return "step";
    case VELMOR_OBJECT_THRESHOLD: return "threshold";
    default: return nullptr;
  }
}

}  // namespace

// Called again for another brain, this adds just the places not yet in known_, so items_ and its
// descriptions stay as first recorded.
void Coverage::Expect(const ModelIndex& index) {
  for (const ObjectInfo& o : index.All()) {
    const char* kind = KindName(o.Kind);
    if (!kind || o.File.empty()) continue;
    const Place place{o.File, o.Line};
    // The kind is part of the key, so a pattern and a response written on one line stay two items.
    if (!known_.insert({kind, place}).second) continue;
    std::string description;
    switch (o.Kind) {
      case VELMOR_OBJECT_PATTERN:
      case VELMOR_OBJECT_STEP_PATTERN: description = o.Name; break;
      case VELMOR_OBJECT_RESPONSE: description = o.Type + (o.Text.empty() ? "" : " \"" + o.Text + "\""); break;
      case VELMOR_OBJECT_STEP: description = o.Name; break;
      case VELMOR_OBJECT_THRESHOLD: description = std::to_string(o.Bonus) + "," + std::to_string(o.Penalty); break;
      default: break;
    }
    // Responses and thresholds belong to a pattern, maybe through a
    // threshold or a state response.
    Place pattern{"", 0};
    // Climbs owner by owner until a pattern or step pattern turns up: a response owned by a
    // threshold owned by a pattern gets that pattern's place. If the chain ends first, the place
    // stays ("", 0).
    for (const ObjectInfo* owner = index.Find(o.Owner); owner; owner = index.Find(owner->Owner))
      if (owner->Kind == VELMOR_OBJECT_PATTERN || owner->Kind == VELMOR_OBJECT_STEP_PATTERN) {
        pattern = Place{owner->File, owner->Line};
        break;
      }
    if (o.Kind != VELMOR_OBJECT_RESPONSE && o.Kind != VELMOR_OBJECT_THRESHOLD) pattern = Place{"", 0};
    items_.push_back(Item{kind, place, description, pattern});
  }
}

// Marks are made without asking whether Expect knows the place. Report starts from items_, so a
// mark for an unlisted place changes nothing there.
void Coverage::Saw(const std::vector<TraceEvent>& events, const ModelIndex& index) {
  for (const TraceEvent& e : events) {
    if (e.File.empty()) continue;
    const Place place{e.File, e.Line};
    switch (e.Kind) {
      case VELMOR_TRACE_FIRED: {
        // A pattern and a step pattern: the owner tells them apart.
        const ObjectInfo* o = index.Find(e.Object);
        // When the object is not in the index its kind is unknown, so the place is marked under
        // both kinds rather than risk reporting a fired pattern as missed. The hit count still
        // rises by one.
        const bool step = o ? o->Kind == VELMOR_OBJECT_STEP_PATTERN : false;
        fired_.insert({step ? "step pattern" : "pattern", place});
        ++hits_[place];
        if (!o) fired_.insert({"step pattern", place});
        break;
      }
      case VELMOR_TRACE_RESPONSE:
        fired_.insert({"response", place});
        // A threshold is marked through its response: the response event's owner is looked up, and
        // if it is a threshold, that place has fired too.
        if (const ObjectInfo* owner = index.Find(e.Owner))
          if (owner->Kind == VELMOR_OBJECT_THRESHOLD && !owner->File.empty())
            fired_.insert({"threshold", Place{owner->File, owner->Line}});
        break;
      case VELMOR_TRACE_STEP_PASS:
      case VELMOR_TRACE_PROMPT:
        fired_.insert({"step", place});
        break;
      default:
        break;
    }
  }
}

std::vector<std::string> Coverage::Report() const {
  std::map<std::string, std::pair<int, int>> counts;  // kind -> fired, all
  std::vector<const Item*> missed;
  int fired_total = 0;
  for (const Item& item : items_) {
    auto& c = counts[item.Kind];
    ++c.second;
    if (fired_.count({item.Kind, item.Where})) {
      ++c.first;
      ++fired_total;
    } else {
      missed.push_back(&item);
    }
  }
  // Orders by file, then line. Being stable, the sort keeps items of the same place in the order
  // Expect added them.
  std::stable_sort(missed.begin(), missed.end(), [](const Item* a, const Item* b) { return a->Where < b->Where; });
  std::string summary = "coverage:";
  bool first = true;
  // Fixes the order of the summary and leaves out kinds with no items. With 3 of 4 patterns and 1
  // of 2 responses fired it reads "coverage: 3 of 4 patterns, 1 of 2 responses fired (67%)".
  for (const char* kind : {"pattern", "step pattern", "response", "step", "threshold"}) {
    const auto it = counts.find(kind);
    if (it == counts.end()) continue;
    summary += std::string(first ? " " : ", ") + std::to_string(it->second.first) + " of " +
               std::to_string(it->second.second) + " " + kind + "s";
    first = false;
  }
  const int all = static_cast<int>(items_.size());
  char share[32];
  // An empty list counts as 100%, which also avoids dividing by zero.
  std::snprintf(share, sizeof share, "%.0f%%", all == 0 ? 100.0 : 100.0 * fired_total / all);
  summary += (first ? " nothing to fire" : " fired") + std::string(" (") + share + ")";
  std::vector<std::string> lines{summary};
  if (!missed.empty()) lines.push_back("never fired:");
  // What a pattern that never fired holds never fired either: said on its line.
  std::map<Place, std::vector<const Item*>> held;
  std::set<Place> missed_patterns;
  for (const Item* item : missed)
    if (item->Kind == "pattern" || item->Kind == "step pattern") missed_patterns.insert(item->Where);
  // Items without a pattern carry ("", 0), which is never in missed_patterns because Expect skips
  // objects without a file. They therefore keep a line of their own.
  for (const Item* item : missed)
    if (missed_patterns.count(item->Pattern)) held[item->Pattern].push_back(item);
  for (const Item* item : missed) {
    if (missed_patterns.count(item->Pattern)) continue;
    std::string line = "  " + item->Where.first + ":" + std::to_string(item->Where.second) + ": " + item->Kind +
                       (item->Description.empty() ? "" : " " + item->Description);
    if (const auto it = held.find(item->Where); it != held.end() && missed_patterns.count(item->Where)) {
      int responses = 0, thresholds = 0;
      std::string at;
      // Whatever is not a response is counted as a threshold. That holds because Expect gives a
      // pattern place to these two kinds alone.
      for (const Item* child : it->second) {
        (child->Kind == "response" ? responses : thresholds)++;
        at += (at.empty() ? "" : ", ") + std::to_string(child->Where.second);
      }
      auto count = [](int n, const char* what) {
        return n == 1 ? std::string(what) : std::to_string(n) + " " + what + "s";
      };
      std::string parts = responses ? count(responses, "response") : "";
      if (thresholds) parts += (parts.empty() ? "" : " and ") + count(thresholds, "threshold");
      line += ", and its " + parts + " (line" + (it->second.size() == 1 ? " " : "s ") + at + ")";
    }
    lines.push_back(line);
  }
  return lines;
}

bool Coverage::WriteHits(const std::string& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << kCoverageHeader << "\n";
  for (const Item& item : items_) {
    if (item.Kind != "pattern" && item.Kind != "step pattern") continue;
    std::error_code ec;
    // Absolute in lsp/lsp_server.cc builds its lookup key with the same two calls. If they differ,
    // the language server finds no counts for the file.
    const std::string path = std::filesystem::weakly_canonical(std::filesystem::absolute(item.Where.first), ec).string();
    const auto hits = hits_.find(item.Where);
    // A pattern without hits is written with 0, so the reader can tell "never fired" from a
    // pattern the run did not know.
    out << (ec ? item.Where.first : path) << "\t" << item.Where.second << "\t" << (hits == hits_.end() ? 0 : hits->second)
        << "\n";
  }
  // Flushing first brings out errors of buffered writes, so the result covers them as well as a
  // failed open.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace velmor::cli

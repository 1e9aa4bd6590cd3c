// Scoring allocates nothing per pattern or fragment: a reply of a mode ten
// times the size, through each road (the index, the full scan's compiled
// layout, the plain full scan), makes exactly as many allocations as the
// small one. Its own program, because it replaces the global operator new
// to count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "script/script_reader.h"

namespace {
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velmor {
namespace {

enum class Road { Index, CompiledScan, PlainScan };

// n patterns of every static word test; the words "cat" and "dog" stand in
// many of them, the rest are words no input holds. The winner is one of the
// first patterns at every size, so the replies of both sizes are alike.
std::vector<std::string> Script(int n) {
  std::vector<std::string> s = {"Velmor 9.0 Velmor-Language File", "For-Mode -50,0",
                                "  Response {no idea},Just Text,{},{}"};
  const char* const kinds[] = {"AND", "OR", "NOT", "CUSTOM", "CUSTOM-Sub"};
  for (int i = 0; i < n; ++i) {
    const std::string kind = kinds[i % 5];
    const std::string word = i % 7 == 0 ? "cat" : i % 11 == 0 ? "big dog" : "zq" + std::to_string(i) + "x";
    s.push_back("For-Mode 0," + std::to_string(i % 3));
    s.push_back("  Fragment " + kind + ",10,5, {" + word + "}, {}, {}");
    s.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    s.push_back("  Response {answer " + std::to_string(i % 2) + "},Just Text,{},{}");
  }
  return s;
}

// The allocations of answering each input after a first round that lets
// every scratch and cache grow.
std::vector<long> Counts(int n, Road road, const std::vector<std::string>& inputs) {
  auto brain = std::make_unique<BrainClass>();
  brain->Engine->ShowMessage = [](const std::string&) {};
  brain->VolitionTimer.Manual = true;
  brain->Engine->FullScan = road != Road::Index;
  brain->Engine->PlainFullScan = road == Road::PlainScan;
  ReadScriptLines(*brain, Script(n));
  for (int round = 0; round < 2; ++round)
    for (const std::string& input : inputs) brain->GetResponseFor(input);
  std::vector<long> counts;
  for (const std::string& input : inputs) {
    const long before = allocations;
    brain->GetResponseFor(input);
    counts.push_back(allocations - before);
  }
  return counts;
}

TEST(ScoringAllocations, NoneGrowsWithTheNumberOfPatterns) {
  // Rejected occurrences ('cacatt', 'Cats'), a phrase, punctuation, none.
  const std::vector<std::string> inputs = {"Cats and a cat", "cacatt is not a cat", "a big dog, barking!",
                                           "nothing here at all", "CAT"};
  for (Road road : {Road::Index, Road::CompiledScan, Road::PlainScan}) {
    SCOPED_TRACE(static_cast<int>(road));
    EXPECT_EQ(Counts(100, road, inputs), Counts(1000, road, inputs));
  }
}

}  // namespace
}  // namespace velmor

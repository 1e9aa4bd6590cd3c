// Generated object names, drawn with the brain's random generator.
#include "brain/auto_name.h"

#include "model/brain.h"

namespace velmor {
namespace {

// "Auto-" and this many letters. With 25 letters there are 25^10 names,
// so the redraw loop of AutoName ends after a draw or two in any brain.
constexpr int kAutoNameLetters = 10;
constexpr int kAutoLetterCount = 25;  // A to Y; Z never occurs

}  // namespace

char RandomLetter(BrainClass& brain) { return static_cast<char>('A' + brain.Random.Below(kAutoLetterCount)); }

std::string AutoName(BrainClass& brain) {
  while (true) {
    std::string name = "Auto-";
    for (int i = 0; i < kAutoNameLetters; ++i) name += RandomLetter(brain);
    if (!brain.NameRegistry.Contains(name)) return name;
  }
}

}  // namespace velmor

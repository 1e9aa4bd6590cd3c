// Generated bots for the reply benchmarks.
#include "bots.h"

#include <random>

namespace velmor::bench {

const char* BotName(Bot bot) {
  switch (bot) {
    case Bot::Keyword: return "keyword";
    case Bot::ThreeWord: return "three_word";
    case Bot::Mixed: return "mixed";
  }
  return "?";
}

// Distinct for distinct i below 26^8: the digits of a scrambled number in
// base 26.
std::string SyntheticWord(unsigned i) {
  // The multiplier is odd and no multiple of 13, so it shares no factor with 26^8 and distinct i
  // give distinct x. The product with a 32-bit i still fits in 64 bits.
  unsigned long long x = (static_cast<unsigned long long>(i) * 2654435761ull + 12345) % 208827064576ull;
  std::string w(8, 'a');
  for (int k = 0; k < 8; ++k) {
    // Lowest digit first: i = 0 gives x = 12345, whose digits 21, 6, 18 and then zeros spell
    // "vgsaaaaa".
    w[static_cast<size_t>(k)] = static_cast<char>('a' + x % 26);
    x /= 26;
  }
  return w;
}

namespace {

// Words of the inputs that no pattern uses.
std::string FillerWord(std::mt19937& r) { return SyntheticWord(50000000u + r() % 1000000u); }

const char* const kCommon[] = {"the", "you", "what", "is", "are", "how"};

void Line(std::string& s, const std::string& line) {
  s += line;
  s += "\r\n";
}

}  // namespace

std::string BotScript(Bot bot, int n) {
  std::string s;
  // n must not be negative, since the conversion to size_t would ask for a huge buffer. With n = 0
  // the script holds the fallback pattern alone.
  s.reserve(static_cast<size_t>(n) * 110 + 1024);
  Line(s, "Velmor 9.0 Velmor-Language File");
  if (bot == Bot::Keyword) {
    // In ReferenceIndex's scoring a keyword pattern stands at -100 when its word is absent and at
    // 100 when it occurs once, so a fallback at -50 wins exactly when no keyword occurs.
    Line(s, "For-Mode -50,0");
    Line(s, "  Response {no idea},Just Text,{},{}");
    for (int i = 0; i < n; ++i) {
      Line(s, "For-Mode 0,0");
      Line(s, "  Fragment AND,0,0, {" + SyntheticWord(static_cast<unsigned>(i)) + "}, {}, {}");
      Line(s, "  Response {keyword " + std::to_string(i) + "},Just Text,{},{}");
    }
    return s;
  }
  if (bot == Bot::ThreeWord) {
    // In the same scoring this fallback sits at 100, between a pattern with one AND word found (0,
    // or 50 with its OR word) and one with both (200), so a single matching word is not enough.
    Line(s, "For-Mode 100,0");
    Line(s, "  Response {no idea},Just Text,{},{}");
    for (int i = 0; i < n; ++i) {
      // Each pattern owns three consecutive word numbers, so no two share a word. BotInputs
      // multiplies by the same 3 to find them again.
      const unsigned w = static_cast<unsigned>(i) * 3;
      Line(s, "For-Mode 0,0");
      Line(s, "  Fragment AND,0,0, {" + SyntheticWord(w) + "}, {}, {}");
      Line(s, "  Fragment AND,0,0, {" + SyntheticWord(w + 1) + "}, {}, {}");
      Line(s, "  Fragment OR,0,0, {" + SyntheticWord(w + 2) + "}, {}, {}");
      Line(s, "  Response {three " + std::to_string(i) + "},Just Text,{},{}");
    }
    return s;
  }
  // The mixed bot: every static fragment type, phrases, punctuation, common
  // words shared by many patterns, 4% dynamic patterns of every dynamic
  // type (most with a word or two of their own, one in ten with none),
  // thresholds, state responses and fact tokens in responses.
  std::mt19937 r(7);
  Line(s, "Fact {NAME} = {friend}");
  Line(s, "State {Happy}");
  Line(s, "State {Tired}");
  Line(s, "Start-Collection {colors}");
  Line(s, "red");
  Line(s, "dark blue");
  Line(s, "End-Collection");
  Line(s, "For-Mode -50,0");
  Line(s, "  Response {no idea, ^Fact{NAME}},Just Text,{},{}");
  for (int i = 0; i < n; ++i) {
    const unsigned w = static_cast<unsigned>(i) * 3;
    Line(s, "For-Mode " + std::to_string(static_cast<int>(r() % 3) * 5) + "," + std::to_string(static_cast<int>(r() % 3) * 5));
    const unsigned shape = r() % 100;
    if (shape < 4) {
      // Dynamic: a fact, the state, a collection, the last output, a template.
      static const char* const kDynamic[] = {
          "  Fragment Data-Match,20,5, {}, {NAME}, {friend}", "  Fragment Data-Match,20,5, {}, {TOPIC}, {#}",
          "  Fragment State-Match,20,5, {}, {Happy}, {}",     "  Fragment State-Match,20,5, {}, {Tired}, {}",
          "  Fragment In Collection,20,5, {}, {colors}, {}",  "  Fragment In Collection-Sub,20,5, {}, {colors}, {}",
          "  Fragment Out-Match,20,5, {keyword}, {}, {}",     "  Fragment EXTRACT,300,0, {my name is ^Extr{NAME}}, {}, {}"};
      const unsigned words = r() % 10 == 0 ? 0 : 1 + r() % 2;
      for (unsigned k = 0; k < words; ++k) Line(s, "  Fragment AND,0,0, {" + SyntheticWord(w + k) + "}, {}, {}");
      // A pattern without words of its own draws from the first four rows, facts and states. The
      // collection, last output and template rows come with at least one word.
      Line(s, kDynamic[words == 0 ? r() % 4 : r() % 8]);
    } else {
      const int fragments = 1 + static_cast<int>(r() % 3);
      for (int f = 0; f < fragments; ++f) {
        std::string word = SyntheticWord(w + static_cast<unsigned>(f));
        const unsigned kind = r() % 20;
        // Number w + 7 lies in another pattern's block: for i = 5 it is 22, the second word of
        // pattern 7.
        if (kind == 0) word += " " + SyntheticWord(w + 7);          // a phrase of two words
        else if (kind == 1) word += "!";                            // punctuation
        else if (kind == 2) word = kCommon[r() % 6];                // shared by many patterns
        static const char* const kTypes[] = {"AND", "AND", "AND", "OR", "NOT", "CUSTOM", "CUSTOM-Sub"};
        const char* type = kTypes[r() % 7];
        Line(s, std::string("  Fragment ") + type + ",30,10, {" + word + "}, {}, {}");
      }
    }
    Line(s, "  Response {mixed " + std::to_string(i) + ", ^Fact{NAME}},Just Text,{},{}");
    if (r() % 20 == 0) {
      Line(s, "  Threshold 3,5");
      Line(s, "    Response {again " + std::to_string(i) + "},Just Text,{},{}");
    }
    if (r() % 50 == 0) {
      Line(s, "  For-State {Tired}");
      Line(s, "    Response {tired " + std::to_string(i) + "},Just Text,{},{}");
    }
  }
  return s;
}

std::vector<std::string> BotInputs(Bot bot, int n, int count) {
  std::mt19937 r(11);
  std::vector<std::string> inputs;
  for (int k = 0; k < count; ++k) {
    std::vector<std::string> words;
    // Fillers use word numbers 50,000,000 to 50,999,999. The scripts go no higher than 3n + 4, so
    // the two stay apart as long as that is below 50,000,000.
    for (int i = 0; i < 8; ++i) words.push_back(FillerWord(r));
    if (r() % 10 == 0 && n > 0) {
      const unsigned p = static_cast<unsigned>(r() % static_cast<unsigned>(n));
      if (bot == Bot::Keyword) {
        words[r() % 8] = SyntheticWord(p);
      } else {
        // In the three-word bot these are both AND words of pattern p, without its OR word: -200 +
        // 200 + 200 = 200 beats the fallback's 100. A mixed pattern may test other words.
        words[2] = SyntheticWord(p * 3);
        words[5] = SyntheticWord(p * 3 + 1);
      }
    }
    if (bot == Bot::Mixed) {
      words[r() % 8] = kCommon[r() % 6];
      // This has to precede the "^Fact{NAME}" replacement: subtracting 32 capitalizes a lowercase
      // letter, which every word still starts with here, but would turn '^' into '>'.
      for (auto& w : words)
        if (r() % 4 == 0) w[0] = static_cast<char>(w[0] - 32);
      words[7] += "?";
      words[3] += ",";
      if (r() % 100 == 0) words[1] = "^Fact{NAME}";
      if (r() % 50 == 0) {  // a template's words
        // Slots 4 to 6 lead up to slot 7, which becomes the name to extract. A pattern word
        // planted in slot 5 is overwritten.
        words[4] = "my";
        words[5] = "name";
        words[6] = "is";
      }
    }
    std::string in;
    for (const auto& w : words) in += (in.empty() ? "" : " ") + w;
    inputs.push_back(in);
  }
  return inputs;
}

}  // namespace velmor::bench

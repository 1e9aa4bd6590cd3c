// The shapes of work that once grew without bound inside one engine call,
// as scripts and inputs: the fault tests hold the engine to their bounds and
// the fuel benchmark times them. Each shape answers its input ("go" unless
// said otherwise) with the runaway.
#pragma once

#include <string>
#include <vector>

namespace velmor::shapes {

using Lines = std::vector<std::string>;

struct Shape {
  const char* name;
  Lines script;
  std::string input = "go";
};

// A task loop of many steps, each adding a new member to a sorted collection.
inline Shape SortedInsertLoop(long steps = 1000000) {
  return {"SortedInsertLoop",
          {
              "For-Mode 0,0",
              "  Fragment AND,0,0, {go}, {}, {}",
              "  Response {done},Task List,{},{}",
              "    Task {},Assignment,{N},{0}",
              "    Task {},Set Label,{top},{}",
              "    Task {},Add To Collection,{c},{m^Fact{N}}",
              "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
              "    Task {},BranchIf,{top},{^Fact{N}<" + std::to_string(steps) + "}",
          }};
}

// A source collection of members lines, then a loop that merges it into a
// target (or saves it to file) at every step.
inline Lines BigCollection(int members) {
  Lines lines = {"Start-Collection {src}, {UNSORTED}"};
  for (int i = 0; i < members; ++i) lines.push_back("member number " + std::to_string(i));
  lines.push_back("End-Collection");
  return lines;
}

inline Shape CollectionLoop(const std::string& task, int members = 100000) {
  Lines script = BigCollection(members);
  for (const std::string& l : Lines{
           "For-Mode 0,0",
           "  Fragment AND,0,0, {go}, {}, {}",
           "  Response {done},Task List,{},{}",
           "    Task {},Assignment,{N},{0}",
           "    Task {},Set Label,{top},{}",
           "    " + task,
           "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
           "    Task {},BranchIf,{top},{^Fact{N}<1000000}",
       })
    script.push_back(l);
  return {"CollectionLoop", script};
}

inline Shape MergeLoop(int members = 100000) {
  Shape s = CollectionLoop("Task {},Merge Collection,{src},{dst}", members);
  s.name = "MergeLoop";
  return s;
}

// file: where the members go (a scratch file of the caller's).
inline Shape SaveLoop(const std::string& file, int members = 100000) {
  Shape s = CollectionLoop("Task {},Save Collection,{src},{" + file + "}", members);
  s.name = "SaveLoop";
  return s;
}

// Removing a member and adding it again, at every step, in a large
// unsorted collection: each removal moves the members after it and drops
// the look-up index that the next addition rebuilds.
inline Shape RemoveAddLoop(int members = 100000) {
  Shape s = CollectionLoop("Task {},Remove From Collection,{src},{member number 5}", members);
  s.script.insert(s.script.end() - 2, "    Task {},Add To Collection,{src},{member number 5}");
  s.name = "RemoveAddLoop";
  return s;
}

// One AND fragment against an input of repeated near-miss words: every
// occurrence of "how" is rejected ("howx").
inline Shape NearMissWords(size_t bytes = size_t{1} << 20) {
  std::string input;
  while (input.size() < bytes) input += "howx ";
  return {"NearMissWords",
          {
              "For-Mode 0,0",
              "  Response {nothing},Just Text,{},{}",
              "For-Mode 0,0",
              "  Fragment AND,0,0, {how}, {}, {}",
              "  Response {how indeed},Just Text,{},{}",
          },
          input};
}

// A pattern of words CUSTOM fragments, as a chat user teaches one ("when I
// say w0 ... w9999, you say pong" makes one fragment W per word), then a
// long input of such words, in which every W is followed by a digit.
inline Shape TaughtPattern(int words = 10000, size_t input_bytes = 29 * 1024) {
  Lines script = {"For-Mode 0,0", "  Response {nothing},Just Text,{},{}", "For-Mode 0,0"};
  for (int i = 0; i < words; ++i) script.push_back("  Fragment CUSTOM,10,0, {W}, {}, {}");
  script.push_back("  Response {pong},Just Text,{},{}");
  std::string input;
  for (int i = 0; input.size() < input_bytes; ++i) input += "w" + std::to_string(i) + " ";
  return {"TaughtPattern", script, input};
}

// A self-teaching loop: every step creates a pattern, without end (its
// words hold a counter, so the steps stay alike).
inline Shape SelfTeachingLoop() {
  return {"SelfTeachingLoop",
          {
              "For-Mode 0,0",
              "  Fragment AND,0,0, {go}, {}, {}",
              "  Response {taught},Task List,{},{}",
              "    Task {},Assignment,{N},{0}",
              "    Task {},Set Label,{top},{}",
              "    Task {teach me ^Fact{N}},Create AutoPattern,{10},{learnt}",
              "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
              "    Task {},Goto,{top},{}",
          }};
}

// The files of an include tree: level i includes level i + 1 twice, so a
// read of level 0 opens 2^(levels + 1) - 1 files. Returns (name, bytes).
inline std::vector<std::pair<std::string, std::string>> DoublingIncludes(const std::string& folder, int levels = 22) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i <= levels; ++i) {
    std::string text = "Velmor 9.0 Velmor-Language File\r\nFact {level" + std::to_string(i) + "} = {read}\r\n";
    if (i < levels) {
      const std::string next = folder + "/level" + std::to_string(i + 1) + ".vlf";
      text += "Include {" + next + "}\r\nInclude {" + next + "}\r\n";
    }
    files.emplace_back(folder + "/level" + std::to_string(i) + ".vlf", text);
  }
  return files;
}

}  // namespace velmor::shapes

// `velmor lorewell build` and `velmor lorewell ask`, and the database
// writer behind the first.
#include "lorewell_build.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "cli_common.h"
#include "commands.h"

#include "lookup/lorewell.h"
#include "platform/files.h"

namespace velmor::cli {

const char* const kLorewellHelp =
    "usage: velmor lorewell build [--strict] [--stop-words FILE] STATEMENTS.txt DIR\n"
    "       velmor lorewell ask [--seed N] DIR QUESTION...\n"
    "\n"
    "build: writes the common-sense database Words.str, LWData.str and\n"
    "  WordIndex.idx into DIR (made when missing) from a text file of one\n"
    "  statement per line (empty lines and lines starting with \"#\" are\n"
    "  skipped). Words are cleaned as the lookup cleans them: upper case,\n"
    "  letters A to Z only. A statement over 255 bytes or without a word, a\n"
    "  word over 30 letters, and a word's 1001st statement do not fit the\n"
    "  files: each is reported with its line and left out. --strict makes\n"
    "  such a report fail the build (exit 1). --stop-words names a file of\n"
    "  words (one a line) to leave out of the index, such as \"the\" or \"is\":\n"
    "  a question then finds statements by the words that matter.\n"
    "ask: answers QUESTION from the database in DIR, as the Ask Lorewell\n"
    "  task does; prints an empty line when no statement answers.\n";

namespace {

// A record is one length byte and the text, so 31 holds 30 letters and 256 holds 255 bytes, the
// most that one length byte can state.
constexpr size_t kWordRecord = 31, kWordMax = 30;
constexpr size_t kStatementRecord = 256, kStatementMax = 255;
// Every word gets this many slots in the index, used or not. With the count in front that makes
// 4004 bytes a word, so the entry of word n starts at n * 4004.
constexpr size_t kSlots = 1000;

// Writes the low byte first whatever the machine's own order: 258 becomes 02 01 00 00.
void PutInt32(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The text must be shorter than size, or the copy would run past the record; BuildLorewell refuses
// longer ones beforehand. "CAT" in 31 bytes is a 3, the three letters and 27 zero bytes.
std::string Record(const std::string& text, size_t size) {
  std::string r(size, '\0');
  r[0] = static_cast<char>(text.size());
  text.copy(&r[1], text.size());
  return r;
}

}  // namespace

// Builds the contents of the three files in memory and writes nothing to disk. Statements and
// words are numbered from 0 in the order they are first kept, and a number is also the position of
// the record in its file. The index relies on that, so nothing may be added to one file without
// its counterpart.
LorewellBuildResult BuildLorewell(const std::string& statements_file, const std::string& text,
                                  const std::vector<std::string>& stop_words) {
  LorewellBuildResult result;
  std::unordered_set<std::string> stop;
  // Stop words get the same cleaning as statements, since the two are compared as exact text. An
  // entry that still has a space inside after cleaning matches nothing, because statements are
  // split at spaces.
  for (const std::string& w : stop_words) stop.insert(Trim(LorewellClass::CleanText(w)));
  std::vector<std::string> words;                   // word number -> word
  std::unordered_map<std::string, size_t> word_ids;  // word -> number
  std::vector<std::vector<int32_t>> index;           // word number -> statements
  auto report = [&](int line, const std::string& what) {
    result.Reports.push_back(statements_file + ":" + std::to_string(line) + ": " + what);
  };
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Moved on before any of the continues below, which would otherwise read the same line for
    // ever.
    start = end + 1;
    // Skipped lines count too, so a report gives the line number in the source file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string statement = Trim(line);
    if (statement.empty() || statement[0] == '#') continue;
    // Measured in bytes after trimming, as that is the text that gets stored.
    if (statement.size() > kStatementMax) {
      report(number, "statement of " + std::to_string(statement.size()) + " bytes left out (at most " +
                         std::to_string(kStatementMax) + " fit)");
      continue;
    }
    // Each word once per statement, in order.
    std::vector<std::string> statement_words;
    std::unordered_set<std::string> seen;
    const std::string cleaned = LorewellClass::CleanText(statement);
    size_t p = 0;
    while (p < cleaned.size()) {
      size_t q = cleaned.find(' ', p);
      if (q == std::string::npos) q = cleaned.size();
      std::string w = cleaned.substr(p, q - p);
      p = q + 1;
      // Two spaces in a row give an empty word, which is dropped. A word repeated within a
      // statement is kept once, so that it does not use up two of its slots with the same number.
      if (!w.empty() && !stop.count(w) && seen.insert(w).second) statement_words.push_back(std::move(w));
    }
    // A statement made up only of stop words ends here too.
    if (statement_words.empty()) {
      report(number, "statement left out: it has no word (letters A to Z) to be found by");
      continue;
    }
    // The number is taken only after the checks that drop a whole statement, so numbers have no
    // gaps and statement n starts at byte n * 256 of DataFile.
    const int32_t id = result.Statements++;
    result.DataFile += Record(statement, kStatementRecord);
    for (const std::string& w : statement_words) {
      // The statement is already stored by now; it only cannot be found by this word and stays
      // indexed under its others.
      if (w.size() > kWordMax) {
        report(number, "word " + w + " (" + std::to_string(w.size()) + " letters) left out of the index (at most " +
                           std::to_string(kWordMax) + " fit)");
        continue;
      }
      auto found = word_ids.find(w);
      size_t wid;
      if (found == word_ids.end()) {
        wid = words.size();
        word_ids.emplace(w, wid);
        // words and index grow together, so one word number serves for both.
        words.push_back(w);
        index.emplace_back();
      } else {
        wid = found->second;
      }
      // The 1000th statement of a word still fits and the 1001st is reported. It remains in
      // DataFile and under its other words.
      if (index[wid].size() >= kSlots) {
        report(number, "statement left out of the index under " + w + ", which already has " +
                           std::to_string(kSlots) + " statements");
        continue;
      }
      index[wid].push_back(id);
    }
  }
  result.Words = static_cast<int>(words.size());
  // Words and index entries are written in the same order, which is what ties them together. Free
  // slots are filled with 0, which is also the number of the first statement, so only the count in
  // front tells them apart: a word in statements 0 and 4 is written as 2, 0, 4 and 998 zeros.
  for (size_t i = 0; i < words.size(); ++i) {
    result.WordsFile += Record(words[i], kWordRecord);
    PutInt32(result.IndexFile, static_cast<int32_t>(index[i].size()));
    for (size_t s = 0; s < kSlots; ++s) PutInt32(result.IndexFile, s < index[i].size() ? index[i][s] : 0);
  }
  return result;
}

namespace {

int Build(const Args& arguments) {
  ArgReader args(arguments, {"--stop-words"}, {"--strict"});
  if (args.Positional().size() != 2) throw UsageError{"lorewell build needs STATEMENTS.txt and DIR"};
  const std::string& source = args.Positional()[0];
  std::string dir = args.Positional()[1];
  std::string text, problem;
  // Both input files are read before the folder is touched, so an unreadable one leaves an
  // existing database as it was.
  if (!ReadInputFile(source, text, problem)) {
    std::cerr << "velmor lorewell build: " << problem << "\n";
    return kExitUsage;
  }
  std::vector<std::string> stop_words;
  if (auto stop_file = args.Value("--stop-words")) {
    std::string stop_text;
    if (!ReadInputFile(*stop_file, stop_text, problem)) {
      std::cerr << "velmor lorewell build: " << problem << "\n";
      return kExitUsage;
    }
    size_t p = 0;
    while (p < stop_text.size()) {
      size_t q = stop_text.find('\n', p);
      if (q == std::string::npos) q = stop_text.size();
      const std::string w = Trim(stop_text.substr(p, q - p));
      // Empty lines and "#" lines are skipped, as in the statements file.
      if (!w.empty() && w[0] != '#') stop_words.push_back(w);
      p = q + 1;
    }
  }
  const LorewellBuildResult r = BuildLorewell(source, text, stop_words);
  for (const std::string& line : r.Reports) std::cerr << line << "\n";
  std::error_code ec;
  // The error code is not examined here: a folder that could not be made shows up as a failed
  // write below.
  std::filesystem::create_directories(dir, ec);
  // File names are appended directly, so the slash must be there. An empty DIR stays empty and
  // means the current folder.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (const auto& [name, contents] : {std::pair<const char*, const std::string*>{"Words.str", &r.WordsFile},
                                       {"LWData.str", &r.DataFile},
                                       {"WordIndex.idx", &r.IndexFile}}) {
    if (!WriteFileReplacing(dir + name, *contents)) {
      std::cerr << "velmor lorewell build: cannot write " << dir << name << "\n";
      return kExitUsage;
    }
  }
  std::cout << "Built " << dir << ": " << r.Statements << " statements, " << r.Words << " words";
  if (!r.Reports.empty()) std::cout << ", " << r.Reports.size() << " reported";
  std::cout << "\n";
  // --strict changes only the exit code; the files have been written by then.
  return args.Has("--strict") && !r.Reports.empty() ? kExitFailed : kExitOk;
}

int Ask(const Args& arguments) {
  ArgReader args(arguments, {"--seed"}, {});
  if (args.Positional().size() < 2) throw UsageError{"lorewell ask needs DIR and a question"};
  // The reader above accepts --seed alone, so the seed is all that setup can carry here.
  const BrainSetup setup = SetupFromArgs(args);
  std::string dir = args.Positional()[0];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // Checking each file first lets the message name the file and the reason, while LorewellDisabled
  // below can only point to the folder.
  for (const char* name : {"Words.str", "LWData.str", "WordIndex.idx"}) {
    const std::string problem = CheckReadable(dir + name);
    if (!problem.empty()) {
      std::cerr << "velmor lorewell ask: " << problem << "\n";
      return kExitUsage;
    }
  }
  // A question typed without quotes arrives as several arguments and is joined again with single
  // spaces.
  std::string question;
  for (size_t i = 1; i < args.Positional().size(); ++i)
    question += (i > 1 ? " " : "") + args.Positional()[i];
  // A lookup of its own rather than the library's, so that --seed reaches
  // its generator.
  LorewellClass lookup;
  lookup.DataFolder = dir;
  lookup.Load();
  // Seeding after Load means Ask starts from the given seed, whatever Load did with the generator.
  if (setup.Seed) lookup.Random.Seed(*setup.Seed);
  if (lookup.LorewellDisabled) {
    std::cerr << "velmor lorewell ask: cannot open the database in " << dir << "\n";
    return kExitUsage;
  }
  std::cout << lookup.Ask(question, dir) << std::endl;
  return kExitOk;
}

}  // namespace

int LorewellCommand(const Args& args) {
  if (args.empty()) throw UsageError{"lorewell needs build or ask"};
  const Args rest(args.begin() + 1, args.end());
  // Help is looked for before the command reads its arguments, so "build --help" works without the
  // files it would otherwise demand. It wins anywhere after the command name, even behind "--".
  for (const std::string& a : rest)
    if (a == "--help" || a == "-h") {
      std::cout << kLorewellHelp;
      return kExitOk;
    }
  if (args[0] == "build") return Build(rest);
  if (args[0] == "ask") return Ask(rest);
  throw UsageError{"lorewell needs build or ask, not " + args[0]};
}

}  // namespace velmor::cli

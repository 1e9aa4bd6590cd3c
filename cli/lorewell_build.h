// Building a Lorewell database (Words.str, LWData.str, WordIndex.idx) from
// a text file of one statement per line, with the lookup's own cleaning of
// words. What does not fit the record formats is reported and left out,
// never cut.
#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

struct LorewellBuildResult {
  std::vector<std::string> Reports;  // "FILE:LINE: ..." for what was left out
  int Statements = 0;                // written to LWData.str
  int Words = 0;                     // written to Words.str
  // The three files' contents.
  std::string WordsFile, DataFile, IndexFile;
};

// Builds the database from the text of statements_file (LF or CR LF line
// ends; empty lines and lines starting with "#" are skipped). Words in
// stop_words (cleaned like every word) are not indexed.
LorewellBuildResult BuildLorewell(const std::string& statements_file, const std::string& text,
                                  const std::vector<std::string>& stop_words = {});

}  // namespace velmor::cli

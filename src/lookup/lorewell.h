// The Lorewell common-sense lookup: answers a question with a statement
// from a word-indexed database of three files (Words.str, LWData.str,
// WordIndex.idx) in a data folder. Its state belongs to the library, not to
// a brain: it is opened on first use and kept until the library is unloaded.
#pragma once

#include <string>

namespace velmor {

// Sets the data folder (used only by the first, loading call) and answers
// question; the empty text when nothing answers.
std::string LorewellAsk(const std::string& question, const std::string& data_folder);

}  // namespace velmor

// The brains of the reply benchmarks, generated in-process: a keyword bot,
// a three-word bot and a mixed bot of N patterns, with inputs shaped for
// each. Shared by the benchmarks and the load probe.
#pragma once

#include <string>
#include <vector>

namespace velmor::bench {

enum class Bot { Keyword, ThreeWord, Mixed };
const char* BotName(Bot bot);

// The script of a bot of n patterns, CR LF lines, as a file would hold it.
std::string BotScript(Bot bot, int n);
// count inputs of eight words for the bot; about one in ten names a
// pattern's words (for the mixed bot also mixed case, punctuation, in one
// of fifty the words of a template and in one of a hundred an expansion
// token).
std::vector<std::string> BotInputs(Bot bot, int n, int count);
// The synthetic word number i: eight letters.
std::string SyntheticWord(unsigned i);

}  // namespace velmor::bench

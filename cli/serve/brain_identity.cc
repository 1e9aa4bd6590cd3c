// The brain's identity from its files. The engine reads an INCLUDE line's
// file (a path against the current folder) in place of the line; the
// identity takes in those files' bytes the same way, in order, so that a
// change in any of them makes another brain.
#include "brain_identity.h"

#include <xxhash.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>


namespace velmor::serve {
namespace {

// Includes nest at most this deep here (the reader's own bound is larger;
// past it a change still shows in the files read so far).
constexpr int kMaxDepth = 16;

bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The brace field of an INCLUDE line, or "" for any other line.
std::string IncludedPath(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  static const std::string kWord = "INCLUDE";
  if (line.size() - i < kWord.size()) return "";
  for (size_t k = 0; k < kWord.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(line[i + k])) != kWord[k]) return "";
  const size_t open = line.find('{', i + kWord.size());
  if (open == std::string::npos) return "";
  const size_t close = line.find('}', open + 1);
  return line.substr(open + 1, (close == std::string::npos ? line.size() : close) - open - 1);
}

void Absorb(XXH3_state_t* state, const std::string& path, int depth, std::set<std::string>& seen) {
  std::string bytes;
  const bool read = ReadAll(path, bytes);
  // The path itself is in the including file; where the script lies is
  // no part of the brain.
  XXH3_64bits_update(state, read ? "+" : "-", 1);
  if (!read) return;
  XXH3_64bits_update(state, bytes.data(), bytes.size());
  if (depth >= kMaxDepth || !seen.insert(path).second) return;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string included = IncludedPath(bytes.substr(start, end - start));
    if (!included.empty()) Absorb(state, included, depth + 1, seen);
    start = end + 1;
  }
}

}  // namespace

std::string BrainIdentity(const std::string& script) {
  std::string bytes;
  if (!ReadAll(script, bytes)) return "";
  XXH3_state_t* state = XXH3_createState();
  if (!state) return "";
  XXH3_64bits_reset(state);
  std::set<std::string> seen;
  Absorb(state, script, 0, seen);
  const uint64_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  static const char kHex[] = "0123456789abcdef";
  std::string out = "xxh3:";
  for (int i = 60; i >= 0; i -= 4) out += kHex[(h >> i) & 15];
  return out;
}

}  // namespace velmor::serve

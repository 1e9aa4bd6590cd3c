// Reads a file in pieces until a line shows it to be a script. The rule is
// the linter's ShapeOf, given the whole lines of each piece; a line cut at
// the end of a piece is carried into the next one.
#include "api/script_shape.h"

#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_descriptors.h"
#include "platform/files.h"

namespace velmor {
namespace {

// The first piece is small, since a brain shows itself in its first line;
// the pieces grow to kPieceBytes for a file that does not.
constexpr size_t kFirstPieceBytes = 4 * 1024;
constexpr size_t kPieceBytes = 64 * 1024;
constexpr size_t kMaxHeldLine = 1024 * 1024;

ScriptShape ShapeOfText(const std::string& text) {
  LintFile file;
  for (std::string& line : SplitScriptLines(text)) {
    LintLine l;
    l.Text = std::move(line);
    file.Lines.push_back(std::move(l));
  }
  return ShapeOf(file);
}

}  // namespace

ScriptShape ScriptFileShape(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return ScriptShape::kScript;
  ScriptShape shape = ScriptShape::kEmpty;
  std::string pending;
  uint64_t offset = 0;
  std::vector<char> buffer(kPieceBytes);
  size_t piece = kFirstPieceBytes;
  bool done = false;
  while (!done && shape != ScriptShape::kScript) {
    const long n = ReadFileAt(fd, buffer.data(), piece, offset);
    piece = kPieceBytes;
    if (n < 0) {
      shape = ScriptShape::kScript;
      break;
    }
    offset += static_cast<uint64_t>(n);
    pending.append(buffer.data(), static_cast<size_t>(n));
    // 0x1A ends a script, as the end of the file does.
    const size_t stop = pending.find('\x1A');
    if (stop != std::string::npos) pending.resize(stop);
    done = n == 0 || stop != std::string::npos;
    // Whole lines only, unless the text ends here or one line runs past
    // kMaxHeldLine (its start, where a keyword would be, is in it).
    size_t cut = pending.size();
    if (!done && pending.size() <= kMaxHeldLine) {
      const size_t last = pending.find_last_of("\r\n");
      if (last == std::string::npos) continue;
      cut = last + 1;
    }
    const ScriptShape piece = ShapeOfText(pending.substr(0, cut));
    if (piece != ScriptShape::kEmpty) shape = piece;
    pending.erase(0, cut);
  }
  ::close(fd);
  return shape;
}

std::string NotABrainMessage(const std::string& path, ScriptShape shape) {
  if (shape == ScriptShape::kEmpty)
    return "Not a brain: " + path + " is empty (a brain has at least its header line); nothing was loaded";
  return "Not a brain: " + path +
         " has no header line (\"Velmor 9.0 Velmor-Language File\") and no script line; nothing was loaded";
}

}  // namespace velmor

// The script reader: turns script lines into model objects added to a brain.
// ReadScriptFile reads a file (LoadVLF, INCLUDE lines); ReadScriptLines reads
// lines held in memory ("Make Code"). The reader only adds: through the add
// operations it may replace a mode, procedure or collection of the same name.
// Errors are shown through the brain's message handler and the read goes on.
//
// A file line ends at CR; an LF right after the CR is skipped, a lone LF is
// an ordinary character, and byte 0x1A ends the file. A file that holds no
// CR at all (as Unix editors write it) has its lines ended by LF instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmor {

class BrainClass;

// The deepest chain of INCLUDE reads: each nested read holds a frame and a
// read buffer, so a chain of distinct files (or names of one file) must end
// somewhere. An INCLUDE line that would go deeper is refused with a message.
inline constexpr int kMaxIncludeDepth = 64;
// What one read (a LoadVLF, a Make Code) may read in all, its INCLUDE reads
// included: the depth bound alone lets a file that includes the next one
// twice, a few dozen levels deep, read millions of files. Past the count an
// INCLUDE is refused; past the bytes the file being read ends there as at a
// read failure (its lines before stay). One message says which limit held.
inline constexpr long kMaxLoadFiles = 10000;
inline constexpr uint64_t kMaxLoadBytes = uint64_t{256} << 20;

// True when the file was opened and read to its end (whatever its lines
// held); false when it could not be opened or a read failed (a read that
// reached kMaxLoadBytes included). The message has been shown.
bool ReadScriptFile(BrainClass& brain, const std::string& file_name);
void ReadScriptLines(BrainClass& brain, const std::vector<std::string>& lines);
// "Make Code": reads the members of the collection named collection, in
// order, as script lines; nothing when there is no such collection.
void MakeCode(BrainClass& brain, const std::string& collection);

// Fills buffer with up to size bytes: the count, 0 at the end of the data,
// or -1 when reading failed.
using ScriptByteSource = std::function<long(char* buffer, size_t size)>;
// The read of one opened file as ReadScriptFile runs it, from a source that
// can only be read once: name is the name that messages give. Lets the data
// (and read failures) come from anywhere. The whole text is held while its
// lines are read, since the line-end rule depends on all of it; a file is
// read in two passes instead and never held whole, with the same lines,
// messages, charges and limits. False when the source failed before its
// end.
bool ReadScriptSource(BrainClass& brain, const std::string& name, const ScriptByteSource& source);

}  // namespace velmor

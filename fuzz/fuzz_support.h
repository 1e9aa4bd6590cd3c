// Shared pieces of the fuzz targets: quiet brains with a fixed seed and
// clock, and a brain whose responses use every response and task type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/brain.h"

namespace velmor::fuzz {

// A brain that queues its output, shows no messages, has a seeded generator
// and a fixed clock, and never starts a timer thread.
// Its fuel limit is kFuzzFuel.
std::unique_ptr<BrainClass> QuietBrain();
inline constexpr uint64_t kFuzzFuel = 2000000;

// The lines of a script whose patterns use every response and task type.
const std::vector<std::string>& EveryTypeScript();

// Splits data into lines at CR, LF or NUL bytes.
std::vector<std::string> SplitLines(const uint8_t* data, size_t size);

// False when the brain holds a text that the script format cannot carry
// through a write and a read unchanged: a "{" or "}" not balanced within
// the text, a CR or a byte 0x1A, or a collection member that is empty or
// would end its collection. Those are the format's documented limits.
bool WritesFaithfully(const BrainClass& brain);

// A folder for the target's files, made once per process.
const std::string& ScratchDir();

}  // namespace velmor::fuzz

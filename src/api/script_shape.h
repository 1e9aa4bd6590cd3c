// Whether a file meant as a script is one at all: the linter's rule (an
// empty file, or one with no header line and no script line, is no brain),
// applied to the file piece by piece so that a large script costs one small
// read. Loads and reloads of the multi-brain interface refuse such a file.
#pragma once

#include <string>

#include "lint/lint_model.h"

namespace velmor {

// kScript also when the file cannot be opened or read: the reader then says
// why, as for any script.
ScriptShape ScriptFileShape(const std::string& path);

// What the message handler is told of a file that is no brain, naming it.
std::string NotABrainMessage(const std::string& path, ScriptShape shape);

}  // namespace velmor

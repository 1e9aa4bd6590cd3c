// The script reader: turns script lines into model objects added to a brain.
// ReadScriptFile reads a file (LoadVLF, INCLUDE lines); ReadScriptLines reads
// lines held in memory ("Make Code"). The reader only adds: through the add
// operations it may replace a mode, procedure or collection of the same name.
// Errors are shown through the brain's message handler and the read goes on.
#pragma once

#include <string>
#include <vector>

namespace velmor {

class BrainClass;

void ReadScriptFile(BrainClass& brain, const std::string& file_name);
void ReadScriptLines(BrainClass& brain, const std::vector<std::string>& lines);

}  // namespace velmor

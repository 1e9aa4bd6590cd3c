// The script writer: saves a whole brain as a script file that the reader
// loads again, in the canonical line forms.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

// The whole script text of brain, lines ended by CR LF.
std::string WriteScriptText(BrainClass& brain);
// Writes brain to file_name beside the target, then renames it into place;
// false (and the old file untouched) when that fails.
bool WriteScriptFile(BrainClass& brain, const std::string& file_name);

}  // namespace velmor

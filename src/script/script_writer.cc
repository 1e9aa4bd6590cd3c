// NOT YET BUILT: the script writer writes nothing yet.
#include "script/script_writer.h"

namespace velmor {

std::string WriteScriptText(BrainClass&) { return std::string(); }
bool WriteScriptFile(BrainClass&, const std::string&) { return false; }

}  // namespace velmor

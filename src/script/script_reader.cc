// NOT YET BUILT: the script reader reports that it cannot read yet.
#include "script/script_reader.h"

#include "brain/brain.h"

namespace velmor {

void ReadScriptFile(BrainClass& brain, const std::string& file_name) {
  brain.ShowMessage("Could not open file: " + file_name);
}

void ReadScriptLines(BrainClass&, const std::vector<std::string>&) {}

}  // namespace velmor

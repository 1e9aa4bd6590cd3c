// Publishing a shared model (model/brain_model.h): a brain that has just
// read a script gives up its model, which is then frozen, so that any
// number of conversations on any threads read it without locks.
#pragma once

#include <memory>
#include <string>

namespace velmor {

class BrainClass;
class BrainModel;

// Takes the model of built (a brain whose model is its own, which has done
// nothing since its script read; it is left empty) and freezes it: every
// object is marked Shared, every name list gets its look-up index, every
// fragment its prepared word, every mode its pattern index and compiled
// scan in full. script_path is the script as it was named to the read.
std::shared_ptr<const BrainModel> PublishModel(BrainClass& built, const std::string& script_path);

}  // namespace velmor

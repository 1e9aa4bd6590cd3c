// The identity of the brain a server serves, stamped on every session
// record so that a record made for another brain (or another version of
// this one) is refused rather than served.
#pragma once

#include <string>

namespace velmor::serve {

// A hash of the script's bytes and of the files its INCLUDE lines read, as
// "xxh3:" and 16 hex digits; "" when the script cannot be read.
std::string BrainIdentity(const std::string& script);

}  // namespace velmor::serve

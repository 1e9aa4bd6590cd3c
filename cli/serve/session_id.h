// Session ids: 128 bits from the operating system's random source, as 32
// lower-case hex digits. The id is all a visitor needs to reach a
// conversation, so it must be unguessable.
#pragma once

#include <string>

namespace velmor::serve {

// A new id; throws std::runtime_error when the system has no randomness.
std::string NewSessionId();
// True for a text that has the form of an id (and so is safe in a path).
bool LooksLikeSessionId(const std::string& text);

}  // namespace velmor::serve

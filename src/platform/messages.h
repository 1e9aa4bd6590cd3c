// Where the engine's message boxes go. A brain shows its messages (script
// errors, failed saves) through a handler of its own; the default writes the
// text and a newline to standard error.
#pragma once

#include <functional>
#include <string>

namespace velmor {

using MessageHandler = std::function<void(const std::string&)>;

// Writes text and a newline to standard error.
void DefaultMessageHandler(const std::string& text);

}  // namespace velmor

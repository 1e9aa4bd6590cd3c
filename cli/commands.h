// The commands of the velmor program. Each takes the arguments after its
// own name and returns the program's exit code; usage errors are thrown as
// UsageError (cli_common.h).
#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

using Args = std::vector<std::string>;

int ChatCommand(const Args& args);
int AskCommand(const Args& args);
int CheckCommand(const Args& args);
int TestCommand(const Args& args);
int LorewellCommand(const Args& args);
int ServeCommand(const Args& args);  // cli/serve/
int LspCommand(const Args& args);    // cli/lsp/

// The --help texts.
extern const char* const kChatHelp;
extern const char* const kAskHelp;
extern const char* const kCheckHelp;
extern const char* const kTestHelp;
extern const char* const kLorewellHelp;
extern const char* const kServeHelp;
extern const char* const kLspHelp;

}  // namespace velmor::cli

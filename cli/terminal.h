// The terminal side of `velmor chat`: reads the user's lines (with GNU
// readline's line editing and history when the program is built with it and
// runs on a terminal, plain lines otherwise) while waiting on a wake-up pipe,
// so that text arriving from another thread can be printed on its own line
// above the prompt without disturbing what the user is typing.
#pragma once

#include <functional>
#include <string>

namespace velmor::cli {

class ChatTerminal {
 public:
  // interactive: stdin and stdout are a terminal (prompt and line editing).
  explicit ChatTerminal(bool interactive);
  ~ChatTerminal();
  ChatTerminal(const ChatTerminal&) = delete;
  ChatTerminal& operator=(const ChatTerminal&) = delete;

  // Reads lines until on_line returns false or the input ends (Ctrl-D).
  // Whenever a byte arrives on wake_fd, the pending bytes are drained and
  // on_wake runs. Ctrl-C abandons the line being typed.
  void Run(const std::string& prompt, const std::function<bool(const std::string&)>& on_line, int wake_fd,
           const std::function<void()>& on_wake);

  // Prints one line of output. While a line is being handled it is printed
  // as it stands; while the user is editing it goes above the prompt and the
  // prompt and the typed text are drawn again below it.
  void PrintLine(const std::string& line);

  // Whether line editing (readline) is in use.
  bool Editing() const { return editing_; }

 private:
  void HandleLine(const char* line);  // nullptr: end of input
  void PlainInput();
  void Interrupted();
  static void ReadlineHandler(char* line);

  bool interactive_;
  bool editing_ = false;
  bool handling_ = false;  // inside on_line
  bool done_ = false;
  bool running_ = false;  // inside Run
  bool installed_ = false;  // readline's line handler is installed
  std::string prompt_;
  std::string pending_;    // plain mode: bytes of an unfinished line
  const std::function<bool(const std::string&)>* on_line_ = nullptr;
};

}  // namespace velmor::cli

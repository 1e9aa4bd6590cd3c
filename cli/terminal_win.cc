// The chat terminal on Windows: plain line input (the console edits the
// line itself; there is no readline). A thread of its own reads the lines
// of standard input, and the main loop takes them, and the wake-ups of the
// output queue, in turn, so that output from the volition timer is printed
// by the main thread on a line of its own. Ctrl-C ends the program, as in
// any console program.
#include "terminal.h"

#include <windows.h>

#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmor::cli {
namespace {

// Lines read from standard input; an empty optional marks its end.
struct InputLines {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::optional<std::string>> lines;

  void Push(std::optional<std::string> line) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(std::move(line));
    }
    ready.notify_one();
  }
};

void WriteAll(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Takes what waits in the wake-up pipe, without blocking; true when there
// was something.
bool DrainWake(int fd) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (pipe == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  DWORD waiting = 0;
  while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    char drain[256];
    const int n = ::_read(fd, drain, waiting < sizeof drain ? waiting : sizeof drain);
    if (n <= 0) break;
    any = true;
  }
  return any;
}

}  // namespace

ChatTerminal::ChatTerminal(bool interactive) : interactive_(interactive) {}

ChatTerminal::~ChatTerminal() = default;

void ChatTerminal::HandleLine(const char* line) {
  if (!line) {
    if (interactive_) WriteAll("\n");
    done_ = true;
    return;
  }
  handling_ = true;
  const bool go_on = (*on_line_)(line);
  handling_ = false;
  if (!go_on) done_ = true;
  else if (interactive_) WriteAll(prompt_);
}

void ChatTerminal::PrintLine(const std::string& line) {
  if (handling_ || !interactive_ || !running_ || done_) {
    WriteAll(line + "\n");
    return;
  }
  // The console cannot redraw what the user is typing: the line goes on a
  // line of its own and the prompt follows again.
  WriteAll("\r" + line + "\n" + prompt_);
}

void ChatTerminal::Run(const std::string& prompt, const std::function<bool(const std::string&)>& on_line,
                       int wake_fd, const std::function<void()>& on_wake) {
  prompt_ = prompt;
  on_line_ = &on_line;
  done_ = false;
  running_ = true;
  // The reader may still wait for a line when the chat ends: it is left to
  // end with the program and shares nothing with this object.
  auto input = std::make_shared<InputLines>();
  std::thread([input] {
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
      line += buffer;
      if (line.back() != '\n') continue;
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      input->Push(line);
      line.clear();
    }
    if (!line.empty()) input->Push(line);
    input->Push(std::nullopt);
  }).detach();
  if (interactive_) WriteAll(prompt_);
  while (!done_) {
    std::optional<std::string> line;
    bool have_line = false;
    {
      std::unique_lock<std::mutex> lock(input->mutex);
      // Anonymous pipes cannot be waited on together with a condition: the
      // wake-up pipe is looked at between short waits.
      input->ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return !input->lines.empty(); });
      if (!input->lines.empty()) {
        line = std::move(input->lines.front());
        input->lines.pop_front();
        have_line = true;
      }
    }
    if (wake_fd >= 0 && DrainWake(wake_fd)) on_wake();
    if (have_line) HandleLine(line ? line->c_str() : nullptr);
  }
  if (wake_fd >= 0 && DrainWake(wake_fd)) on_wake();
  on_line_ = nullptr;
  running_ = false;
}

}  // namespace velmor::cli

// The chat terminal: one select() loop over standard input, the wake-up
// pipe and a pipe fed by the signal handlers. With readline its callback
// interface is used, so the loop stays in charge and output from other
// threads can be placed above the prompt between two keystrokes.
#include "terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef VELMOR_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace velmor::cli {
namespace {

// The terminal that readline's line handler reports to (readline keeps one
// line handler per process).
ChatTerminal* g_active = nullptr;
// Written by the signal handlers: 'I' for Ctrl-C, 'W' for a resized window.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  const int saved = errno;
  const char c = signo == SIGINT ? 'I' : 'W';
  if (g_signal_pipe[1] >= 0) {
    ssize_t ignored = write(g_signal_pipe[1], &c, 1);
    (void)ignored;
  }
  errno = saved;
}

void WriteAll(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

ChatTerminal::ChatTerminal(bool interactive) : interactive_(interactive) {
#ifdef VELMOR_HAVE_READLINE
  editing_ = interactive_;
#endif
  if (pipe(g_signal_pipe) == 0) {
    for (int fd : g_signal_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGWINCH, &sa, nullptr);
}

ChatTerminal::~ChatTerminal() {
  signal(SIGINT, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  for (int& fd : g_signal_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void ChatTerminal::ReadlineHandler(char* line) {
  if (g_active) g_active->HandleLine(line);
  std::free(line);
}

void ChatTerminal::HandleLine(const char* line) {
  if (!line) {
    if (interactive_) WriteAll("\n");
    done_ = true;
#ifdef VELMOR_HAVE_READLINE
    if (installed_) {
      rl_callback_handler_remove();
      installed_ = false;
    }
#endif
    return;
  }
#ifdef VELMOR_HAVE_READLINE
  if (editing_ && *line) add_history(line);
#endif
  handling_ = true;
  const bool go_on = (*on_line_)(line);
  handling_ = false;
  if (!go_on) done_ = true;
  else if (!editing_ && interactive_) WriteAll(prompt_);
#ifdef VELMOR_HAVE_READLINE
  // Removed from inside the handler, readline does not draw the prompt again.
  if (done_ && installed_) {
    rl_callback_handler_remove();
    installed_ = false;
  }
#endif
}

void ChatTerminal::PrintLine(const std::string& line) {
  if (handling_ || !interactive_ || !running_ || done_) {
    WriteAll(line + "\n");
    return;
  }
#ifdef VELMOR_HAVE_READLINE
  if (editing_) {
    // Take the prompt and the typed text off the screen, print the line,
    // then draw them again with the cursor where it was.
    char* saved_text = rl_copy_text(0, rl_end);
    const int saved_point = rl_point;
    rl_save_prompt();
    rl_replace_line("", 0);
    rl_redisplay();
    WriteAll("\r" + line + "\n");
    rl_restore_prompt();
    rl_replace_line(saved_text, 0);
    rl_point = saved_point;
    rl_forced_update_display();
    std::free(saved_text);
    return;
  }
#endif
  // Plain input: the terminal echoes what is typed and cannot redraw it;
  // the line goes on a line of its own and the prompt follows again.
  WriteAll("\r\033[K" + line + "\n" + prompt_);
}

void ChatTerminal::Interrupted() {
#ifdef VELMOR_HAVE_READLINE
  if (editing_) {
    rl_replace_line("", 0);
    WriteAll("^C\n");
    rl_on_new_line();
    rl_redisplay();
    return;
  }
#endif
  if (interactive_) {
    pending_.clear();
    WriteAll("^C\n" + prompt_);
  } else {
    done_ = true;
  }
}

void ChatTerminal::PlainInput() {
  char buffer[4096];
  const ssize_t n = read(0, buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    done_ = true;
    return;
  }
  if (n == 0) {
    if (!pending_.empty()) {
      std::string last;
      last.swap(pending_);
      HandleLine(last.c_str());
    }
    if (!done_) HandleLine(nullptr);
    return;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  size_t newline;
  while (!done_ && (newline = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HandleLine(line.c_str());
  }
}

void ChatTerminal::Run(const std::string& prompt, const std::function<bool(const std::string&)>& on_line,
                       int wake_fd, const std::function<void()>& on_wake) {
  prompt_ = prompt;
  on_line_ = &on_line;
  done_ = false;
  running_ = true;
  g_active = this;
#ifdef VELMOR_HAVE_READLINE
  if (editing_) {
    // Signals come to our own handlers; readline must not take them over.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_callback_handler_install(prompt_.c_str(), &ChatTerminal::ReadlineHandler);
    installed_ = true;
  }
#endif
  if (!editing_ && interactive_) WriteAll(prompt_);
  while (!done_) {
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(0, &read_set);
    int top = 0;
    if (wake_fd >= 0) {
      FD_SET(wake_fd, &read_set);
      if (wake_fd > top) top = wake_fd;
    }
    if (g_signal_pipe[0] >= 0) {
      FD_SET(g_signal_pipe[0], &read_set);
      if (g_signal_pipe[0] > top) top = g_signal_pipe[0];
    }
    const int ready = select(top + 1, &read_set, nullptr, nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (g_signal_pipe[0] >= 0 && FD_ISSET(g_signal_pipe[0], &read_set)) {
      char signals[64];
      const ssize_t n = read(g_signal_pipe[0], signals, sizeof signals);
      for (ssize_t i = 0; i < n && !done_; ++i) {
        if (signals[i] == 'I') Interrupted();
#ifdef VELMOR_HAVE_READLINE
        else if (editing_) rl_resize_terminal();
#endif
      }
    }
    if (wake_fd >= 0 && FD_ISSET(wake_fd, &read_set)) {
      char drain[256];
      while (read(wake_fd, drain, sizeof drain) > 0) {
      }
      on_wake();
    }
    if (!done_ && FD_ISSET(0, &read_set)) {
#ifdef VELMOR_HAVE_READLINE
      if (editing_) {
        rl_callback_read_char();
        continue;
      }
#endif
      PlainInput();
    }
  }
#ifdef VELMOR_HAVE_READLINE
  if (installed_) rl_callback_handler_remove();
  installed_ = false;
#endif
  g_active = nullptr;
  on_line_ = nullptr;
  running_ = false;
}

}  // namespace velmor::cli

// Runs the built tool with its standard error on a pseudo-terminal, where it
// draws its progress line, and takes that line out of what the terminal got.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tinrise::test {

// Standard error on a fresh pseudo-terminal in raw mode (no newline
// translation); returns what the terminal received.
inline std::string run_on_terminal(const std::vector<std::string>& args, int& status) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    dup2(slave, 2);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(TINRISE_BINARY)};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(TINRISE_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(master, buffer, sizeof(buffer));
    if (count <= 0) break;  // EIO once the child and its terminal are gone
    received.append(buffer, static_cast<std::size_t>(count));
  }
  close(master);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return received;
}

// The text without the progress line: every "\r...\x1b[K" the line drew and
// every "\r\x1b[K" that cleared it.
inline std::string without_progress(const std::string& text) {
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r') {
      const std::size_t erase = text.find("\x1b[K", i);
      const std::size_t line_end = text.find('\n', i);
      if (erase != std::string::npos && (line_end == std::string::npos || erase < line_end)) {
        i = erase + 3;
        continue;
      }
    }
    kept += text[i++];
  }
  return kept;
}

// What follows a drawn line ("\r", its text, "\x1b[K") when that is not the
// next "\r" of a redraw or a clearing: a message that ran on after the line's
// text on the same row. Empty when there is none.
inline std::string text_after_the_line(const std::string& terminal) {
  for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
    const std::size_t erase = terminal.find("\x1b[K", at);
    if (erase == std::string::npos || erase == at + 1 || terminal.find('\n', at) < erase) continue;
    const std::size_t next = erase + 3;
    if (next < terminal.size() && terminal[next] != '\r') return terminal.substr(at + 1);
  }
  return "";
}

}  // namespace tinrise::test

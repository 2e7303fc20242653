// Runs the option window's command as a separate process without blocking
// the window: the command text is split into arguments as the tool writes
// them, the program is found, the process is spawned in the window's start
// directory, and the window polls it from its event loop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tinrise {

// The program to start for `name`: the one beside this executable when it is
// there, else the first match on PATH; a name with a '/' is taken as given.
// Empty when none is found.
std::string find_program(const std::string& name, const std::string& beside);

class CommandRunner {
 public:
  CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;
  // A command still running when the window goes keeps running: its output
  // must not be cut off half-written.
  ~CommandRunner() = default;

  // Starts the command in `directory`. False with a one-line reason in
  // `message` when the text names no program or the program cannot start.
  bool start(const std::string& command, const std::string& directory, std::string& message);
  bool running() const { return child > 0; }
  // True once the running command has ended, with a one-line description of
  // how in `message` and its exit status (or 128 + signal) in `status`.
  bool poll(int& status, std::string& message);
  // Blocks until the running command ends (tests, and quitting with -wait).
  bool wait(int& status, std::string& message);

 private:
  // `wait_status` is -1 when waiting failed (errno says why).
  bool finished(int wait_status, int& status, std::string& message);
  pid_t child = -1;
};

}  // namespace tinrise

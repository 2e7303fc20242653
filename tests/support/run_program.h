// Runs a program found on the PATH with exact arguments (no shell), for tests
// that prepare fixtures with other tools (gzip, 7z). Returns the exit status,
// or -1 when the program could not be started.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tinrise::test {

inline int run_program(const std::vector<std::string>& args, const std::string& standard_output_path = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_RDWR);
    if (!standard_output_path.empty()) {
      const int out = open(standard_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, 1);
    } else {
      dup2(quiet, 1);
    }
    dup2(quiet, 2);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when a program of this name is on the PATH.
inline bool has_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t stop = directories.find(':', start);
    if (stop == std::string::npos) stop = directories.size();
    const std::string candidate = directories.substr(start, stop - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = stop + 1;
  }
  return false;
}

}  // namespace tinrise::test

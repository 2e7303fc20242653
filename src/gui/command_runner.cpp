/*
 * Starts one external command at a time with posix_spawn and reports how it ended. start splits
 * the command into words, resolves the program through find_program (the path as given, then
 * beside the executable, then each PATH entry) and records the child's pid. poll checks without
 * blocking and wait blocks, and both hand the result to finished. finished resets child to -1 and
 * turns the wait status into a shell-style exit status and a message.
 */
#include "gui/command_runner.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/command_words.h"
#include "common/executable_folder.h"

extern char** environ;

namespace tinrise {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat status {};
  // Directories are rejected even when their execute bit is set.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_program(const std::string& name, const std::string& beside) {
  if (name.empty()) return {};
  // A name containing a slash is only checked as given, never searched.
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  if (!beside.empty() && is_executable_file(beside + "/" + name)) return beside + "/" + name;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string directories = path;
  std::size_t start = 0;
  // The <= makes a trailing colon yield one more empty entry, and empty entries mean the current
  // directory. For "/usr/bin::/bin" the directories tried are "/usr/bin", "." and "/bin"; an empty
  // PATH tries only ".".
  while (start <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::string directory = end > start ? directories.substr(start, end - start) : ".";
    if (is_executable_file(directory + "/" + name)) return directory + "/" + name;
    start = end + 1;
  }
  return {};
}

bool CommandRunner::start(const std::string& command, const std::string& directory, std::string& message) {
  if (running()) {
    message = "a command is still running";
    return false;
  }
  const std::vector<std::string> words = split_command_words(command);
  if (words.empty()) {
    message = "the command is empty";
    return false;
  }
  const std::string program = find_program(words[0], executable_folder());
  if (program.empty()) {
    message = "'" + words[0] + "' is not installed";
    return false;
  }
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  // The pointers stay valid because words outlives the spawn; the cast only meets posix_spawn's
  // argv type.
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child changes into the directory, so the window's own working directory is untouched.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(error) below.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    message = "cannot start '" + program + "': " + std::strerror(error);
    return false;
  }
  child = pid;
  return true;
}

bool CommandRunner::finished(int wait_status, int& status, std::string& message) {
  child = -1;
  // poll and wait pass -1 when waitpid failed, so errno still describes that call.
  if (wait_status == -1) {
    status = 1;
    message = std::string("lost the command: ") + std::strerror(errno);
  } else if (WIFEXITED(wait_status)) {
    status = WEXITSTATUS(wait_status);
    message = "command ended with status " + std::to_string(status);
  } else if (WIFSIGNALED(wait_status)) {
    // Shell convention: for example, signal 9 gives status 137.
    status = 128 + WTERMSIG(wait_status);
    message = "command was stopped by signal " + std::to_string(WTERMSIG(wait_status));
  } else {
    status = 1;
    message = "command ended";
  }
  return true;
}

bool CommandRunner::poll(int& status, std::string& message) {
  if (!running()) return false;
  int wait_status = 0;
  const pid_t pid = waitpid(child, &wait_status, WNOHANG);
  // With WNOHANG, 0 means the child is still running.
  if (pid == 0) return false;
  return finished(pid < 0 ? -1 : wait_status, status, message);
}

bool CommandRunner::wait(int& status, std::string& message) {
  if (!running()) return false;
  int wait_status = 0;
  pid_t pid;
  // Interrupted waits are retried so a signal does not count as losing the command.
  do {
    pid = waitpid(child, &wait_status, 0);
  } while (pid < 0 && errno == EINTR);
  return finished(pid < 0 ? -1 : wait_status, status, message);
}

}  // namespace tinrise

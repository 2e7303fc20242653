#include "tool/run_on_cores.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/command_words.h"
#include "geo/geo_projection_parser.h"
#include "las/core/file_identity.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"
#include "options/process/option_text.h"
#include "tool/progress_line.h"

extern char** environ;

namespace tinrise {
namespace {

// With the progress line on, the children write their messages into one pipe
// and the parent passes them on whole lines at a time, clearing its line
// first, so that no message is cut by a redraw. Lines of up to the pipe's
// atomic size arrive whole from each child.
class MessageRelay {
 public:
  explicit MessageRelay(ProgressLine& line) : line_(line) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_end_ = ends[0];
      write_end_ = ends[1];
    }
  }
  ~MessageRelay() {
    if (read_end_ >= 0) close(read_end_);
    if (write_end_ >= 0) close(write_end_);
  }
  MessageRelay(const MessageRelay&) = delete;
  MessageRelay& operator=(const MessageRelay&) = delete;

  bool active() const { return read_end_ >= 0; }
  int write_end() const { return write_end_; }

  // Relays what arrives within `milliseconds`, then whatever is already
  // waiting; complete lines only, unless `all`.
  void relay(int milliseconds, bool all = false) {
    pollfd ready{read_end_, POLLIN, 0};
    while (!closed_ && poll(&ready, 1, milliseconds) > 0) {
      char buffer[4096];
      const ssize_t count = read(read_end_, buffer, sizeof(buffer));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        closed_ = true;
        break;
      }
      pending_.append(buffer, static_cast<std::size_t>(count));
      milliseconds = 0;
    }
    const std::size_t end = all ? pending_.size() : pending_.rfind('\n') + 1;
    if (end == 0 || end > pending_.size()) return;
    line_.end();
    std::fwrite(pending_.data(), 1, end, stderr);
    std::fflush(stderr);
    pending_.erase(0, end);
  }

  // After the last child ended: everything left, to the pipe's end.
  void finish() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
    while (!closed_) relay(-1);
    relay(0, true);
  }

 private:
  ProgressLine& line_;
  int read_end_ = -1;
  int write_end_ = -1;
  bool closed_ = false;
  std::string pending_;
};

// Appends the blank-separated words of an option echo; a word in double
// quotes (a name that may hold blanks) is one argument without its quotes.
void append_echo(CoreJob& job, const std::string& echo) {
  job.text += echo;
  for (std::string& word : split_command_words(echo)) job.arguments.push_back(std::move(word));
}

// An option and its value, the value quoted in the text.
void append_quoted(CoreJob& job, const char* option, const std::string& value) {
  job.text += option;
  job.text += " \"" + value + "\" ";
  job.arguments.push_back(option);
  job.arguments.push_back(value);
}

// A remaining argument: in double quotes in the text when it holds a blank.
void append_argument(CoreJob& job, const char* argument) {
  const bool blank = std::strchr(argument, ' ') != nullptr;
  if (blank) job.text += '"';
  job.text += argument;
  job.text += blank ? "\" " : " ";
  job.arguments.emplace_back(argument);
}

std::string executable_path() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

struct RunningChild {
  pid_t pid;
  std::string input_name;
};

// Reports how a child ended; true when it succeeded.
bool child_succeeded(const RunningChild& child, int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return true;
    std::fprintf(stderr, "ERROR: processing '%s' failed with status %d\n", child.input_name.c_str(),
                 WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "ERROR: processing '%s' was killed by signal %d\n", child.input_name.c_str(),
                 WTERMSIG(status));
  } else {
    std::fprintf(stderr, "ERROR: processing '%s' ended with status %d\n", child.input_name.c_str(), status);
  }
  return false;
}

// Each child knows only its own input, so it cannot see that its output
// would be another child's input, or the output of another child. The
// parent derives every name first and refuses the run rather than let one
// child destroy what another reads or writes.
bool outputs_are_apart(const LASreaderFactory& read_opener, const LASwriterFactory& write_opener) {
  LASwriterFactory names = write_opener;
  std::vector<std::string> outputs;
  for (unsigned k = 0; k < read_opener.input_count(); k++) {
    const char* input = read_opener.input_name(k);
    names.set_output_name(nullptr);
    names.derive_output_name(input, -1);
    const std::string output = std::filesystem::weakly_canonical(names.output_name()).string();
    const std::optional<FileIdentity> identity = identify_file(output.c_str());
    for (unsigned j = 0; j < read_opener.input_count(); j++) {
      const std::optional<FileIdentity> other = identify_file(read_opener.input_name(j));
      if (identity && other && *identity == *other) {
        std::fprintf(stderr, "ERROR: the output of '%s' would be '%s', an input of this run\n", input,
                     names.output_name());
        std::fprintf(stderr, "       choose another '-odir' or '-odix'\n");
        return false;
      }
    }
    for (unsigned j = 0; j < outputs.size(); j++) {
      if (outputs[j] == output) {
        std::fprintf(stderr, "ERROR: '%s' and '%s' would both be written to '%s'\n", read_opener.input_name(j), input,
                     names.output_name());
        return false;
      }
    }
    outputs.push_back(output);
  }
  return true;
}

}  // namespace

const char* single_output_reason(const LASwriterFactory& write_opener) {
  // In the order the writer factory chooses its sink.
  if (write_opener.writes_to_nil()) return "output piped to NULL";
  if (write_opener.output_name()) return "output file named with '-o'";
  if (write_opener.writes_to_stdout()) return "output piped to stdout";
  return nullptr;
}

CoreJob make_core_job(int argc, char* argv[], const GeoProjectionParser& projection,
                      const LASreaderFactory& read_opener, const LASwriterFactory& write_opener, unsigned index,
                      const std::string& file_list) {
  CoreJob job;
  job.input_name = read_opener.input_name(index);
  append_quoted(job, "-i", job.input_name);
  append_echo(job, read_opener.echo_options());
  for (const std::string& argument : read_opener.text_arguments()) append_argument(job, argument.c_str());
  if (read_opener.numbers_flightlines()) append_echo(job, "-faf_index " + std::to_string(index) + " ");
  if (!file_list.empty()) {
    std::string buffered = "-buffered ";
    append_real32(buffered, read_opener.buffer());
    append_echo(job, buffered);
    append_quoted(job, "-neighbors_lof", file_list);
  }
  if (write_opener.output_directory()) append_quoted(job, "-odir", write_opener.output_directory());
  if (write_opener.name_appendix()) append_quoted(job, "-odix", write_opener.name_appendix());
  if (write_opener.cut_count() > 0) append_echo(job, "-ocut " + std::to_string(write_opener.cut_count()) + " ");
  if (write_opener.allows_same_name()) append_echo(job, "-oforce ");
  append_echo(job, write_opener.native_compression() ? "-native " : "-no_native ");
  // Settings left at their defaults stay off the child's command line.
  const LASwriterFactory defaults;
  if (write_opener.points_per_chunk() != defaults.points_per_chunk()) {
    append_echo(job, "-chunk_size " + std::to_string(write_opener.points_per_chunk()) + " ");
  }
  if (write_opener.write_buffer() != defaults.write_buffer()) {
    append_echo(job, "-io_obuffer " + std::to_string(write_opener.write_buffer()) + " ");
  }
  const int format = write_opener.output_format();
  if (format != LAS_FORMAT_DEFAULT) {
    append_echo(job, std::string("-o") + write_opener.output_format_extension() + " ");
    if (format == LAS_FORMAT_TXT || format == LAS_FORMAT_VRML) {
      if (!write_opener.text_parse().empty()) append_quoted(job, "-oparse", write_opener.text_parse());
    }
    if (format == LAS_FORMAT_TXT) {
      if (!write_opener.text_separator().empty()) append_quoted(job, "-osep", write_opener.text_separator());
      if (write_opener.writes_pts()) append_echo(job, "-opts ");
      if (write_opener.writes_ptx()) append_echo(job, "-optx ");
      if (write_opener.text_rgb_scale() != 1.0f) {
        std::string scale = "-oscale_rgb ";
        append_real32(scale, write_opener.text_rgb_scale());
        append_echo(job, scale);
      }
    }
  }
  if (const LASpointFilter* filter = read_opener.get_filter()) append_echo(job, filter->echo());
  if (const LASpointTransform* transform = read_opener.get_transform()) append_echo(job, transform->echo());
  if (projection.has_projection(true) || projection.has_projection(false)) {
    append_echo(job, projection.echo());
  } else {
    // Without a projection only the units the parent was given go on.
    std::string units;
    if (const char* unit = projection.coordinate_unit_name()) units.append("-").append(unit).append(" ");
    if (const char* unit = projection.elevation_unit_name()) units.append("-elevation_").append(unit).append(" ");
    append_echo(job, units);
  }
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '\0') append_argument(job, argv[i]);
  }
  // The children share the cores already: each computes on one thread.
  append_echo(job, "-threads 1 ");
  return job;
}

int run_on_cores(int argc, char* argv[], const GeoProjectionParser& projection, const LASreaderFactory& read_opener,
                 const LASwriterFactory& write_opener, int cores, bool verbose, bool progress) {
  if (cores < 1 || cores > 128) return 1;
  const std::string executable = executable_path();
  if (executable.empty()) {
    std::fprintf(stderr, "ERROR: cannot find the path of this program: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string program = executable.substr(executable.rfind('/') + 1);

  if (!outputs_are_apart(read_opener, write_opener)) return 1;

  std::string file_list;
  if (read_opener.uses_buffering()) {
    const std::string folder = read_opener.temp_files();
    file_list = (folder.empty() ? "" : folder + "/") + "file_list_buffered." + std::to_string(getpid()) + ".txt";
    std::FILE* list = std::fopen(file_list.c_str(), "w");
    if (list == nullptr) {
      std::fprintf(stderr, "ERROR: cannot open '%s'\n", file_list.c_str());
      return 1;
    }
    for (unsigned k = 0; k < read_opener.input_count(); k++) std::fprintf(list, "%s\n", read_opener.input_name(k));
    if (std::fclose(list) != 0) {
      std::fprintf(stderr, "ERROR: cannot write '%s': %s\n", file_list.c_str(), std::strerror(errno));
      std::remove(file_list.c_str());
      return 1;
    }
  }

  // Every job is built before the first child starts, so that a command line
  // too long for a child is refused before anything runs.
  std::vector<CoreJob> jobs;
  for (unsigned k = 0; k < read_opener.input_count(); k++) {
    jobs.push_back(make_core_job(argc, argv, projection, read_opener, write_opener, k, file_list));
    if (jobs.back().text.size() > max_job_text) {
      std::fprintf(stderr, "ERROR: the arguments for '%s' are %zu characters long, more than %zu\n",
                   jobs.back().input_name.c_str(), jobs.back().text.size(), max_job_text);
      if (!file_list.empty()) std::remove(file_list.c_str());
      return 1;
    }
  }

  const std::size_t slots = std::min<std::size_t>(static_cast<std::size_t>(cores), jobs.size());
  ProgressLine line(progress);
  MessageRelay relay(line);
  const bool relaying = progress && relay.active();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (relaying) posix_spawn_file_actions_adddup2(&actions, relay.write_end(), STDERR_FILENO);
  std::vector<RunningChild> running;
  bool failed = false;          // the result: a child failed or could not start
  bool starting_failed = false;
  unsigned done = 0, failures = 0;
  // A child that ended: its messages first, then what the parent says of it.
  auto ended_child = [&](pid_t ended, int status) {
    if (relaying) relay.relay(0);
    for (std::size_t k = 0; k < running.size(); k++) {
      if (running[k].pid != ended) continue;
      line.end();
      if (child_succeeded(running[k], status)) {
        done++;
      } else {
        failed = true;
        failures++;
      }
      running[k] = running.back();
      running.pop_back();
      break;
    }
  };
  std::size_t next = 0;
  while ((next < jobs.size() && !starting_failed) || !running.empty()) {
    // A child that cannot be started ends the starting, not the waiting.
    while (!starting_failed && next < jobs.size() && running.size() < slots) {
      const CoreJob& job = jobs[next++];
      if (verbose) {
        line.end();
        std::fprintf(stderr, "%s %s\n", program.c_str(), job.text.c_str());
      }
      std::vector<char*> child_argv;
      std::string name = executable;
      child_argv.push_back(name.data());
      std::vector<std::string> copies = job.arguments;
      for (std::string& argument : copies) child_argv.push_back(argument.data());
      child_argv.push_back(nullptr);
      pid_t pid = 0;
      const int error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, child_argv.data(), environ);
      if (error != 0) {
        line.end();
        std::fprintf(stderr, "ERROR: cannot start a process for '%s': %s\n", job.input_name.c_str(),
                     std::strerror(error));
        failed = starting_failed = true;
        break;
      }
      running.push_back({pid, job.input_name});
    }
    if (running.empty()) break;
    if (relaying) {
      line.show_files(done, static_cast<unsigned>(running.size()), failures, static_cast<unsigned>(jobs.size()));
      relay.relay(250);
    }
    int status = 0;
    const pid_t ended = waitpid(-1, &status, relaying ? WNOHANG : 0);
    if (ended == 0) continue;
    if (ended < 0) {
      if (errno == EINTR) continue;
      line.end();
      std::fprintf(stderr, "ERROR: waiting for the processes of the files failed: %s\n", std::strerror(errno));
      failed = true;
      break;
    }
    ended_child(ended, status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (relaying) relay.finish();
  line.end();
  if (!file_list.empty()) std::remove(file_list.c_str());
  return failed ? 1 : 0;
}

}  // namespace tinrise

#include "formats/text_input.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tinrise {
namespace {

// How an archive is read: the program, its arguments before the name, and
// whether the archive is its standard input instead of an argument.
struct Decompressor {
  const char* extension;
  const char* program;
  const char* arguments[2];
  bool archive_as_input;
  int warning_status;  // the exit status that says "done, with a warning"
};

constexpr Decompressor decompressors[] = {
    {".gz", "gzip", {"-d", nullptr}, true, 2},
    {".zip", "unzip", {"-p", nullptr}, false, 1},
    {".7z", "7z", {"e", "-so"}, false, 1},
    {".rar", "unrar", {"p", "-ierr"}, false, 1},
};

const Decompressor* decompressor_for(const char* name) {
  for (const Decompressor& d : decompressors) {
    if (std::strstr(name, d.extension)) return &d;
  }
  return nullptr;
}

// Starts the decompressor with its output on a pipe; the read end, or -1
// after a message. The program gets an argument vector, never a shell line,
// so no character of the name means anything to anyone but the program.
int start_decompressor(const Decompressor& d, const char* name, pid_t& child) {
  const int archive = open(name, O_RDONLY | O_CLOEXEC);
  if (archive < 0) return -1;  // the reader says it cannot open the file
  int data[2];
  int report[2];  // carries errno from a child whose exec failed
  if (pipe2(data, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "could not create pipe\n");
    close(archive);
    return -1;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "could not create pipe\n");
    close(archive);
    close(data[0]);
    close(data[1]);
    return -1;
  }
  // A name that begins with '-' would read as an option.
  std::string argument = name[0] == '-' ? std::string("./") + name : std::string(name);
  const char* argv[6];
  int argc = 0;
  argv[argc++] = d.program;
  for (const char* a : d.arguments) {
    if (a) argv[argc++] = a;
  }
  if (!d.archive_as_input) argv[argc++] = argument.c_str();
  argv[argc] = nullptr;

  child = fork();
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(d.archive_as_input ? archive : nothing, 0);
    dup2(data[1], 1);
    // The reader reports a failed decompression in one line of its own.
    dup2(nothing, 2);
    execvp(d.program, const_cast<char* const*>(argv));
    const int reason = errno;
    if (write(report[1], &reason, sizeof(reason)) < 0) _exit(127);
    _exit(127);
  }
  const int fork_error = errno;
  close(archive);
  close(data[1]);
  close(report[1]);
  if (child < 0) {
    std::fprintf(stderr, "ERROR: cannot start '%s' to decompress '%s': %s\n", d.program, name,
                 std::strerror(fork_error));
    close(data[0]);
    close(report[0]);
    return -1;
  }
  int reason = 0;
  ssize_t got;
  do {
    got = read(report[0], &reason, sizeof(reason));
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof(reason))) {
    waitpid(child, nullptr, 0);
    child = -1;
    close(data[0]);
    if (reason == ENOENT) {
      std::fprintf(stderr, "ERROR: cannot decompress '%s': program '%s' not found\n", name, d.program);
    } else {
      std::fprintf(stderr, "ERROR: cannot decompress '%s': program '%s' does not run: %s\n", name, d.program,
                   std::strerror(reason));
    }
    return -1;
  }
  return data[0];
}

}  // namespace

TextInput::TextInput() = default;

TextInput::~TextInput() { close(); }

bool TextInput::open(const char* name) {
  close();
  source_name = name;
  if (const Decompressor* d = decompressor_for(name)) {
    const int descriptor = start_decompressor(*d, name, decompressor);
    if (descriptor < 0) return false;
    file = fdopen(descriptor, "r");
    if (file == nullptr) {
      ::close(descriptor);
      reap();
      return false;
    }
    program = d->program;
    accepted_status = d->warning_status;
    piped = true;
  } else {
    file = std::fopen(name, "re");
    if (file == nullptr) return false;
    piped = false;
  }
  owned = true;
  failed = false;
  begin = end = 0;
  at_end = false;
  held = false;
  if (!block) block = std::make_unique<char[]>(block_size + 1);
  return true;
}

void TextInput::adopt(std::FILE* handle) {
  close();
  source_name = "stdin";
  file = handle;
  owned = false;
  piped = false;
  failed = false;
  begin = end = 0;
  at_end = false;
  held = false;
  if (!block) block = std::make_unique<char[]>(block_size + 1);
}

bool TextInput::fill() {
  if (at_end) return false;
  if (begin > 0) {
    std::memmove(block.get(), block.get() + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  const std::size_t got = std::fread(block.get() + end, 1, block_size - end, file);
  end += got;
  if (got == 0) {
    at_end = true;
    if (decompressor > 0) reap();
    return false;
  }
  return true;
}

bool TextInput::peek_line(Line& line) {
  if (!next_line(line)) return false;
  held = true;
  held_line = line;
  return true;
}

bool TextInput::next_line(Line& line) {
  if (file == nullptr) return false;
  if (held) {
    held = false;
    line = held_line;
    return true;
  }
  bool discarding = false;  // inside a line longer than the whole block
  for (;;) {
    char* start = block.get() + begin;
    const std::size_t available = end - begin;
    char* newline = static_cast<char*>(std::memchr(start, '\n', available));
    // The unended rest of an archive whose decompression failed is a line
    // cut anywhere, not the last line.
    if (!newline && at_end && failed) return false;
    if (newline || (at_end && available > 0)) {
      std::size_t length = newline ? static_cast<std::size_t>(newline - start) : available;
      begin += newline ? length + 1 : length;
      if (discarding) {
        start[0] = '\0';
        line = Line{start, 0, true};
        return true;
      }
      if (length > 0 && start[length - 1] == '\r') length--;
      start[length] = '\0';  // the block has one byte more than it ever holds
      line = Line{start, length, length > max_line_length};
      return true;
    }
    if (at_end) {
      if (!discarding) return false;
      block[0] = '\0';
      line = Line{block.get(), 0, true};
      return true;
    }
    if (available == block_size) {
      // No line end in a whole block: drop it and look for the line end.
      discarding = true;
      begin = end = 0;
    }
    fill();
  }
}

bool TextInput::rewind() {
  if (file == nullptr || piped) return false;
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::clearerr(file);
  begin = end = 0;
  at_end = false;
  held = false;
  return true;
}

void TextInput::reap() {
  if (decompressor <= 0) return;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(decompressor, &status, 0);
  } while (waited < 0 && errno == EINTR);
  decompressor = -1;
  if (waited < 0) return;
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == accepted_status)) return;
  failed = true;
  if (WIFEXITED(status)) {
    std::fprintf(stderr, "ERROR: decompressing '%s' with '%s' failed with exit status %d\n", source_name.c_str(),
                 program, WEXITSTATUS(status));
  } else {
    std::fprintf(stderr, "ERROR: decompressing '%s' with '%s' failed: killed by signal %d\n", source_name.c_str(),
                 program, WTERMSIG(status));
  }
}

bool TextInput::close() {
  if (file == nullptr) return !failed;
  if (decompressor > 0) {
    // The decompressor finishes (and says how) only once its output is read.
    while (!at_end) {
      begin = end = 0;
      fill();
    }
  }
  if (owned) std::fclose(file);
  file = nullptr;
  owned = false;
  reap();
  piped = false;
  return !failed;
}

}  // namespace tinrise

// Where the text point reader gets its lines: a plain file, a handle such as
// standard input, or the output of a decompressor (gzip, unzip, 7z, unrar)
// started as a child process for an archive. Lines are cut in place in one
// large block, so reading a line allocates nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace tinrise {

class TextInput final {
 public:
  // Longest line the reader parses; longer lines are reported, not parsed.
  static constexpr std::size_t max_line_length = 511;
  static constexpr std::size_t block_size = 2621440;

  struct Line {
    char* text = nullptr;     // zero-terminated, without its line end
    std::size_t length = 0;   // bytes before the line end (a NUL byte inside means binary data)
    bool too_long = false;    // longer than max_line_length; `text` holds no usable field then
  };

  TextInput();
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Opens the named file, through its decompressor when the name says it is
  // an archive. False when the file cannot be read or the decompressor cannot
  // be started (after a message naming the program).
  bool open(const char* name);
  // Reads from a handle the caller keeps (standard input).
  void adopt(std::FILE* handle);
  bool is_open() const { return file != nullptr; }
  // True when the lines come from a decompressor, which cannot go back.
  bool is_piped() const { return piped; }

  // The next line; false at the end of the input.
  bool next_line(Line& line);
  // The next line, which the next call of next_line gives again.
  bool peek_line(Line& line);
  // Back to the first line; false for pipes.
  bool rewind();
  // Reads a piped input to its end so that the decompressor can finish,
  // then closes. False when the decompressor reported a failure.
  bool close();
  // True once the decompressor ended with a failure (after its message).
  bool decompressor_failed() const { return failed; }

 private:
  bool fill();
  // Waits for the decompressor; prints and records its failure.
  void reap();

  std::FILE* file = nullptr;
  bool owned = false;
  pid_t decompressor = -1;
  bool piped = false;
  const char* program = nullptr;
  int accepted_status = 0;  // the decompressor's "finished with warnings" status
  bool failed = false;
  std::string source_name;
  std::unique_ptr<char[]> block;
  std::size_t begin = 0, end = 0;
  bool at_end = false;
  bool held = false;  // peek_line kept `held_line` for the next read
  Line held_line;
};

}  // namespace tinrise

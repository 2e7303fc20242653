// The line buffer of the text and VRML writers: fields are formatted straight
// into one block that goes to the file when it fills, so writing a point
// allocates nothing. Remembers whether any write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tinrise {

class TextOutput final {
 public:
  // Room every single field may take (a "%.15f" of the largest double).
  static constexpr std::size_t field_room = 512;

  bool open(const char* file_name);  // false when the file cannot be created
  void adopt(std::FILE* handle, const char* name);
  bool is_open() const { return file != nullptr; }

  // Where the next field goes; there is room for one field.
  char* cursor() {
    if (capacity - used < field_room) flush();
    return block.get() + used;
  }
  void advance_to(char* end) { used = static_cast<std::size_t>(end - block.get()); }
  void put(char c) {
    if (used == capacity) flush();
    block[used++] = c;
  }
  void put(const char* text);
  // Bytes handed out so far.
  std::int64_t position() const { return written + static_cast<std::int64_t>(used); }
  // Writes `text` over bytes already written at `offset`; false when the
  // output cannot seek (a pipe) or the write fails.
  bool overwrite(std::int64_t offset, const char* text);
  // Flushes and closes (a handle given by the caller is only flushed). False
  // when any write failed, after a message naming the output.
  bool close();
  bool has_failed() const { return failed; }

 private:
  void flush();

  static constexpr std::size_t capacity = 1 << 16;
  std::FILE* file = nullptr;
  bool owned = false;
  bool failed = false;
  int error = 0;
  std::string name;
  std::unique_ptr<char[]> block;
  std::size_t used = 0;
  std::int64_t written = 0;
};

}  // namespace tinrise

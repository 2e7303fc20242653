/*
 * Collects output bytes in one block and hands them to a file or a caller's handle when the block
 * is flushed. The first write failure is recorded with its errno and reported only at close. open
 * and adopt reset the counters and allocate the block once. flush adds the block's size to
 * `written`, so position() keeps counting. overwrite patches bytes already flushed by seeking
 * back, then returns to where it was.
 */
#include "formats/text_output.h"

#include <cerrno>
#include <cstring>

namespace tinrise {

bool TextOutput::open(const char* file_name) {
  file = std::fopen(file_name, "w");
  if (file == nullptr) return false;
  owned = true;
  name = file_name;
  failed = false;
  used = 0;
  written = 0;
  if (!block) block = std::make_unique<char[]>(capacity);
  return true;
}

void TextOutput::adopt(std::FILE* handle, const char* output_name) {
  file = handle;
  owned = false;
  name = output_name;
  failed = false;
  used = 0;
  written = 0;
  if (!block) block = std::make_unique<char[]>(capacity);
}

void TextOutput::put(const char* text) {
  for (; *text; text++) put(*text);
}

void TextOutput::flush() {
  if (used == 0 || file == nullptr) return;
  // After the first failure, bytes are dropped but still counted in `written`, so offsets from
  // position() stay consistent.
  if (!failed && std::fwrite(block.get(), 1, used, file) != used) {
    failed = true;
    error = errno;
  }
  written += static_cast<std::int64_t>(used);
  used = 0;
}

bool TextOutput::overwrite(std::int64_t offset, const char* text) {
  flush();
  if (failed || std::fflush(file) != 0) return false;
  const long here = std::ftell(file);
  // The output cannot seek (a pipe); clearerr drops the error flag so that later writes are not
  // refused.
  if (here < 0 || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    std::clearerr(file);
    return false;
  }
  const std::size_t length = std::strlen(text);
  const bool ok = std::fwrite(text, 1, length, file) == length;
  // Seeking back to `here` makes later flushes append at the end instead of after the patched
  // bytes.
  return std::fseek(file, here, SEEK_SET) == 0 && ok;
}

bool TextOutput::close() {
  if (file == nullptr) return !failed;
  flush();
  if (!failed && std::fflush(file) != 0) {
    failed = true;
    error = errno;
  }
  if (failed) {
    std::fprintf(stderr, "ERROR: cannot write the buffered bytes of the output\n");
    std::fprintf(stderr, "       '%s': %s\n", name.c_str(), std::strerror(error));
  }
  // A handle given through adopt stays open for the caller; a close failure is reported only when
  // no earlier failure was.
  if (owned && std::fclose(file) != 0 && !failed) {
    const int reason = errno;
    std::fprintf(stderr, "ERROR: cannot close the output file\n");
    std::fprintf(stderr, "       '%s': %s\n", name.c_str(), std::strerror(reason));
    failed = true;
  }
  file = nullptr;
  owned = false;
  return !failed;
}

}  // namespace tinrise

// File byte streams: block-buffered reading and writing over stdio with
// 64-bit positions, the read-write stream, and the opening routines.
#include "las/core/bytestream_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tinrise {
namespace {

// Requests outside 4096 bytes to 256 MiB are moved to the nearer limit: 0 gives 4096.
std::size_t usable_block_size(std::size_t requested) {
  // A tiny block would turn every item into a stdio call; a huge one is a
  // typo in an io buffer option, not a wish for gigabytes of memory.
  return std::clamp<std::size_t>(requested, 4096, std::size_t{1} << 28);
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence); }

// Full buffering of buffer_size bytes, or the warning.
std::FILE* buffered(std::FILE* file, int buffer_size) {
  // A negative size skips setvbuf but still warns; the file is returned either way.
  if (buffer_size < 0 || std::setvbuf(file, nullptr, _IOFBF, static_cast<std::size_t>(buffer_size)) != 0) {
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", buffer_size);
  }
  return file;
}

}  // namespace

std::FILE* open_binary_file(const char* file_name, FileAccess access, int buffer_size) {
  std::FILE* file = nullptr;
  switch (access) {
    // read and write map to rb and wb; write truncates an existing file.
    case FileAccess::read: file = std::fopen(file_name, "rb"); break;
    case FileAccess::write: file = std::fopen(file_name, "wb"); break;
    case FileAccess::update:
      // update keeps an existing file's bytes with rb+, and only creates a new file with wb+ when
      // that open fails.
      file = std::fopen(file_name, "rb+");
      if (!file) file = std::fopen(file_name, "wb+");
      break;
  }
  return file ? buffered(file, buffer_size) : nullptr;
}

std::FILE* open_output_file(const char* file_name, int buffer_size, bool& existing) {
  existing = false;
#ifdef _WIN32
  return open_binary_file(file_name, FileAccess::write, buffer_size);
#else
  // Without O_TRUNC, an existing file keeps its bytes until they are overwritten; existing then
  // reports a non-empty regular file. On Windows, wb truncates the file and existing stays false.
  const int descriptor = ::open(file_name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) existing = true;
  std::FILE* file = fdopen(descriptor, "wb");
  if (!file) {
    // errno is saved across close so that the caller sees why fdopen failed.
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
    return nullptr;
  }
  return buffered(file, buffer_size);
#endif
}

bool set_stdin_binary() {
#ifdef _WIN32
  if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
    std::fprintf(stderr, "ERROR: cannot set stdin to binary (untranslated) mode\n");
    return false;
  }
#endif
  // Outside Windows there is no text translation to turn off, so both functions only return true.
  return true;
}

bool set_stdout_binary() {
#ifdef _WIN32
  if (_setmode(_fileno(stdout), _O_BINARY) == -1) {
    std::fprintf(stderr, "ERROR: cannot set stdout to binary (untranslated) mode\n");
    return false;
  }
#endif
  return true;
}

// --- reading ---------------------------------------------------------------

ByteStreamInFile::ByteStreamInFile(std::FILE* file, std::size_t requested_block_size)
    : file(file), block_size(usable_block_size(requested_block_size)),
      block(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)) {
  // A pipe has no position: count from zero.
  block_position = std::max<std::int64_t>(ftello(file), 0);
  // An empty window makes the first read call refill; block_position is the file offset of
  // block[0].
  window_next = window_end = block.get();
}

ByteStreamInFile::~ByteStreamInFile() {
  // stdio has read ahead up to a whole block; seeking to the stream's own position leaves the FILE
  // where this stream stopped, for whoever reads it next. For a pipe, the bytes read ahead cannot
  // be given back.
  if (window_next != window_end && can_seek()) seek_file(file, tell(), SEEK_SET);
}

bool ByteStreamInFile::refill() {
  // The previous window's size is added first, so block_position stays the offset of block[0]: the
  // third refill after windows of 4096 and 1000 bytes sets it to 5096.
  block_position += window_end - block.get();
  const std::size_t got = std::fread(block.get(), 1, block_size, file);
  window_next = block.get();
  window_end = block.get() + got;
  return got > 0;
}

std::uint32_t ByteStreamInFile::read_byte() {
  if (window_next == window_end && !refill()) throw stream_end_of_data;
  return *window_next++;
}

void ByteStreamInFile::read_bytes(void* bytes, std::size_t byte_count) {
  auto* out = static_cast<std::uint8_t*>(bytes);
  while (byte_count > 0) {
    const std::size_t available = static_cast<std::size_t>(window_end - window_next);
    // With the window used up, a request of a block or more is read by one fread into the caller's
    // memory: with a 4096-byte block, a request of 10000 bypasses the block. The emptied window
    // sits at the new offset so that the position stays right, even after a short read.
    if (available == 0 && byte_count >= block_size) {
      // A large request goes straight into the caller's memory.
      block_position += window_end - block.get();
      window_next = window_end = block.get();
      const std::size_t got = std::fread(out, 1, byte_count, file);
      block_position += static_cast<std::int64_t>(got);
      if (got < byte_count) throw stream_end_of_data;
      return;
    }
    // Smaller requests refill the block and copy piece by piece, so one request may span several
    // refills.
    if (available == 0) {
      if (!refill()) throw stream_end_of_data;
      continue;
    }
    const std::size_t step = std::min(available, byte_count);
    std::memcpy(out, window_next, step);
    window_next += step;
    out += step;
    byte_count -= step;
  }
}

bool ByteStreamInFile::seek(std::int64_t position) {
  const std::int64_t buffered = window_end - block.get();
  // A target inside the buffered bytes, including their end, moves only the window pointer:
  // block_position 8192 with 4096 bytes buffered and a seek to 10000 set window_next to block +
  // 1808.
  if (position >= block_position && position <= block_position + buffered) {
    window_next = block.get() + (position - block_position);
    return true;
  }
  // Anywhere else, the file itself is sought and the window emptied, so the next read refills from
  // there.
  if (position < 0 || seek_file(file, position, SEEK_SET) != 0) return false;
  block_position = position;
  window_next = window_end = block.get();
  return true;
}

bool ByteStreamInFile::seek_from_end(std::int64_t distance) {
  if (distance < 0 || seek_file(file, -distance, SEEK_END) != 0) return false;
  // SEEK_END moves relative to the end, so ftello supplies the absolute offset that the window
  // needs.
  const std::int64_t position = ftello(file);
  if (position < 0) return false;
  block_position = position;
  window_next = window_end = block.get();
  return true;
}

bool ByteStreamInFile::skip_forward(std::int64_t byte_count) {
  // Within the window, or on a seekable file, skipping is a seek; a pipe is read and discarded
  // block by block, giving false if it ends first.
  if (byte_count <= window_end - window_next || can_seek()) return seek(tell() + byte_count);
  while (byte_count > 0) {
    const std::int64_t step = std::min<std::int64_t>(window_end - window_next, byte_count);
    window_next += step;
    byte_count -= step;
    if (byte_count > 0 && !refill()) return false;
  }
  return true;
}

// --- writing ---------------------------------------------------------------

ByteStreamOutFile::ByteStreamOutFile(std::FILE* file, std::size_t requested_block_size)
    : file(file), block_size(usable_block_size(requested_block_size)),
      block(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)) {
  block_position = std::max<std::int64_t>(ftello(file), 0);
  window_next = block.get();
  // Unlike the reading stream, the window spans the whole block; window_end marks where the block
  // is full.
  window_end = block.get() + block_size;
}

// Pending bytes are written on destruction; a failure there is only kept in error_number.
ByteStreamOutFile::~ByteStreamOutFile() { write_block(); }

void ByteStreamOutFile::hold_back_start(std::size_t pending) {
  // Only bytes below held_size are held: with held_size 375, block_position 0 and 4096 bytes
  // pending, bytes 0 to 374 go to held and zeros are written in their place until finish.
  const std::int64_t end = std::min<std::int64_t>(block_position + static_cast<std::int64_t>(pending), held_size);
  for (std::int64_t i = block_position; i < end; i++) {
    held[i] = block[static_cast<std::size_t>(i - block_position)];
    block[static_cast<std::size_t>(i - block_position)] = 0;
  }
  // max keeps a later, shorter rewrite of the start from shrinking what finish writes back.
  held_count = std::max(held_count, end);
}

bool ByteStreamOutFile::write_block() {
  const std::size_t pending = static_cast<std::size_t>(window_next - block.get());
  if (pending == 0) return error_number == 0;
  // Holding back runs before fwrite, while the block still holds the real bytes.
  if (overwriting && block_position < held_size) hold_back_start(pending);
  const std::size_t written = std::fwrite(block.get(), 1, pending, file);
  // The position advances by all pending bytes even after a short write; the error is kept
  // instead.
  block_position += static_cast<std::int64_t>(pending);
  written_end = std::max(written_end, block_position);
  window_next = block.get();
  if (written != pending) note_error();
  return error_number == 0;
}

void ByteStreamOutFile::note_error() {
  // Only the first error is kept, EIO when errno gives none; every later call reports failure
  // through it.
  if (error_number == 0) error_number = errno != 0 ? errno : EIO;
}

bool ByteStreamOutFile::flush() {
  write_block();
  if (std::fflush(file) != 0) note_error();
  return error_number == 0;
}

bool ByteStreamOutFile::finish() {
  // A stream that is not overwriting an existing file only needs the flush.
  if (!flush() || !overwriting) return error_number == 0;
#ifndef _WIN32
  // The old bytes beyond the new ones go first; the start, which makes the
  // file valid, comes last.
  const std::int64_t end = std::max(written_end, tell());
  struct stat status;
  // The end is the furthest byte written, since a seek back can leave tell below it. Only a longer
  // old file is truncated: an old 10 MB file whose new bytes end at 4 MB is cut to 4 MB.
  if (fstat(fileno(file), &status) != 0 || (status.st_size > end && ftruncate(fileno(file), static_cast<off_t>(end)) != 0)) {
    note_error();
    return false;
  }
#endif
  // The held start then goes to offset 0 and is flushed; held_count is cleared so that a second
  // finish does not write it again.
  if (held_count > 0) {
    if (seek_file(file, 0, SEEK_SET) != 0 ||
        std::fwrite(held, 1, static_cast<std::size_t>(held_count), file) != static_cast<std::size_t>(held_count) ||
        std::fflush(file) != 0) {
      note_error();
      return false;
    }
    held_count = 0;
  }
  // With overwriting cleared, later finish calls are plain flushes.
  overwriting = false;
  return true;
}

bool ByteStreamOutFile::write_byte(std::uint8_t byte) {
  // A full window is written out before the byte is stored; the result is false once any write has
  // failed.
  if (window_next == window_end && !write_block()) return false;
  *window_next++ = byte;
  return true;
}

bool ByteStreamOutFile::write_bytes(const void* bytes, std::size_t byte_count) {
  if (byte_count == 0) return true;
  // Data that fits is copied into the window without touching the file.
  if (byte_count <= static_cast<std::size_t>(window_end - window_next)) {
    std::memcpy(window_next, bytes, byte_count);
    window_next += byte_count;
    return true;
  }
  if (!write_block()) return false;
  // A block or more goes straight to the file, unless it lands where the start must be held back;
  // block_position and written_end follow as in write_block.
  if (byte_count >= block_size && !(overwriting && block_position < held_size)) {
    const std::size_t written = std::fwrite(bytes, 1, byte_count, file);
    block_position += static_cast<std::int64_t>(byte_count);
    written_end = std::max(written_end, block_position);
    if (written != byte_count) note_error();
    return written == byte_count;
  }
  // Large data over the held region goes through the block, one block at a time, so that
  // hold_back_start sees every byte.
  if (byte_count > block_size) {
    // The start of the file is held back through the block.
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (byte_count > 0) {
      const std::size_t part = std::min(byte_count, static_cast<std::size_t>(window_end - window_next));
      std::memcpy(window_next, from, part);
      window_next += part;
      from += part;
      byte_count -= part;
      if (byte_count > 0 && !write_block()) return false;
    }
    return true;
  }
  // Otherwise the data fits into the just-emptied block, since it is at most block_size bytes.
  std::memcpy(window_next, bytes, byte_count);
  window_next += byte_count;
  return true;
}

bool ByteStreamOutFile::seek(std::int64_t position) {
  // Pending bytes go out first so that they land at their own offset, not the new one.
  if (!write_block() || position < 0) return false;
  if (seek_file(file, position, SEEK_SET) != 0) {
    note_error();
    return false;
  }
  block_position = position;
  return true;
}

bool ByteStreamOutFile::seek_from_end() {
  // Over an existing file, its end is where this stream's bytes end.
  if (overwriting) return seek(std::max(written_end, tell()));
  // Otherwise the file's own end is used, and its offset is read back with ftello.
  if (!write_block() || seek_file(file, 0, SEEK_END) != 0) return false;
  const std::int64_t position = ftello(file);
  if (position < 0) return false;
  block_position = position;
  return true;
}

// --- reading and writing ---------------------------------------------------

void ByteStreamInOutFile::turn(Direction direction) {
  // C stdio requires a positioning call between reading and writing on an update stream; a seek by
  // 0 from the current position serves, and it is made only when the direction changes.
  if (last != Direction::none && last != direction) seek_file(file, 0, SEEK_CUR);
  last = direction;
}

std::uint32_t ByteStreamInOutFile::read_byte() {
  turn(Direction::reading);
  const int byte = std::getc(file);
  if (byte == EOF) throw stream_end_of_data;
  return static_cast<std::uint32_t>(byte);
}

void ByteStreamInOutFile::read_bytes(void* bytes, std::size_t byte_count) {
  if (byte_count == 0) return;
  turn(Direction::reading);
  if (std::fread(bytes, 1, byte_count, file) != byte_count) throw stream_end_of_data;
}

bool ByteStreamInOutFile::write_byte(std::uint8_t byte) {
  turn(Direction::writing);
  return std::fputc(byte, file) == byte;
}

bool ByteStreamInOutFile::write_bytes(const void* bytes, std::size_t byte_count) {
  if (byte_count == 0) return true;
  turn(Direction::writing);
  return std::fwrite(bytes, 1, byte_count, file) == byte_count;
}

std::int64_t ByteStreamInOutFile::tell() const { return ftello(file); }

bool ByteStreamInOutFile::seek(std::int64_t position) {
  // A seek to the current offset is skipped unless the last operation wrote, because after writing
  // a positioning call is needed before reading. last becomes none since the seek itself is that
  // call.
  if (last != Direction::writing && tell() == position) return true;
  last = Direction::none;
  return position >= 0 && seek_file(file, position, SEEK_SET) == 0;
}

bool ByteStreamInOutFile::seek_from_end(std::int64_t distance) {
  // last is cleared for the same reason; distance is measured back from the end, so it must not be
  // negative.
  last = Direction::none;
  return distance >= 0 && seek_file(file, -distance, SEEK_END) == 0;
}

}  // namespace tinrise

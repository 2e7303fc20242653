/*
 * Answers whether a run changes only the user data byte, and keeps a read's records in an unnamed
 * temporary file for a later pass. A spill is used in order: open checks the folder's free room
 * and makes the file, append writes whole records, finish flushes and rewinds, then read returns
 * them in order. Any failure calls discard, which closes the file and resets every field, so
 * ready() turns false and the caller reads the input again.
 */
#include "tool/stored_records.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include "las/core/temporary_file.h"

namespace tinrise {

// True only when storing in the user data is asked for and every other option that would change a
// point or use a layer is off.
bool heights_only_in_user_data(const HeightOptions& options) {
  return options.store_in_user_data && !options.store_as_extra_bytes && !options.replace_z && !options.drop &&
         !options.classify && !options.olay && !options.ilay;
}

bool RecordSpill::open(std::uint32_t record_size, std::uint64_t count) {
  // Opening again first drops any earlier spill, so its records and counts never carry over.
  discard();
  if (record_size == 0) return false;
  const char* folder = temporary_folder();
  struct statvfs room {};
  if (statvfs(folder, &room) != 0) return false;
  // Free blocks for unprivileged use times the fragment size, in long double so a large disk
  // cannot overflow; 1,000,000 records of 34 bytes (34 MB) need at least 136 MB free.
  const long double available = static_cast<long double>(room.f_bavail) * room.f_frsize;
  if (static_cast<long double>(count) * record_size > available / 4) return false;
  const int fd = unnamed_file_in(folder);
  if (fd < 0) return false;
  file_ = fdopen(fd, "w+b");
  // Without this close the descriptor would leak, since no FILE owns it yet.
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  record_size_ = record_size;
  return true;
}

void RecordSpill::append(const std::uint8_t* records, std::size_t count) {
  if (file_ == nullptr || finished_) return;
  // fwrite counts whole records, so a short write drops the spill and records_ only ever counts
  // records fully written.
  if (std::fwrite(records, record_size_, count, file_) != count) {
    discard();
    return;
  }
  records_ += count;
}

void RecordSpill::finish() {
  if (file_ == nullptr) return;
  // Rewinding after the flush makes the first read start at the first record.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    discard();
    return;
  }
  finished_ = true;
}

bool RecordSpill::read(std::uint8_t* records, std::size_t count) {
  if (!ready()) return false;
  if (std::fread(records, record_size_, count, file_) == count) return true;
  discard();
  return false;
}

void RecordSpill::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  record_size_ = 0;
  records_ = 0;
  finished_ = false;
}

}  // namespace tinrise

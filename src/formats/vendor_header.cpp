// The header fields the vendor-format readers share, and the byte-order
// helpers of their fixed-layout records.
#include "formats/vendor_header.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "las/core/fixed_text.h"

namespace tinrise {

// Day of the year (1-based) and year the named file was created, or last
// changed where the file system keeps no creation time.
bool file_creation_date(const char* name, std::uint16_t& day, std::uint16_t& year) {
  struct statx status;
  if (statx(AT_FDCWD, name, 0, STATX_BTIME | STATX_MTIME, &status) != 0) return false;
  // stx_mask tells whether the file system supplied a creation time; without one, the last change
  // time is used.
  const std::time_t seconds = (status.stx_mask & STATX_BTIME) ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec;
  std::tm date;
  if (localtime_r(&seconds, &date) == nullptr) return false;
  // tm_yday counts from 0 and tm_year from 1900, so 1 January gives day 1 and a tm_year of 124
  // gives 2024.
  day = static_cast<std::uint16_t>(date.tm_yday + 1);
  year = static_cast<std::uint16_t>(date.tm_year + 1900);
  return true;
}

void start_vendor_header(LASheader& header, const char* reader_name, const char* file_name) {
  header.reset();
  copy_fixed_text(header.system_identifier, sizeof(header.system_identifier), suite_system_identifier, 31);
  char software[48];
  // A reader name "abc" gives "via abc (180303)"; snprintf cuts anything past 47 characters.
  std::snprintf(software, sizeof(software), "via %s (%d)", reader_name, vendor_reader_version);
  copy_fixed_text(header.generating_software, sizeof(header.generating_software), software, 31);
  // With no name, or when the date cannot be read, the day and year are set to 1 and 2016.
  if (!file_name || !file_creation_date(file_name, header.file_creation_day, header.file_creation_year)) {
    header.file_creation_day = 1;
    header.file_creation_year = 2016;
  }
}

std::int32_t read_i32(const std::uint8_t* bytes, bool big_endian) {
  std::uint32_t value;
  // memcpy reads the four bytes without needing alignment. With big_endian set, the bytes are
  // reversed: on a little-endian host, the bytes 00 00 01 02 give 258.
  std::memcpy(&value, bytes, 4);
  if (big_endian) value = swapped_bytes(value);
  return static_cast<std::int32_t>(value);
}

void write_i32(std::uint8_t* bytes, std::int32_t value, bool big_endian) {
  std::uint32_t raw = static_cast<std::uint32_t>(value);
  // This mirrors read_i32, swapping before the copy so that the stored bytes follow the record's
  // order.
  if (big_endian) raw = swapped_bytes(raw);
  std::memcpy(bytes, &raw, 4);
}

std::FILE* open_vendor_file(const char* name) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return nullptr;
  }
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    // errno is saved first because fprintf may change it.
    const int reason = errno;
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", name);
    std::fprintf(stderr, "       '%s': %s\n", name, std::strerror(reason));
  }
  return file;
}

}  // namespace tinrise

// What every reader of a vendor format puts into the header it builds: who
// made it (this suite, via which reader) and the day the file was created.
#pragma once

#include <cstdint>
#include <cstdio>

#include "las/core/las_header.h"

namespace tinrise {

inline constexpr int vendor_reader_version = 180303;

// Resets the header, names the suite and "via <reader> (version)", and takes
// the creation day and year of the named file (1 / 2016 without a name).
void start_vendor_header(LASheader& header, const char* reader_name, const char* file_name);

// Day of the year (1-based) and year the named file was created, or last
// changed where the file system keeps no creation time.
bool file_creation_date(const char* name, std::uint16_t& day, std::uint16_t& year);

// Opens a point file of a fixed-layout format for reading; null after the
// message, which names the file and the system's reason.
std::FILE* open_vendor_file(const char* name);

// Byte-order helpers for the fixed-layout formats.
inline std::uint32_t swapped_bytes(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
std::int32_t read_i32(const std::uint8_t* bytes, bool big_endian);
void write_i32(std::uint8_t* bytes, std::int32_t value, bool big_endian);

}  // namespace tinrise

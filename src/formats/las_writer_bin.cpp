// The Terrasolid BIN writer: coordinates go from the LAS quantization to the
// file's units and origin; return numbers become echo codes.
#include "formats/las_writer_bin.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace tinrise {
namespace {

// Writes little-endian whatever the host's byte order: byte b holds bits 8b to 8b+7, and negative
// values go out as their two's-complement bits. For example, 56 becomes 38 00 00 00.
void put32(std::uint8_t* bytes, std::int32_t value) {
  const std::uint32_t raw = static_cast<std::uint32_t>(value);
  for (int b = 0; b < 4; b++) bytes[b] = static_cast<std::uint8_t>(raw >> (8 * b));
}
void put16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3. A NaN fails r == r and gives 0,
// and values past the int32 range are clamped to its ends before the cast.
std::int32_t rounded_to_i32(double value) {
  const double r = value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
  if (!(r == r)) return 0;
  return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

}  // namespace

LASwriterBIN::~LASwriterBIN() {
  if (file) close();
}

// A null name prints a message, and a null header fails without one. The handle opened here is
// owned, so close() also closes it.
bool LASwriterBIN::open(const char* name, const LASheader* header, const char* version) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (header == nullptr) return false;
  std::FILE* handle = std::fopen(name, "wb");
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", name);
    return false;
  }
  file = handle;
  owns_file = true;
  return start(header, version);
}

// This handle is only flushed by close(), never closed.
bool LASwriterBIN::open(std::FILE* handle, const LASheader* header, const char* version) {
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (header == nullptr) return false;
  file = handle;
  owns_file = false;
  return start(header, version);
}

bool LASwriterBIN::start(const LASheader* header, const char* version) {
  // A null version, or any text without "ts16", gives the 16-byte records.
  twenty_bytes = version && std::strstr(version, "ts16");
  const int type = header->point_data_format;
  // The LAS 1.4 types carry a time and (7, 8, 10) a colour as well.
  has_time = type == 1 || type >= 3;
  has_colour = type == 2 || type == 3 || type == 5 || type == 7 || type == 8 || type == 10;
  scale[0] = header->x_scale_factor;
  scale[1] = header->y_scale_factor;
  scale[2] = header->z_scale_factor;
  offset[0] = header->x_offset;
  offset[1] = header->y_offset;
  offset[2] = header->z_offset;
  // The smallest scale factor sets the units per metre as floor(1 / smallest): 0.01 gives 100, and
  // 0.003 gives 333. The check rejects zero, negative and NaN scales, and those so small that the
  // units would not fit 32 bits.
  const double smallest = std::min({scale[0], scale[1], scale[2]});
  if (!(smallest > 0.0) || !(1.0 / smallest < 2147483647.0)) {
    std::fprintf(stderr, "ERROR: scale factor %g cannot give terrasolid units per metre\n", smallest);
    close(false);
    return false;
  }
  units = std::floor(1.0 / smallest);
  // to_units adds this origin to units times the real coordinate. With offset 1000 and scale 0.01,
  // origin is -100000, and real x 1000.5 lands at 100 * 1000.5 - 100000 = 50.
  for (int k = 0; k < 3; k++) origin[k] = -offset[k] / smallest;
  // The legacy count is used unless it is 0, and then the extended one.
  announced = header->number_of_point_records ? header->number_of_point_records
                                              : static_cast<std::int64_t>(header->extended_number_of_point_records);
  point_count = announced;
  points_done = 0;
  bytes_written = 0;
  write_failed = false;

  // The 56-byte header holds its own size, a version word that differs between 20- and 16-byte
  // records, the count at byte 16 (which close patches), and the units at byte 20. It then holds
  // the three origins as raw doubles in host byte order at 24 to 47, and the time and colour flags
  // at 48 and 52.
  std::uint8_t bytes[56] = {};
  put32(bytes, 56);
  put32(bytes + 4, twenty_bytes ? 20020715 : 20010712);
  put32(bytes + 8, 970401);
  std::memcpy(bytes + 12, "CXYZ", 4);
  put32(bytes + 16, static_cast<std::int32_t>(static_cast<std::uint32_t>(announced)));
  put32(bytes + 20, static_cast<std::int32_t>(units));
  for (int k = 0; k < 3; k++) std::memcpy(bytes + 24 + 8 * k, &origin[k], 8);
  put32(bytes + 48, has_time ? 1 : 0);
  put32(bytes + 52, has_colour ? 1 : 0);
  if (std::fwrite(bytes, 1, 56, file) != 56) {
    std::fprintf(stderr, "ERROR: writing terrasolid header\n");
    write_failed = true;
    close(false);
    return false;
  }
  bytes_written = 56;
  return true;
}

std::int32_t LASwriterBIN::to_units(std::int32_t value, int axis) const {
  return rounded_to_i32(units * (scale[axis] * value + offset[axis]) + origin[axis]);
}

bool LASwriterBIN::put_point(const LASpoint& point) {
  if (file == nullptr) return false;
  const bool extended = point.extended_form != 0;
  const int number = extended ? point.extended_return_number : point.return_number;
  const int returns = extended ? point.extended_number_of_returns : point.number_of_returns;
  std::uint8_t echo = 0;
  // A single return gets echo 0. Otherwise return 1 (or 0) gets 1, the last gets 3 and any other
  // gets 2. For example, return 2 of 3 gives 2, and 3 of 3 gives 3.
  if (returns > 1) echo = number <= 1 ? 1 : (number >= returns ? 3 : 2);
  // Only the low 5 bits of the class are kept, so extended class 40 is written as 8.
  const std::uint8_t classification = (extended ? point.extended_classification : point.classification) & 31;
  std::uint8_t record[28] = {};
  std::size_t size;
  // In 20-byte records, x, y and z sit at bytes 0, 4 and 8, class at 12 and echo at 13. Bytes 14
  // and 15 stay zero, the source ID sits at 16 and the intensity at 18.
  if (twenty_bytes) {
    put32(record, to_units(point.X, 0));
    put32(record + 4, to_units(point.Y, 1));
    put32(record + 8, to_units(point.Z, 2));
    record[12] = classification;
    record[13] = echo;
    put16(record + 16, point.point_source_ID);
    put16(record + 18, point.intensity);
    size = 20;
  } else {
    record[0] = classification;
    record[1] = static_cast<std::uint8_t>(point.point_source_ID);
    // Only the low byte of the source ID is kept. The intensity keeps its low 14 bits, and the
    // echo takes the top two: intensity 100 with echo 3 is 0xC064.
    put16(record + 2, static_cast<std::uint16_t>((point.intensity & 0x3FFF) | echo << 14));
    put32(record + 4, to_units(point.X, 0));
    put32(record + 8, to_units(point.Y, 1));
    put32(record + 12, to_units(point.Z, 2));
    size = 16;
  }
  if (has_time) {
    // Units of 0.0002 seconds; times outside 32 bits are clamped, and a time
    // that is not a number (a damaged input's) is written as 0.
    const double exact = point.gps_time * 5000.0 + 0.5;
    const double ticks = exact >= 0.0 ? std::min(exact, 4294967295.0) : 0.0;
    // A time of 10.0 s gives 50000.5 and is written as 50000 ticks.
    put32(record + size, static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks)));
    size += 4;
  }
  if (has_colour) {
    // Each channel keeps its high byte, so 0xFF80 gives 0xFF. The fourth byte is zero.
    for (int c = 0; c < 3; c++) record[size + c] = static_cast<std::uint8_t>(point.rgb[c] >> 8);
    record[size + 3] = 0;
    size += 4;
  }
  // A failed write leaves the point and byte counts as they were.
  if (std::fwrite(record, 1, size, file) != size) {
    write_failed = true;
    return false;
  }
  bytes_written += static_cast<std::int64_t>(size);
  points_done++;
  return true;
}

// A second call returns bytes_written at once. The count at byte 16 is rewritten only when asked,
// when it differs from the points written and when no write failed. A stream that cannot seek
// keeps the announced count, with a message.
std::int64_t LASwriterBIN::close(bool update_point_count) {
  if (file == nullptr) return bytes_written;
  if (update_point_count && points_done != announced && !write_failed) {
    if (std::fseek(file, 16, SEEK_SET) == 0) {
      std::uint8_t count[4];
      put32(count, static_cast<std::int32_t>(static_cast<std::uint32_t>(points_done)));
      if (std::fwrite(count, 1, 4, file) != 4) write_failed = true;
    } else {
      std::fprintf(stderr, "ERROR: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n",
                   announced, points_done);
    }
  }
  if (std::fflush(file) != 0) write_failed = true;
  if (owns_file && std::fclose(file) != 0) write_failed = true;
  file = nullptr;
  return bytes_written;
}

}  // namespace tinrise

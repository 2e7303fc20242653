// The Terrasolid BIN reader: the header gives the point layout and the
// quantization (units per metre, origin); echo codes become return numbers.
#include "formats/las_reader_bin.h"

#include <cstring>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

// The header length, which is also stored in the header's first four bytes and checked against
// them.
constexpr int header_size = 56;
// The file version whose points are 20 bytes; every other version gives 16-byte points.
constexpr int version_20_byte = 20020715;

std::int32_t i32_at(const std::uint8_t* bytes) { return read_i32(bytes, false); }
// Low byte first.
std::uint16_t u16_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }
// The eight bytes in host byte order.
double f64_at(const std::uint8_t* bytes) {
  double value;
  std::memcpy(&value, bytes, 8);
  return value;
}

}  // namespace

LASreaderBIN::~LASreaderBIN() { close(); }

// Closing here leaves `file` null, so read_record and seek refuse after a failed open.
bool LASreaderBIN::fail_open() {
  close();
  return false;
}

bool LASreaderBIN::open(const char* name) {
  close();
  file = begin_open(name);
  if (file == nullptr) return false;

  // 1. The header and its recognition values.
  std::uint8_t bytes[header_size];
  if (std::fread(bytes, 1, header_size, file) != header_size) {
    std::fprintf(stderr, "ERROR: reading terrasolid header\n");
    return fail_open();
  }
  // The checks run in order: size, recognition value at byte 8, then "CXYZ" at byte 12. The
  // version at byte 4 is only kept.
  if (i32_at(bytes) != header_size) {
    std::fprintf(stderr, "ERROR: corrupt terrasolid header. size != 56.\n");
    return fail_open();
  }
  file_version = i32_at(bytes + 4);
  if (i32_at(bytes + 8) != 970401) {
    std::fprintf(stderr, "ERROR: corrupt terrasolid header. recog_val != 970401.\n");
    return fail_open();
  }
  if (std::memcmp(bytes + 12, "CXYZ", 4) != 0) {
    std::fprintf(stderr, "ERROR: corrupt terrasolid header. recog_str != CXYZ.\n");
    return fail_open();
  }
  // The count at byte 16 is taken as unsigned, so a negative stored value becomes a count above
  // two billion.
  const std::uint32_t count = static_cast<std::uint32_t>(i32_at(bytes + 16));
  const std::int32_t units = i32_at(bytes + 20);
  // Coordinates are divided by the units: zero or negative units would give
  // no or mirrored coordinates.
  if (units <= 0) {
    std::fprintf(stderr, "ERROR: terrasolid file '%s' has %d units per metre\n", name, units);
    return fail_open();
  }
  // A nonzero flag at byte 48 or 52 means each point is followed by 4 bytes of time or of colour,
  // with time first.
  has_time = i32_at(bytes + 48) != 0;
  has_colour = i32_at(bytes + 52) != 0;
  point_size = file_version == version_20_byte ? 20 : 16;
  // For example, a 16-byte point with time and colour gives a 24-byte record; the largest is 28,
  // the size of `record`.
  record_size = point_size + (has_time ? 4 : 0) + (has_colour ? 4 : 0);

  // 2-3. The point type, the count and the quantization.
  start_vendor_header(header, "LASreaderBIN", name);
  // The LAS point format follows which extras are present, and each record length is that format's
  // LAS size.
  if (has_time && has_colour) {
    header.point_data_format = 3;
    header.point_data_record_length = 34;
  } else if (has_time) {
    header.point_data_format = 1;
    header.point_data_record_length = 28;
  } else if (has_colour) {
    header.point_data_format = 2;
    header.point_data_record_length = 26;
  } else {
    header.point_data_format = 0;
    header.point_data_record_length = 20;
  }
  point_count = count;
  header.number_of_point_records = count;
  header.extended_number_of_point_records = count;
  // Coordinates become X * scale + offset, with scale 1/units and offset -origin/units. Units 100,
  // origin 5000 and stored X 15000 give 150 - 50 = 100.
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 1.0 / units;
  header.x_offset = -f64_at(bytes + 24) / units;
  header.y_offset = -f64_at(bytes + 32) / units;
  header.z_offset = -f64_at(bytes + 40) / units;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) return fail_open();

  // 4. The box from the first point and one point at every tenth of the
  // file; the counts by return start again with the real reading.
  if (point_count > 0 && read_point(true)) {
    header.min_x = header.max_x = point.dequantize_x();
    header.min_y = header.max_y = point.dequantize_y();
    header.min_z = header.max_z = point.dequantize_z();
    if (point_count > 10) {
      // Samples fall at multiples of count/10. For example, 25 points give step 2 and samples at
      // 2, 4, …, 24; each sample is passed to widen_box.
      const std::int64_t step = point_count / 10;
      for (std::int64_t i = step; i < point_count; i += step) {
        if (!seek(i) || !read_point(true)) break;
        widen_box();
      }
    }
  }
  std::memset(header.number_of_points_by_return, 0, sizeof(header.number_of_points_by_return));
  std::memset(header.extended_number_of_points_by_return, 0, sizeof(header.extended_number_of_points_by_return));
  // Also resets points_done to 0 for read_record.
  if (!seek(0)) {
    std::fprintf(stderr, "ERROR: cannot seek to the first point of terrasolid file '%s'\n", name);
    return fail_open();
  }
  start_rescaling();
  return true;
}

bool LASreaderBIN::read_point(bool quiet) {
  const std::size_t got = std::fread(record, 1, static_cast<std::size_t>(record_size), file);
  // Narrowed to unsigned for the %u messages only.
  const unsigned done = static_cast<unsigned>(points_done), total = static_cast<unsigned>(point_count);
  // Only the point part must be complete here; a short time or colour fails further down with its
  // own message.
  if (got < static_cast<std::size_t>(point_size)) {
    if (!quiet) {
      std::fprintf(stderr, point_size == 20 ? "ERROR: reading terrasolid point after %u of %u\n"
                                            : "ERROR: reading terrasolid row after %u of %u\n",
                   done, total);
    }
    return false;
  }
  int echo;
  if (point_size == 20) {
    point.X = i32_at(record);
    point.Y = i32_at(record + 4);
    point.Z = i32_at(record + 8);
    point.classification = record[12] & 31;
    // Low five bits of byte 12 are the class and low two bits of byte 13 the echo; bytes 14 and 15
    // are not read.
    echo = record[13] & 3;
    point.point_source_ID = u16_at(record + 16);
    point.intensity = u16_at(record + 18);
  } else {
    point.classification = record[0] & 31;
    point.point_source_ID = record[1];
    // The low 14 bits are the intensity and the top two bits the echo: 0xC123 gives intensity 291
    // and echo 3.
    const std::uint16_t echo_intensity = u16_at(record + 2);
    point.intensity = echo_intensity & 0x3FFF;
    echo = echo_intensity >> 14;
    point.X = i32_at(record + 4);
    point.Y = i32_at(record + 8);
    point.Z = i32_at(record + 12);
  }
  // Echo codes: single, first of many, intermediate, last of many.
  static const std::uint8_t return_of[4] = {1, 1, 2, 2}, returns_of[4] = {1, 2, 3, 2};
  // Echo 3 gives return 2 of 2, and echo 2 gives return 2 of 3.
  point.return_number = return_of[echo];
  point.number_of_returns = returns_of[echo];
  std::size_t at = static_cast<std::size_t>(point_size);
  if (has_time) {
    if (got < at + 4) {
      if (!quiet) std::fprintf(stderr, "ERROR: reading terrasolid time\n");
      return false;
    }
    // An unsigned 32-bit count scaled by 0.0002, so 5000 becomes 1.0.
    point.gps_time = static_cast<std::uint32_t>(i32_at(record + at)) * 0.0002;
    at += 4;
  }
  if (has_colour) {
    if (got < at + 4) {
      if (!quiet) std::fprintf(stderr, "ERROR: reading terrasolid color\n");
      return false;
    }
    // One byte per channel, widened to 16 bits: 255 becomes 65280. The fourth byte is not used.
    for (int c = 0; c < 3; c++) point.rgb[c] = static_cast<std::uint16_t>(record[at + c] * 256);
  }
  return true;
}

bool LASreaderBIN::read_record() {
  // Stops after point_count records, however many more the file holds.
  if (file == nullptr || points_done >= point_count) return false;
  if (!read_point(false)) {
    // A read error marks the reader failed; running out of points returns false without doing so.
    failed = true;
    return false;
  }
  rescale_point();
  // Return numbers here are only 1 or 2, so only the first two slots ever count.
  const int slot = point.return_number == 1 ? 0 : 1;
  header.number_of_points_by_return[slot]++;
  header.extended_number_of_points_by_return[slot]++;
  widen_box();
  points_done++;
  return true;
}

bool LASreaderBIN::seek(std::int64_t index) {
  // index == point_count is allowed; it places the stream after the last record.
  if (file == nullptr || index < 0 || index > point_count) return false;
  // For example, index 10 with 24-byte records seeks to byte 296.
  if (std::fseek(file, static_cast<long>(header_size + index * record_size), SEEK_SET) != 0) return false;
  points_done = index;
  return true;
}

void LASreaderBIN::close(bool close_stream) {
  (void)close_stream;
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace tinrise

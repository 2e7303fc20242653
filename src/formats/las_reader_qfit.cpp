// The QFIT reader: the header record names the record length (its byte
// order tells the file's) and where the points start; everything else the
// LAS header needs is built here.
#include "formats/las_reader_qfit.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "formats/vendor_header.h"
#include "las/core/las_attribute.h"

namespace tinrise {
namespace {

bool is_record_length(std::int32_t value) { return value == 40 || value == 48 || value == 56; }

// LAS extra-bytes data types used here.
constexpr std::uint8_t type_u8 = 1;
constexpr std::uint8_t type_i32 = 6;

}  // namespace

LASreaderQFIT::~LASreaderQFIT() { close(); }

bool LASreaderQFIT::fail_open() {
  close();
  return false;
}

bool LASreaderQFIT::open(const char* name) {
  close();
  file = begin_open(name);
  if (file == nullptr) return false;
  file_name = name;
  first_reading = true;

  // 1. The first word is the record length, in the file's byte order.
  std::uint8_t word[4];
  if (std::fread(word, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: reading QFIT header\n");
    return fail_open();
  }
  std::int32_t first = read_i32(word, false);
  swap_words = false;
  if (!is_record_length(first)) {
    first = read_i32(word, true);
    if (!is_record_length(first)) {
      std::fprintf(stderr, "ERROR: corrupt QFIT header.\n");
      return fail_open();
    }
    swap_words = true;
  }
  length = first;

  // 2. The rest of the first header record and the marker word after it
  // (its value varies between files, so it is not checked), then the
  // offset of the first point.
  if (std::fseek(file, length, SEEK_SET) != 0 || std::fread(word, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: reading %d bytes until point start offset from QFIT header\n", length);
    return fail_open();
  }
  if (std::fread(word, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: reading point start offset from QFIT header\n");
    return fail_open();
  }
  point_start = read_i32(word, swap_words);
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::fprintf(stderr, "ERROR: cannot find the size of QFIT file '%s'\n", name);
    return fail_open();
  }
  const std::int64_t file_size = std::ftell(file);
  // An offset inside the header records or past the end cannot be right:
  // counting from it would announce points the file does not hold.
  if (point_start < length + 8 || point_start > file_size) {
    std::fprintf(stderr, "ERROR: QFIT file '%s' has point start offset %" PRId64 " outside its %" PRId64 " bytes\n",
                 name, point_start, file_size);
    return fail_open();
  }
  point_count = (file_size - point_start) / length;

  // 3. The header: micro-degrees and millimetres, point type 1 with the
  // attributes.
  start_vendor_header(header, "LASreaderQFIT", name);
  header.x_scale_factor = 1e-6;
  header.y_scale_factor = 1e-6;
  header.z_scale_factor = 0.001;
  header.x_offset = header.y_offset = header.z_offset = 0.0;
  if (!add_attributes()) return fail_open();
  header.refresh_extra_bytes_vlr();
  header.point_data_format = 1;
  header.point_data_record_length = static_cast<std::uint16_t>(28 + header.attributes_size());
  header.number_of_point_records = point_count > 0xFFFFFFFFLL ? 0 : static_cast<std::uint32_t>(point_count);
  header.extended_number_of_point_records = static_cast<std::uint64_t>(point_count);
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return fail_open();

  // 4. The box from the first point and a sample of fifty more.
  if (point_count > 0) {
    if (!seek(0) || !read_point()) {
      std::fprintf(stderr, "ERROR: reading QFIT point after %u of %u\n", 0u, static_cast<unsigned>(point_count));
      return fail_open();
    }
    header.min_x = header.max_x = point.dequantize_x();
    header.min_y = header.max_y = point.dequantize_y();
    header.min_z = header.max_z = point.dequantize_z();
    if (point_count > 50) {
      const std::int64_t step = point_count / 50;
      for (std::int64_t i = step; i < point_count; i += step) {
        if (!seek(i) || !read_point()) break;
        widen_box();
      }
    }
  }
  if (!seek(0)) {
    std::fprintf(stderr, "ERROR: cannot seek to the first point of QFIT file '%s'\n", name);
    return fail_open();
  }
  start_rescaling();
  return true;
}

bool LASreaderQFIT::add_attributes() {
  struct Spec {
    const char* name;
    const char* description;
    const char* message;
  };
  static const Spec angles[] = {
      {"scan azimuth", "Scan Azimuth (degrees X 1,000)", "ERROR: initializing attribute scan_azimuth\n"},
      {"pitch", "Pitch (degrees X 1,000)", "ERROR: initializing attribute pitch\n"},
      {"roll", "Roll (degrees X 1,000)", "ERROR: initializing attribute roll\n"},
  };
  for (int a = 0; a < 3; a++) {
    LASextraAttribute attribute(type_i32, angles[a].name, angles[a].description);
    attribute.set_scale(0.001);
    if (a == 0) {
      const std::int64_t low = 0, high = 360000;
      std::memcpy(attribute.min, &low, 8);
      std::memcpy(attribute.max, &high, 8);
      attribute.options |= 0x02 | 0x04;
    }
    if (header.add_attribute(attribute) < 0) {
      std::fprintf(stderr, "%s", angles[a].message);
      return false;
    }
  }
  // Word 10 exists in the 48- and the 56-byte records alike, so both carry
  // the pulse width.
  if (length >= 48) {
    LASextraAttribute attribute(type_u8, "pulse width", "Pulse Width (digitizer samples)");
    if (header.add_attribute(attribute) < 0) {
      std::fprintf(stderr, "ERROR: initializing attribute pulse width\n");
      return false;
    }
  }
  return true;
}

bool LASreaderQFIT::read_point() {
  if (std::fread(record, 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length)) return false;
  const std::int32_t time = read_i32(record, swap_words);
  const std::int32_t latitude = read_i32(record + 4, swap_words);
  std::int32_t longitude = read_i32(record + 8, swap_words);
  const std::int32_t elevation = read_i32(record + 12, swap_words);
  const std::int32_t reflected = read_i32(record + 20, swap_words);
  const std::int32_t azimuth = read_i32(record + 24, swap_words);
  const std::int32_t pitch = read_i32(record + 28, swap_words);
  const std::int32_t roll = read_i32(record + 32, swap_words);
  // Longitudes run from 0 to 360 degrees; above 180 they are west.
  if (longitude > 180000000) longitude -= 360000000;
  point.gps_time = time * 0.001;
  point.X = longitude;
  point.Y = latitude;
  point.Z = elevation;
  point.intensity = static_cast<std::uint16_t>(reflected & 0xFFFF);
  double angle = std::round(azimuth * 0.001 - 180.0);
  if (angle < -128.0) angle = -128.0;
  if (angle > 127.0) angle = 127.0;
  point.scan_angle_rank = static_cast<std::int8_t>(angle);
  const std::int32_t angles[3] = {azimuth, pitch, roll};
  for (int a = 0; a < 3; a++) {
    if (std::uint8_t* bytes = point.attribute_bytes(a)) std::memcpy(bytes, &angles[a], 4);
  }
  if (length >= 48) {
    // The low byte of word 10 in the file's order.
    const std::uint8_t width = static_cast<std::uint8_t>(read_i32(record + 40, swap_words) & 0xFF);
    if (std::uint8_t* bytes = point.attribute_bytes(3)) *bytes = width;
  }
  return true;
}

bool LASreaderQFIT::read_record() {
  if (file == nullptr || points_done >= point_count) {
    first_reading = false;
    return false;
  }
  if (!read_point()) {
    std::fprintf(stderr, "ERROR: reading QFIT point after %u of %u\n", static_cast<unsigned>(points_done),
                 static_cast<unsigned>(point_count));
    failed = true;
    return false;
  }
  rescale_point();
  if (first_reading) widen_box();
  points_done++;
  return true;
}

bool LASreaderQFIT::seek(std::int64_t index) {
  if (file == nullptr || index < 0 || index > point_count) return false;
  if (std::fseek(file, static_cast<long>(point_start + index * length), SEEK_SET) != 0) return false;
  points_done = index;
  return true;
}

void LASreaderQFIT::close(bool close_stream) {
  (void)close_stream;
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace tinrise

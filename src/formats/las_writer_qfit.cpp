// The QFIT writer: points are re-quantized to micro-degrees and millimetres
// unless the header already has them; angles and pulse width come from the
// attributes a QFIT input carried.
#include "formats/las_writer_qfit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

// Rounds half away from zero. A NaN gives 0, and values beyond int32 are clamped to its ends.
std::int32_t rounded_to_i32(double value) {
  const double r = value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
  if (!(r == r)) return 0;
  return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Returns the index of the first attribute whose name matches in at most 32 characters, or -1 when
// none does.
int attribute_named(const LASheader& header, const char* name) {
  for (int i = 0; i < header.attribute_count(); i++) {
    if (std::strncmp(header.attributes[i].name, name, 32) == 0) return i;
  }
  return -1;
}

}  // namespace

LASwriterQFIT::~LASwriterQFIT() {
  if (file) close();
}

// A null name prints a message, and a null header fails without one. A handle opened here is
// closed by close(); one given to the other overload is only flushed.
bool LASwriterQFIT::open(const char* name, const LASheader* source, int record_length) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (source == nullptr) return false;
  std::FILE* handle = std::fopen(name, "wb");
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", name);
    return false;
  }
  file = handle;
  owns_file = true;
  return start(source, record_length);
}

bool LASwriterQFIT::open(std::FILE* handle, const LASheader* source, int record_length) {
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (source == nullptr) return false;
  file = handle;
  owns_file = false;
  return start(source, record_length);
}

bool LASwriterQFIT::start(const LASheader* source, int record_length) {
  // Only the pointer is kept. put_point and attribute_value read the header on every point, so it
  // must outlive the writing.
  header = source;
  bytes_written = 0;
  points_done = 0;
  write_failed = false;
  // The limits of ±361 let through longitudes from -180 up to 360 degrees.
  if (header->min_x < -361 || header->min_y < -361 || header->max_x > 361 || header->max_y > 361) {
    std::fprintf(stderr, "ERROR: bounding box (%g %g / %g %g) exceeds longitude / latitude\n", header->min_x,
                 header->min_y, header->max_x, header->max_y);
    close(false);
    return false;
  }
  // The test uses exact comparisons, so only a header with scales of exactly 1e-6, 1e-6 and 0.001
  // and zero offsets keeps its integers. Any other header is re-quantized point by point.
  requantize = header->x_scale_factor != 1e-6 || header->y_scale_factor != 1e-6 || header->z_scale_factor != 0.001 ||
               header->x_offset != 0.0 || header->y_offset != 0.0 || header->z_offset != 0.0;
  azimuth_index = attribute_named(*header, "scan azimuth");
  pitch_index = attribute_named(*header, "pitch");
  roll_index = attribute_named(*header, "roll");
  pulse_width_index = attribute_named(*header, "pulse width");
  if (record_length == 0) {
    length = pulse_width_index >= 0 ? 48 : 40;
  } else if (record_length == 40 || record_length == 48 || record_length == 56) {
    length = record_length;
  } else {
    std::fprintf(stderr, "WARNING: version %d of QFIT unknown ... using 48\n", record_length);
    length = 48;
  }
  // The extended count is used unless it is 0, and then the legacy one.
  point_count = static_cast<std::int64_t>(header->extended_number_of_point_records
                                              ? header->extended_number_of_point_records
                                              : header->number_of_point_records);

  // Two header records, each `length` bytes long. The first holds the length word and a text; the
  // second holds -9000000, then the byte offset where points begin (2 * length, so 96 for 48-byte
  // records), then the system identifier.
  std::uint8_t bytes[2 * 56] = {};
  write_i32(bytes, length, false);
  if (std::fwrite(bytes, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: while writing version of QFIT header\n");
    write_failed = true;
    return false;
  }
  std::memset(bytes, 0, sizeof(bytes));
  // snprintf stops the text within length - 4 bytes, and the memset leaves the rest of the record
  // zero.
  std::snprintf(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length - 4), "via LASwriterQFIT (version %d)",
                vendor_reader_version);
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(length - 4), file) != static_cast<std::size_t>(length - 4)) {
    std::fprintf(stderr, "ERROR: writing first header record of QFIT header\n");
    write_failed = true;
    return false;
  }
  write_i32(bytes, -9000000, false);
  if (std::fwrite(bytes, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: while writing -9000000 into QFIT header\n");
    write_failed = true;
    return false;
  }
  write_i32(bytes, 2 * length, false);
  if (std::fwrite(bytes, 1, 4, file) != 4) {
    std::fprintf(stderr, "ERROR: while writing offset into QFIT header\n");
    write_failed = true;
    return false;
  }
  std::memset(bytes, 0, sizeof(bytes));
  std::snprintf(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length - 8), "%s", suite_system_identifier);
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(length - 8), file) != static_cast<std::size_t>(length - 8)) {
    std::fprintf(stderr, "ERROR: writing second header record of QFIT header\n");
    write_failed = true;
    return false;
  }
  bytes_written = 2 * length;
  return true;
}

// The raw value is read in host byte order and then scaled and offset when the attribute has them.
// For example, type 3 with value 10000 and scale 0.001 gives 10.0. A missing index, missing bytes
// or an unknown type gives the fallback.
double LASwriterQFIT::attribute_value(const LASpoint& point, int index, double fallback) const {
  if (index < 0) return fallback;
  const std::uint8_t* bytes = point.attribute_bytes(index);
  if (bytes == nullptr) return fallback;
  const LASextraAttribute& a = header->attributes[index];
  double raw;
  switch (a.data_type) {
    case 1: raw = bytes[0]; break;
    case 2: raw = static_cast<std::int8_t>(bytes[0]); break;
    case 3: { std::uint16_t v; std::memcpy(&v, bytes, 2); raw = v; break; }
    case 4: { std::int16_t v; std::memcpy(&v, bytes, 2); raw = v; break; }
    case 5: { std::uint32_t v; std::memcpy(&v, bytes, 4); raw = v; break; }
    case 6: { std::int32_t v; std::memcpy(&v, bytes, 4); raw = v; break; }
    case 7: { std::uint64_t v; std::memcpy(&v, bytes, 8); raw = static_cast<double>(v); break; }
    case 8: { std::int64_t v; std::memcpy(&v, bytes, 8); raw = static_cast<double>(v); break; }
    case 9: { float v; std::memcpy(&v, bytes, 4); raw = v; break; }
    case 10: { double v; std::memcpy(&v, bytes, 8); raw = v; break; }
    default: return fallback;
  }
  return raw * (a.has_scale() ? a.scale[0] : 1.0) + (a.has_offset() ? a.offset[0] : 0.0);
}

bool LASwriterQFIT::put_point(const LASpoint& point) {
  if (file == nullptr) return false;
  std::int32_t X = point.X, Y = point.Y, Z = point.Z;
  // Re-quantization gives micro-degrees for x and y and millimetres for z. For example, -70.5
  // degrees becomes -70500000, which the next line turns into 289500000.
  if (requantize) {
    X = rounded_to_i32(header->dequantize_x(point.X) * 1e6);
    Y = rounded_to_i32(header->dequantize_y(point.Y) * 1e6);
    Z = rounded_to_i32(header->dequantize_z(point.Z) * 1000.0);
  }
  if (X < 0) X += 360000000;  // the file counts longitudes from 0 to 360 degrees
  // Word layout: 0 time, 1 latitude, 2 longitude, 3 elevation, 5 intensity, 6 azimuth, 7 pitch, 8
  // roll, 10 pulse width. The other words stay zero.
  std::int32_t words[14] = {};
  // Milliseconds of the absolute time, so 12.3456 s becomes 12346.
  words[0] = rounded_to_i32(std::fabs(point.gps_time * 1000.0));
  words[1] = Y;
  words[2] = X;
  words[3] = Z;
  words[5] = point.intensity;
  // The reader takes the scan angle as azimuth - 180 degrees; the writer
  // gives it back the same way, so a point keeps its angle both ways.
  const double azimuth = (point.scan_angle_rank + 180.0) * 1000.0;
  words[6] = rounded_to_i32(attribute_value(point, azimuth_index, azimuth * 0.001) * 1000.0);
  words[7] = rounded_to_i32(attribute_value(point, pitch_index, 0.0) * 1000.0);
  words[8] = rounded_to_i32(attribute_value(point, roll_index, 0.0) * 1000.0);
  // The pulse width is kept only in records of 48 bytes or more, masked to 8 bits, so 300 is
  // written as 44.
  if (length >= 48) words[10] = rounded_to_i32(attribute_value(point, pulse_width_index, 0.0)) & 0xFF;
  std::uint8_t record[56];
  // Only the first length / 4 words are written: 10, 12 or 14.
  for (int w = 0; w < length / 4; w++) write_i32(record + 4 * w, words[w], false);
  if (std::fwrite(record, 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length)) {
    write_failed = true;
    return false;
  }
  bytes_written += length;
  points_done++;
  return true;
}

// The update flag is ignored, because the header written by start carries no point count.
std::int64_t LASwriterQFIT::close(bool) {
  if (file == nullptr) return bytes_written;
  if (std::fflush(file) != 0) write_failed = true;
  if (owns_file && std::fclose(file) != 0) write_failed = true;
  file = nullptr;
  return bytes_written;
}

}  // namespace tinrise

// The shapefile reader: the big-endian file code, length and record
// headers, the little-endian rest; each record is read whole (its length
// checked against what the file still holds) and its points delivered.
#include "formats/las_reader_shp.h"

#include <cstring>

#include "formats/vendor_header.h"

namespace tinrise {
namespace {

// The main file header is always 100 bytes; the first record starts right after it.
constexpr int shp_header_size = 100;

// A shapefile mixes byte orders: the file code, the file length and the record headers are
// big-endian, the version, the type, the box and the coordinates little-endian.
std::int32_t big_i32(const std::uint8_t* bytes) { return read_i32(bytes, true); }
std::int32_t little_i32(const std::uint8_t* bytes) { return read_i32(bytes, false); }
// The eight bytes are copied as they lie, so the value is read in the host's byte order.
double little_f64(const std::uint8_t* bytes) {
  double value;
  std::memcpy(&value, bytes, 8);
  return value;
}

// Types 1, 11 and 21 hold one point per record; the multipoint types hold a counted list.
bool is_multipoint(int type) { return type == 8 || type == 18 || type == 28; }

}  // namespace

LASreaderSHP::~LASreaderSHP() { close(); }

bool LASreaderSHP::fail_open() {
  close();
  return false;
}

bool LASreaderSHP::open(const char* name) {
  close();
  file = begin_open(name);
  if (file == nullptr) return false;
  file_name = name;

  std::uint8_t bytes[shp_header_size];
  if (std::fread(bytes, 1, shp_header_size, file) != shp_header_size) {
    std::fprintf(stderr, "ERROR: reading 100 byte shapefile header of '%s'\n", name);
    return fail_open();
  }
  const std::int32_t code = big_i32(bytes);
  if (code != 9994) {
    std::fprintf(stderr, "ERROR: wrong shapefile code %d != 9994\n", code);
    return fail_open();
  }
  const std::int32_t version = little_i32(bytes + 28);
  if (version != 1000) {
    std::fprintf(stderr, "ERROR: wrong shapefile version %d != 1000\n", version);
    return fail_open();
  }
  type = little_i32(bytes + 32);
  if (type != 1 && type != 11 && type != 21 && !is_multipoint(type)) {
    std::fprintf(stderr, "ERROR: wrong shape type %d != 1,11,21,8,18,28\n", type);
    return fail_open();
  }
  // Only types 11 and 18 have their z read; for the measured types 21 and 28 z stays 0.
  has_z = type == 11 || type == 18;
  if (std::fseek(file, 0, SEEK_END) != 0) return fail_open();
  // The size comes from seeking to the end; ftell gives -1 on failure, which rejects the file.
  file_size = std::ftell(file);
  if (file_size < 0) return fail_open();

  // The count the file length announces, in 16-bit words, as if every
  // point were in a record of its own (multipoints: all in one record).
  const std::int64_t words = big_i32(bytes + 24);
  std::int64_t count = 0;
  switch (type) {
    // The length counts 16-bit words and the 100-byte header is 50 of them: a 1000-byte point file
    // holds 500 words, so (500 - 50) / 14 = 32 points.
    case 1: count = (words - 50) / 14; break;
    case 11: count = (words - 50) / 22; break;
    case 21: count = (words - 50) / 18; break;
    case 8: count = (words - 70) / 8; break;
    case 18: count = (words - 86) / 16; break;
    default: count = (words - 78) / 12; break;
  }
  // A length shorter than the header would give a negative count; the header then announces zero
  // points.
  if (count < 0) count = 0;
  // A disagreeing length only warns; the count stays the one derived from the header, while
  // reading stops at the real end of the file.
  if (words * 2 != file_size) {
    std::fprintf(stderr, "WARNING: shapefile '%s' holds %lld bytes but its header announces %lld\n", name,
                 static_cast<long long>(file_size), static_cast<long long>(words * 2));
  }

  start_vendor_header(header, "LASreaderSHP", name);
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  file_quantizer.x_scale_factor = file_quantizer.y_scale_factor = file_quantizer.z_scale_factor = 0.01;
  file_quantizer.x_offset = file_quantizer.y_offset = file_quantizer.z_offset = 0.0;
  // Assigning through the base-class reference copies only the scale factors and offsets into the
  // header, leaving its other fields as set above.
  static_cast<LAScoordinateQuantizer&>(header) = file_quantizer;
  // The box is taken from the shapefile header as it stands, not computed from the points.
  header.min_x = little_f64(bytes + 36);
  header.min_y = little_f64(bytes + 44);
  header.max_x = little_f64(bytes + 52);
  header.max_y = little_f64(bytes + 60);
  header.min_z = little_f64(bytes + 68);
  header.max_z = little_f64(bytes + 76);
  header.number_of_point_records = static_cast<std::uint32_t>(count);
  header.number_of_points_by_return[0] = static_cast<std::uint32_t>(count);
  header.extended_number_of_point_records = static_cast<std::uint64_t>(count);
  header.extended_number_of_points_by_return[0] = static_cast<std::uint64_t>(count);
  point_count = count;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) return fail_open();
  // Each point is one return of its own, as the header counts them.
  point.return_number = 1;
  point.number_of_returns = 1;
  // The record position has to be set before start_rescaling, and the first read then fetches the
  // first record.
  rewind_records();
  start_rescaling();
  return true;
}

void LASreaderSHP::rewind_records() {
  // Zeroing record_points and record_next makes the next read_record call next_record, which
  // starts at the first record header.
  record_offset = shp_header_size;
  record_points = record_next = 0;
  points_done = 0;
}

bool LASreaderSHP::next_record() {
  for (;;) {
    // Ending exactly at a record boundary is the normal end with no message; ending inside a
    // record header sets failed.
    if (record_offset >= file_size) return false;  // no further record
    if (record_offset + 8 > file_size) {
      std::fprintf(stderr, "ERROR: shapefile '%s' ends inside the header of record %d after %lld points\n",
                   file_name.c_str(), record_number + 1, static_cast<long long>(points_done));
      failed = true;
      return false;
    }
    std::uint8_t head[8];
    if (std::fseek(file, static_cast<long>(record_offset), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) {
      return false;
    }
    record_number = big_i32(head);
    // The stored length counts 16-bit words of content after the 8-byte record header, so a value
    // of 10 means 20 bytes.
    const std::int64_t length = static_cast<std::int64_t>(big_i32(head + 4)) * 2;
    // A record longer than the rest of the file, or too short for its shape
    // type, is cut: the reading ends there.
    if (length < 4 || length > file_size - record_offset - 8) {
      std::fprintf(stderr, "ERROR: shapefile record %d of '%s' is cut short after %lld points\n", record_number,
                   file_name.c_str(), static_cast<long long>(points_done));
      failed = true;
      return false;
    }
    content.resize(static_cast<std::size_t>(length));
    if (std::fread(content.data(), 1, content.size(), file) != content.size()) {
      std::fprintf(stderr, "ERROR: shapefile record %d of '%s' is cut short after %lld points\n", record_number,
                   file_name.c_str(), static_cast<long long>(points_done));
      failed = true;
      return false;
    }
    // The offset moves past the record before it is inspected, so a record skipped below is not
    // read again.
    record_offset += 8 + length;
    const std::int32_t record_type = little_i32(content.data());
    if (record_type != type) std::fprintf(stderr, "WARNING: wrong shape type %d != %d in record\n", record_type, type);

    // Where the points lie, by the file's shape type.
    std::int64_t needed;
    // Multipoint content is type (4 bytes), box (32) and count at 36, then x and y pairs from 40;
    // for three points the z range lies at 88 to 104, z values start at 104, and a Z record needs
    // 128 bytes.
    if (is_multipoint(type)) {
      if (content.size() < 40) {
        needed = 40;
        record_points = 0;
      } else {
        record_points = little_i32(content.data() + 36);
        xy_at = 40;
        const std::int64_t n = record_points < 0 ? 0 : record_points;
        z_at = 40 + 16 * n + 16;
        needed = has_z ? 40 + 24 * n + 16 : 40 + 16 * n;
      }
    } else {
      // A single point lies at 4 (x) and 12 (y), with z at 20 for type 11, so 28 bytes suffice
      // there and 20 for the others.
      record_points = 1;
      xy_at = 4;
      z_at = 20;
      needed = has_z ? 28 : 20;
    }
    if (record_points < 0 || static_cast<std::int64_t>(content.size()) < needed) {
      // A record of another type (a null shape, say) holds no points of the
      // file's type; one of the file's type that does not hold what it
      // announces is damaged.
      if (record_type != type) continue;
      // Reached only by a record of the file's own type whose length is too short for its
      // announced points or whose count is negative.
      std::fprintf(stderr, "ERROR: shapefile record %d of '%s' holds %lld bytes, too few for its points\n",
                   record_number, file_name.c_str(), static_cast<long long>(content.size()));
      failed = true;
      return false;
    }
    record_next = 0;
    // Records with zero points, such as an empty multipoint, are passed over and the loop reads
    // the next one.
    if (record_points > 0) return true;
  }
}

bool LASreaderSHP::read_record() {
  if (file == nullptr) return false;
  // A new record is fetched only when every point of the current one has been delivered.
  if (record_next >= record_points && !next_record()) return false;
  // Point i of the record sits at xy_at + 16 × i, and its z at z_at + 8 × i.
  const std::uint8_t* xy = content.data() + xy_at + 16 * static_cast<std::size_t>(record_next);
  point.X = file_quantizer.quantize_x(little_f64(xy));
  point.Y = file_quantizer.quantize_y(little_f64(xy + 8));
  point.Z = has_z ? file_quantizer.quantize_z(
                        little_f64(content.data() + z_at + 8 * static_cast<std::size_t>(record_next)))
                  : 0;
  rescale_point();
  record_next++;
  points_done++;
  return true;
}

// No upper bound is checked here: seeking past the last point fails only when reading runs out of
// records.
bool LASreaderSHP::seek(std::int64_t index) {
  if (file == nullptr || index < 0) return false;
  if (index < points_done) rewind_records();
  while (points_done < index) {
    if (!read_record()) return false;
  }
  return true;
}

void LASreaderSHP::close(bool close_stream) {
  (void)close_stream;
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace tinrise

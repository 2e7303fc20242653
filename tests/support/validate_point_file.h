// Checks a LAS or .kpz file the tool wrote against itself: every header field
// that describes the records (counts, counts by return, bounding box, record
// length, the chain of variable-length records, the file's size) against the
// records it holds. The header is read from the bytes at their fixed offsets;
// uncompressed records are read from the bytes too, compressed ones through
// the library's reader, which is the only decoder there is.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "las/io/las_reader_las.h"
#include "support/las_bytes.h"

namespace tinrise::test {

namespace validate_detail {

inline std::string say(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string say(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  return text;
}

// Bytes of the fields every record of a point type holds.
inline int base_record_size(int type) {
  static const int sizes[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  return type >= 0 && type <= 10 ? sizes[type] : -1;
}

struct Tally {
  std::uint64_t count = 0;
  std::uint64_t by_return[16] = {};
  std::int32_t min[3] = {0, 0, 0}, max[3] = {0, 0, 0};

  void add(const std::int32_t xyz[3], int return_number) {
    for (int i = 0; i < 3; i++) {
      if (count == 0 || xyz[i] < min[i]) min[i] = xyz[i];
      if (count == 0 || xyz[i] > max[i]) max[i] = xyz[i];
    }
    by_return[return_number & 15]++;
    count++;
  }
};

}  // namespace validate_detail

// Empty when the file is valid, else the first disagreement found.
inline std::string validate_point_file(const std::string& path) {
  using validate_detail::say;
  const Bytes b = read_file_bytes(path);
  if (b.size() < 227 || std::memcmp(b.data(), "LASF", 4) != 0) return say("not a LAS file (%zu bytes)", b.size());
  const int minor = b[25];
  if (b[24] != 1 || minor > 4) return say("version %d.%d", b[24], minor);
  const std::uint16_t header_size = get<std::uint16_t>(b, 94);
  const int needed_header = minor >= 4 ? 375 : minor == 3 ? 235 : 227;
  if (header_size < needed_header || header_size > b.size()) return say("header_size %u", header_size);
  const std::uint32_t offset = get<std::uint32_t>(b, 96);
  const std::uint32_t vlr_count = get<std::uint32_t>(b, 100);
  const std::uint8_t format = b[104];
  const int type = format & 0x3F;
  const bool compressed = (format & 0x80) != 0;
  const int length = get<std::uint16_t>(b, 105);
  const int base = validate_detail::base_record_size(type);
  if (base < 0 || length < base) return say("point type %d with record length %d", type, length);
  if (offset < header_size || offset > b.size()) return say("offset_to_point_data %u", offset);

  // The chain of records ends at or before the points, and holds the
  // compressor's record exactly when the points are compressed.
  std::size_t at = header_size;
  bool has_compressor = false;
  int attributes_size = 0;
  for (std::uint32_t k = 0; k < vlr_count; k++) {
    if (at + 54 > offset) return say("VLR %u of %u starts at %zu, beyond the points at %u", k, vlr_count, at, offset);
    const std::uint16_t payload = get<std::uint16_t>(b, at + 20);
    if (at + 54 + payload > offset) return say("VLR %u of %u ends beyond the points", k, vlr_count);
    const std::string user(reinterpret_cast<const char*>(b.data() + at + 2), strnlen(reinterpret_cast<const char*>(b.data() + at + 2), 16));
    const std::uint16_t id = get<std::uint16_t>(b, at + 18);
    if (user == "pakmor encoded" && id == 22204) has_compressor = true;
    if (user == "LASF_Spec" && id == 4) {
      if (payload % 192 != 0) return say("extra-bytes record of %u bytes", payload);
      for (std::size_t a = at + 54; a < at + 54 + payload; a += 192) {
        const int data_type = b[a + 2];
        static const int sizes[11] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
        if (data_type == 0) {
          attributes_size += b[a + 3];
        } else if (data_type <= 10) {
          attributes_size += sizes[data_type];
        } else if (data_type <= 30) {
          attributes_size += sizes[(data_type - 1) % 10 + 1] * ((data_type - 1) / 10 + 1);
        } else {
          return say("extra-bytes attribute of data type %d", data_type);
        }
      }
    }
    at += 54 + payload;
  }
  if (compressed != has_compressor) return say("compressed bit %d but compressor record %d", compressed, has_compressor);
  if (base + attributes_size > length) return say("attributes of %d bytes beyond record length %d", attributes_size, length);

  const std::uint32_t legacy_count = get<std::uint32_t>(b, 107);
  const std::uint64_t extended_count = minor >= 4 ? get<std::uint64_t>(b, 247) : 0;
  const std::uint64_t count = minor >= 4 && legacy_count == 0 ? extended_count : legacy_count;
  if (minor >= 4 && legacy_count != 0 && legacy_count != extended_count) {
    return say("legacy count %u but extended count %" PRIu64, legacy_count, extended_count);
  }
  double scale[3], shift[3], box_max[3], box_min[3];
  for (int i = 0; i < 3; i++) {
    scale[i] = get<double>(b, 131 + 8 * i);
    shift[i] = get<double>(b, 155 + 8 * i);
    box_max[i] = get<double>(b, 179 + 16 * i);
    box_min[i] = get<double>(b, 187 + 16 * i);
    if (!(scale[i] != 0.0)) return say("scale factor %d is %g", i, scale[i]);
  }

  const std::uint64_t first_evlr = minor >= 4 ? get<std::uint64_t>(b, 235) : 0;
  const std::uint32_t evlr_count = minor >= 4 ? get<std::uint32_t>(b, 243) : 0;
  validate_detail::Tally tally;
  if (!compressed) {
    // The records fill the bytes from the points to the extended records,
    // or to the end of the file.
    const std::uint64_t end = evlr_count > 0 ? first_evlr : b.size();
    if (end < offset || end > b.size()) return say("EVLRs at %" PRIu64 " of %zu bytes", end, b.size());
    if ((end - offset) % length != 0) {
      return say("%" PRIu64 " bytes of records are not whole records of %d bytes", end - offset, length);
    }
    const std::uint64_t held = (end - offset) / length;
    for (std::uint64_t k = 0; k < held; k++) {
      const std::size_t r = offset + static_cast<std::size_t>(k) * length;
      const std::int32_t xyz[3] = {get<std::int32_t>(b, r), get<std::int32_t>(b, r + 4), get<std::int32_t>(b, r + 8)};
      tally.add(xyz, type >= 6 ? b[r + 14] & 15 : b[r + 14] & 7);
    }
  } else {
    LASreaderLAS reader;
    if (!reader.open(path.c_str())) return "the compressed points cannot be opened";
    while (reader.next_point()) {
      const LASpoint& p = reader.point;
      const std::int32_t xyz[3] = {p.X, p.Y, p.Z};
      tally.add(xyz, type >= 6 ? p.extended_return_number : p.return_number);
    }
    if (reader.read_failed()) return say("the compressed points fail to decode after %" PRIu64, tally.count);
    reader.close();
  }
  if (tally.count != count) return say("header says %" PRIu64 " points, records hold %" PRIu64, count, tally.count);

  // Counts by return: the legacy five (which may be zero only where the
  // count does not fit them or the point type has its own), and all fifteen
  // in LAS 1.4.
  const bool legacy_may_be_zero = type >= 6 || count > 0xFFFFFFFFull;
  if (legacy_count == 0 && count > 0 && !legacy_may_be_zero) return say("legacy count 0 for %" PRIu64, count);
  for (int r = 1; r <= 5; r++) {
    const std::uint32_t legacy = get<std::uint32_t>(b, 111 + 4 * (r - 1));
    const bool zero_allowed = legacy_count == 0 && legacy_may_be_zero;
    if (legacy != tally.by_return[r] && !(zero_allowed && legacy == 0)) {
      return say("header says %u points of return %d, records hold %" PRIu64, legacy, r, tally.by_return[r]);
    }
  }
  if (minor >= 4) {
    for (int r = 1; r <= 15; r++) {
      const std::uint64_t extended = get<std::uint64_t>(b, 255 + 8 * (r - 1));
      if (extended != tally.by_return[r]) {
        return say("header says %" PRIu64 " points of extended return %d, records hold %" PRIu64, extended, r,
                   tally.by_return[r]);
      }
    }
  }
  static const char axis[3] = {'x', 'y', 'z'};
  if (tally.count > 0) {
    for (int i = 0; i < 3; i++) {
      const double low = tally.min[i] * scale[i] + shift[i];
      const double high = tally.max[i] * scale[i] + shift[i];
      if (low < box_min[i] || high > box_max[i]) {
        return say("header's %c range %.10g to %.10g does not hold the records' %.10g to %.10g", axis[i], box_min[i],
                   box_max[i], low, high);
      }
    }
  }

  // The extended records follow one another to the end of the file.
  if (evlr_count > 0) {
    std::uint64_t e = first_evlr;
    for (std::uint32_t k = 0; k < evlr_count; k++) {
      if (e + 60 > b.size()) return say("EVLR %u of %u starts beyond the file", k, evlr_count);
      const std::uint64_t payload = get<std::uint64_t>(b, e + 20);
      if (payload > b.size() - e - 60) return say("EVLR %u of %u ends beyond the file", k, evlr_count);
      e += 60 + payload;
    }
    if (e != b.size()) return say("the EVLRs end at %" PRIu64 " of %zu bytes", e, b.size());
  }
  return "";
}

}  // namespace tinrise::test

/*
 * Writes each point as one line of text whose fields follow a parse string, one character per
 * field, where a digit picks an extra-bytes attribute. configure checks the header, separator and
 * parse string before any output exists, and for PTS or PTX output it takes the header lines and,
 * when asked, the parse string from records stored in the header. compile turns the string into
 * steps and per-attribute decimals. write_header_lines then writes the count line or the PTX grid
 * and matrices, put_point writes one line per point through the output's cursor, and close
 * rewrites the PTS count in place when the number written differs from the one announced.
 */
#include "formats/las_writer_txt.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "formats/pts_ptx_records.h"

namespace tinrise {
namespace {

// Printed to standard error, line by line, after an unknown symbol in the parse string.
const char* const writer_help[] = {
    "       'x' : the x coordinate\n",
    "       'y' : the y coordinate\n",
    "       'z' : the z coordinate\n",
    "       't' : the gps time\n",
    "       'R' : the red channel of the RGB field\n",
    "       'G' : the green channel of the RGB field\n",
    "       'B' : the blue channel of the RGB field\n",
    "       's' : a string or a number that we don't care about\n",
    "       'i' : the intensity\n",
    "       'a' : the scan angle\n",
    "       'n' : the number of returns of that given pulse\n",
    "       'r' : the number of the return\n",
    "       'c' : the classification\n",
    "       'u' : the user data\n",
    "       'p' : the point source ID\n",
    "       'e' : the edge of flight line flag\n",
    "       'd' : the direction of scan flag\n",
    "       'h' : the withheld flag\n",
    "       'k' : the keypoint flag\n",
    "       'g' : the synthetic flag\n",
    "       'o' : the overlap flag\n",
    "       'l' : the scanner channel\n",
    "       'M' : the index of the point\n",
    "       'w' : the wavepacket descriptor index\n",
    "       'W' : all wavepacket attributes\n",
    "       'X' : the unscaled and unoffset integer x coordinate\n",
    "       'Y' : the unscaled and unoffset integer y coordinate\n",
    "       'Z' : the unscaled and unoffset integer z coordinate\n",
};

// Maps a separator name to its character: "dot" and "period" both give '.', and "hyphen" and
// "minus" both give '-'. An unknown name returns false and leaves `separator` as it was.
bool separator_of(const char* name, char& separator) {
  static constexpr struct { const char* name; char character; } names[] = {
      {"comma", ','}, {"tab", '\t'}, {"dot", '.'},     {"period", '.'}, {"colon", ':'},
      {"semicolon", ';'}, {"hyphen", '-'}, {"minus", '-'}, {"space", ' '},
  };
  for (const auto& entry : names) {
    if (std::strcmp(name, entry.name) == 0) {
      separator = entry.character;
      return true;
    }
  }
  return false;
}

// "%g" when that reads back as the same number, else as many digits as it
// takes: matrices and attribute values survive being written as text.
char* write_exact(char* out, double value) {
  // For example, 0.1 prints "0.1", which reads back. 1234567.0 prints "1.23457e+06", which reads
  // back as 1234570, so the loop tries 7 digits and gets "1234567". A NaN skips the loop. The
  // returned pointer is the end of the text, and the caller needs 40 characters of room.
  int length = std::snprintf(out, 40, "%g", value);
  if (value == value && std::strtod(out, nullptr) != value) {
    for (int digits = 7; digits <= 17; digits++) {
      length = std::snprintf(out, 40, "%.*g", digits, value);
      if (std::strtod(out, nullptr) == value) break;
    }
  }
  return out + length;
}

char* write_exact_float(char* out, float value) {
  int length = std::snprintf(out, 40, "%g", value);
  if (value == value && std::strtof(out, nullptr) != value) {
    // Nine significant digits always read back as the same float, so the loop ends by 9.
    for (int digits = 7; digits <= 9; digits++) {
      length = std::snprintf(out, 40, "%.*g", digits, value);
      if (std::strtof(out, nullptr) == value) break;
    }
  }
  return out + length;
}

// Only these four exact strings count; anything else draws a warning for PTS or PTX output.
bool is_pts_parse_string(const std::string& parse) {
  return parse == "xyz" || parse == "xyzi" || parse == "xyziRGB" || parse == "xyzRGB";
}

}  // namespace

LASwriterTXT::LASwriterTXT() = default;

// The destructor closes with the count update, so a PTS count line is still corrected.
LASwriterTXT::~LASwriterTXT() {
  if (output.is_open()) close(true);
}

bool LASwriterTXT::open(const char* file_name, const LASheader* written_header, const char* parse,
                        const char* separator_name) {
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  // Everything that can refuse the output is decided before the file exists.
  if (!configure(written_header, parse, separator_name)) return false;
  if (!output.open(file_name)) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return false;
  }
  write_header_lines();
  return true;
}

bool LASwriterTXT::open(std::FILE* file, const LASheader* written_header, const char* parse,
                        const char* separator_name) {
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (!configure(written_header, parse, separator_name)) return false;
  // The handle is adopted, named "stdout" or "output" for messages.
  output.adopt(file, file == stdout ? "stdout" : "output");
  write_header_lines();
  return true;
}

bool LASwriterTXT::configure(const LASheader* written_header, const char* parse, const char* separator_name) {
  if (written_header == nullptr) {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  header = written_header;
  parse_string = parse ? parse : "";
  // A null or empty separator name means "space".
  separator_text = separator_name && separator_name[0] ? separator_name : "space";
  if (!separator_of(separator_text.c_str(), separator)) {
    std::fprintf(stderr, "ERROR: unknown seperator '%s'\n", separator_text.c_str());
    return false;
  }
  header_kind = HeaderKind::none;
  // A parse string stored in the header replaces the given one only when none was given or it is
  // "original".
  const bool take_stored = parse_string.empty() || parse_string == "original";
  if (opts || optx) {
    std::uint64_t length = 0;
    const std::uint8_t* record = nullptr;
    bool ptx_record = false;
    // PTX output needs a PTX record of exactly ptx_record_length bytes. Without one, the output
    // falls back to PTS with a warning. PTS output looks for a PTS record first, then a PTX one,
    // and writes PTS lines either way.
    if (optx) {
      record = header->find_record(pts_ptx_user_id, ptx_record_id, &length);
      ptx_record = record != nullptr;
      if (record && length == ptx_record_length) {
        ptx_info_from_bytes(record, ptx_info);
        header_kind = HeaderKind::ptx;
      } else {
        if (record) {
          std::fprintf(stderr, "WARNING: found VLR for PTX with wrong payload size of %d.\n",
                       static_cast<int>(length));
        } else {
          std::fprintf(stderr, "WARNING: found no VLR with PTX info.\n");
        }
        std::fprintf(stderr, "         outputting PTS instead ...\n");
        header_kind = HeaderKind::pts;
      }
    } else {
      record = header->find_record(pts_ptx_user_id, pts_record_id, &length);
      if (record == nullptr) {
        record = header->find_record(pts_ptx_user_id, ptx_record_id, &length);
        ptx_record = record != nullptr;
      }
      if (record == nullptr) std::fprintf(stderr, "WARNING: found no VLR with PTS or PTX info.\n");
      header_kind = HeaderKind::pts;
    }
    if (record && take_stored) {
      // A PTX record that is long enough is read the same way, so its stored parse string is used
      // too.
      if (length >= pts_record_length) {
        PTSinfo info;
        pts_info_from_bytes(record, info);
        parse_string = info.parse_string;
      } else {
        std::fprintf(stderr, "WARNING: found VLR for %s with wrong payload size of %d.\n", ptx_record ? "PTX" : "PTS",
                     static_cast<int>(length));
      }
    }
  }
  // The fallback follows the point format: 1 and 4 give "xyzt", 2 gives "xyzRGB", 3 and 5 give
  // "xyztRGB", and all others give "xyz".
  if (parse_string.empty() || parse_string == "original") {
    switch (header->point_data_format) {
      case 1: case 4: parse_string = "xyzt"; break;
      case 2: parse_string = "xyzRGB"; break;
      case 3: case 5: parse_string = "xyztRGB"; break;
      default: parse_string = "xyz"; break;
    }
  }
  // A parse string or separator that does not suit PTS or PTX only warns; the output is still
  // written.
  if (opts || optx) {
    const char* kind = optx ? "PTX" : "PTS";
    if (!is_pts_parse_string(parse_string)) {
      std::fprintf(stderr, "WARNING: the parse string for %s should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n", kind);
    }
    if (separator != ' ') {
      std::fprintf(stderr, "WARNING: the separator for %s should be 'space' not '%s'\n", kind, separator_text.c_str());
    }
  }
  return compile();
}

// Each digit is one attribute index from 0 to 9, so "12" means attributes 1 and 2. An index past
// the header's attribute count fails the open. A type outside 1 to 10 only warns, and
// write_attribute leaves that field empty.
bool LASwriterTXT::compile() {
  steps.clear();
  for (const char* p = parse_string.c_str(); *p; p++) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      const int index = c - '0';
      if (index >= header->attribute_count()) {
        std::fprintf(stderr, "ERROR: extra bytes attribute '%d' does not exist.\n", index);
        return false;
      }
      const int type = header->attributes[index].data_type;
      if (type < 1 || type > 10) std::fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", index);
      steps.push_back({'0', index});
      continue;
    }
    if (!std::strchr("xyzXYZtiarncupedhkgolRGBIMmwWs", c)) {
      std::fprintf(stderr, "ERROR: unknown symbol '%c' in parse string. valid are\n", c);
      for (const char* line : writer_help) std::fputs(line, stderr);
      return false;
    }
    steps.push_back({c, -1});
  }
  // An attribute whose scale is exactly 0.1 through 1e-9 gets that many decimals, so 0.001 gives
  // 3. A scale of 1, any other scale, or no scale leaves -1, and the value is written exactly
  // instead.
  attribute_decimals.assign(header->attribute_count(), -1);
  static constexpr double decimal_scales[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001,
                                              0.000000001};
  for (int i = 0; i < header->attribute_count(); i++) {
    const LASextraAttribute& attribute = header->attributes[i];
    for (int k = 0; k < 10; k++) {
      if (attribute.has_scale() && attribute.scale[0] == decimal_scales[k] && k > 0) attribute_decimals[i] = k;
    }
  }
  // Each axis gets a formatter built from its own scale factor, used by 'x', 'y' and 'z'.
  coordinate_format[0] = CoordinateFormat(header->x_scale_factor);
  coordinate_format[1] = CoordinateFormat(header->y_scale_factor);
  coordinate_format[2] = CoordinateFormat(header->z_scale_factor);
  return true;
}

void LASwriterTXT::write_count_line() {
  char line[64];
  // Headers older than minor version 4 announce the legacy count; newer ones announce the extended
  // count.
  const bool legacy = header->version_minor < 4;
  announced_count = legacy ? static_cast<std::int64_t>(header->number_of_point_records)
                           : static_cast<std::int64_t>(header->extended_number_of_point_records);
  if (legacy) {
    std::snprintf(line, sizeof(line), "%u", header->number_of_point_records);
  } else {
    std::snprintf(line, sizeof(line), "%" PRId64, announced_count);
  }
  // The count's offset and width are kept for close. Seven spaces of padding let close write a
  // longer count in place: announced 1000 gives a width of 11, so counts of up to 11 digits fit.
  count_line_offset = output.position();
  count_width = static_cast<int>(std::strlen(line)) + 7;
  output.put(line);
  output.put("       \n");
}

void LASwriterTXT::write_header_lines() {
  points_done = 0;
  // -1 marks that no count line exists, so PTX output, or output with no header lines, is never
  // patched at close.
  count_line_offset = -1;
  if (header_kind == HeaderKind::pts) {
    write_count_line();
  } else if (header_kind == HeaderKind::ptx) {
    // Columns and rows are each padded with five spaces. Then come one translation row, three
    // rotation rows of 3 and four transformation rows of 4, all written exactly.
    char line[64];
    std::snprintf(line, sizeof(line), "%u     \n", static_cast<unsigned>(ptx_info.ncols));
    output.put(line);
    std::snprintf(line, sizeof(line), "%u     \n", static_cast<unsigned>(ptx_info.nrows));
    output.put(line);
    auto row = [&](const double* values, int count) {
      for (int k = 0; k < count; k++) {
        char* out = output.cursor();
        output.advance_to(write_exact(out, values[k]));
        output.put(k + 1 < count ? ' ' : '\n');
      }
    };
    row(ptx_info.translation, 3);
    for (int r = 0; r < 3; r++) row(ptx_info.rotation + 3 * r, 3);
    for (int r = 0; r < 4; r++) row(ptx_info.transformation + 4 * r, 4);
  }
}

// Returns `out` unchanged, which leaves an empty field, for an unknown type, a point without extra
// bytes, or an attribute reaching past the point's bytes. Unscaled floats and doubles are written
// exactly, scaled values with their decimals or exactly, and unscaled integers as integers.
char* LASwriterTXT::write_attribute(char* out, const LASpoint& point, int index) const {
  const LASextraAttribute& attribute = header->attributes[index];
  const int start = header->attribute_offsets[index];
  const int type = attribute.data_type;
  if (type < 1 || type > 10 || point.extra_bytes == nullptr ||
      start + header->attribute_lengths[index] > point.extra_byte_count) {
    return out;
  }
  const std::uint8_t* bytes = point.extra_bytes + start;
  const bool scaled = attribute.has_scale() || attribute.has_offset();
  if (type == 9 && !scaled) {
    float v;
    std::memcpy(&v, bytes, 4);
    return write_exact_float(out, v);
  }
  if (type == 10 && !scaled) {
    double v;
    std::memcpy(&v, bytes, 8);
    return write_exact(out, v);
  }
  if (scaled) {
    // As many decimals as the scale gives, like the coordinates: a height in
    // millimetres prints 4.262, not the 4.2620000000000005 of its double.
    const int decimals = attribute_decimals[index];
    const double value = attribute.value_at(bytes);
    return decimals >= 0 ? write_text_fixed(out, value, decimals) : write_exact(out, value);
  }
  std::int64_t v = 0;
  switch (type) {
    case 1: v = bytes[0]; break;
    case 2: v = static_cast<std::int8_t>(bytes[0]); break;
    case 3: { std::uint16_t w; std::memcpy(&w, bytes, 2); v = w; break; }
    case 4: { std::int16_t w; std::memcpy(&w, bytes, 2); v = w; break; }
    case 5: { std::uint32_t w; std::memcpy(&w, bytes, 4); v = w; break; }
    case 6: { std::int32_t w; std::memcpy(&w, bytes, 4); v = w; break; }
    case 7: {
      std::uint64_t w;
      std::memcpy(&w, bytes, 8);
      // An unsigned 64-bit value is printed on its own, since it can exceed the int64 used below.
      return out + std::snprintf(out, 24, "%" PRIu64, w);
    }
    // Only type 8 reaches this case, because the float and double types returned earlier.
    default: std::memcpy(&v, bytes, 8); break;
  }
  return write_text_int(out, v);
}

// Reads the packet's bytes in host order: the descriptor index at 0, the offset at 1 (8 bytes),
// the size at 9, then four floats at 13, 17, 21 and 25. They are printed as seven fields joined by
// the same separator.
char* LASwriterTXT::write_wave_packet(char* out, const LASpoint& point) const {
  const std::uint8_t* w = point.wave_packet;
  std::uint64_t offset;
  std::uint32_t size;
  float location, xt, yt, zt;
  std::memcpy(&offset, w + 1, 8);
  std::memcpy(&size, w + 9, 4);
  std::memcpy(&location, w + 13, 4);
  std::memcpy(&xt, w + 17, 4);
  std::memcpy(&yt, w + 21, 4);
  std::memcpy(&zt, w + 25, 4);
  const char s = separator;
  return out + std::snprintf(out, TextOutput::field_room, "%d%c%d%c%d%c%g%c%.15g%c%.15g%c%.15g", w[0], s,
                             static_cast<int>(static_cast<std::uint32_t>(offset)), s, static_cast<int>(size), s,
                             location, s, xt, s, yt, s, zt);
}

bool LASwriterTXT::put_point(const LASpoint& point) {
  const LASheader& h = *header;
  bool first = true;
  // The separator goes before every field but the first. Each field is written at the output's
  // cursor, which advance_to then moves past. 's' leaves its field empty.
  for (const FieldStep& step : steps) {
    if (!first) output.put(separator);
    first = false;
    char* out = output.cursor();
    switch (step.symbol) {
      case 'x': out = coordinate_format[0].write(out, h.x_scale_factor * point.X + h.x_offset); break;
      case 'y': out = coordinate_format[1].write(out, h.y_scale_factor * point.Y + h.y_offset); break;
      case 'z': out = coordinate_format[2].write(out, h.z_scale_factor * point.Z + h.z_offset); break;
      case 'X': out = write_text_int(out, point.X); break;
      case 'Y': out = write_text_int(out, point.Y); break;
      case 'Z': out = write_text_int(out, point.Z); break;
      case 't': out = write_text_fixed(out, point.gps_time, 6); break;
      case 'i':
        // PTS intensity is shifted by -2048, so 2048 prints 0 and 0 prints -2048.
        if (opts) {
          out = write_text_int(out, static_cast<int>(point.intensity) - 2048);
        } else if (optx) {
          char* start = out;
          // PTX intensity is scaled to 0 to 1 with trailing zeros dropped: 4095 gives "1", 2048
          // gives "0.5", and 0 gives "0".
          out = write_text_fixed(out, point.intensity / 4095.0, 3);
          while (out[-1] == '0') out--;
          if (out[-1] == '.') out--;
          if (out == start) *out++ = '0';
        } else {
          out = write_text_int(out, point.intensity);
        }
        break;
      case 'a': out = write_text_int(out, point.scan_angle_rank); break;
      // LAS 1.4 points print their own return numbers and class, which the
      // legacy fields can only approximate.
      case 'r': out = write_text_int(out, point.extended_form ? point.extended_return_number : point.return_number); break;
      case 'n':
        out = write_text_int(out, point.extended_form ? point.extended_number_of_returns : point.number_of_returns);
        break;
      case 'c':
        // Classes above 31 come from the extended field; a class such as 6 prints the legacy
        // field.
        out = write_text_int(out, point.extended_form && point.extended_classification > 31
                                      ? point.extended_classification
                                      : point.classification);
        break;
      case 'u': out = write_text_int(out, point.user_data); break;
      case 'p': out = write_text_int(out, point.point_source_ID); break;
      case 'e': out = write_text_int(out, point.edge_of_flight_line); break;
      case 'd': out = write_text_int(out, point.scan_direction_flag); break;
      case 'h': out = write_text_int(out, point.withheld_flag); break;
      case 'k': out = write_text_int(out, point.keypoint_flag); break;
      case 'g': out = write_text_int(out, point.synthetic_flag); break;
      // Overlap is bit 3 of the extended classification flags.
      case 'o': out = write_text_int(out, (point.extended_classification_flags >> 3) & 1); break;
      case 'l': out = write_text_int(out, point.extended_scanner_channel); break;
      case 'R': case 'G': case 'B': case 'I': {
        // 'I' takes rgb[3]. When scale_rgb is not 1, values print with two decimals: a scale of
        // 0.5 turns 256 into "128.00".
        const int channel = step.symbol == 'R' ? 0 : step.symbol == 'G' ? 1 : step.symbol == 'B' ? 2 : 3;
        if (scale_rgb != 1.0f) {
          out = write_text_fixed(out, point.rgb[channel] * scale_rgb, 2);
        } else {
          out = write_text_int(out, point.rgb[channel]);
        }
        break;
      }
      // 'M' counts points from 1, 'm' from 0.
      case 'M': out = write_text_int(out, points_done + 1); break;
      case 'm': out = write_text_int(out, points_done); break;
      case 'w': out = write_text_int(out, point.wave_packet[0]); break;
      case 'W': out = write_wave_packet(out, point); break;
      case '0': out = write_attribute(out, point, step.attribute); break;
      default: break;  // 's'
    }
    output.advance_to(out);
  }
  output.put('\n');
  points_done++;
  // The result reports whether any write on this output has failed so far, not just this line.
  return !output.has_failed();
}

std::int64_t LASwriterTXT::close(bool update_point_count) {
  if (!output.is_open()) return 0;
  // Only a PTS count line is patched. The new count is left-justified to the same width, so
  // exactly the same bytes are replaced: announced 1000 (width 11) and written 998 gives "998" and
  // eight spaces. A count too wide for the line, or an overwrite that fails, only warns.
  if (update_point_count && count_line_offset >= 0 && points_done != announced_count) {
    // The count line has room for a count of its own width.
    char line[64];
    const int width = std::snprintf(line, sizeof(line), "%" PRId64, points_done);
    bool corrected = false;
    if (width <= count_width) {
      std::snprintf(line, sizeof(line), "%-*" PRId64, count_width, points_done);
      corrected = output.overwrite(count_line_offset, line);
    }
    if (!corrected) {
      std::fprintf(stderr, "WARNING: wrote %" PRId64 " points but the PTS header line announces %" PRId64 "\n",
                   points_done, announced_count);
    }
  }
  // The returned size is the position before closing, or 0 when closing fails. A second call
  // returns 0 because the output is no longer open.
  const std::int64_t bytes = output.position();
  const bool ok = output.close();
  point_count = points_done;
  points_done = 0;
  return ok ? bytes : 0;
}

}  // namespace tinrise

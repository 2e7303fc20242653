/*
 * Reads points from lines of text, including the PTS and PTX layouts, by a parse string in which
 * each symbol names the point field or extra-bytes attribute of one separator-delimited field.
 * open compiles the parse string into FieldSteps, picks the point type and record length, and
 * either makes a complete first pass to fill count, box, return counts and attribute ranges before
 * reopening the file, or leaves those to be gathered while points are read and stored in the
 * header by end_of_points. The first parsed line is read during open and waits in `point` behind
 * first_point_pending, so the first read_record delivers it without reading. Coordinates are kept
 * as doubles and quantized with the header's scale and offset in read_record, and lines that
 * cannot be parsed or quantized are skipped with a warning. seek rewinds the input, which a pipe
 * cannot do, and reads forward.
 */
#include "formats/las_reader_txt.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "formats/box_quantization.h"
#include "formats/text_numbers.h"
#include "formats/vendor_header.h"
#include "las/core/fixed_text.h"
#include "las/core/las_item_raw.h"

namespace tinrise {
namespace {

// Written into the header's generating software text, as "via LASreaderTXT (180303)".
constexpr int suite_version = 180303;
// An attribute request whose no_data equals this value gets no no-data value in its description.
constexpr double no_no_data = 2e307;

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == ';'; }

// Truncates toward zero into 64 bits, saturating (NaN gives 0), so that
// values outside a field keep the low bits of their integer part.
std::int64_t truncated(double value) {
  // NaN is the only value unequal to itself.
  if (!(value == value)) return 0;
  // 9.2e18 lies just below 2^63 (about 9.223e18), so the conversion below is defined for
  // everything that passes.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t rounded_half_away(double value) { return truncated(value >= 0.0 ? value + 0.5 : value - 0.5); }

// Printed to stderr when the parse string holds an unknown symbol.
const char* const parse_string_help[] = {
    "       'x' : the <x> coordinate\n",
    "       'y' : the <y> coordinate\n",
    "       'z' : the <z> coordinate\n",
    "       't' : the gps <t>ime\n",
    "       'R' : the <R>ed channel of the RGB field\n",
    "       'G' : the <G>reen channel of the RGB field\n",
    "       'B' : the <B>lue channel of the RGB field\n",
    "       'I' : the N<I>R channel of LAS 1.4 point type 8\n",
    "       's' : <s>kip a string or a number that we don't care about\n",
    "       'i' : the <i>ntensity\n",
    "       'a' : the scan <a>ngle\n",
    "       'n' : the <n>umber of returns of that given pulse\n",
    "       'r' : the number of the <r>eturn\n",
    "       'h' : the with<h>eld flag\n",
    "       'k' : the <k>eypoint flag\n",
    "       'g' : the synthetic fla<g>\n",
    "       'o' : the <o>verlap flag of LAS 1.4 point types 6, 7, 8\n",
    "       'l' : the scanner channe<l> of LAS 1.4 point types 6, 7, 8\n",
    "       'E' : terrasolid <E>hco Encoding\n",
    "       'c' : the <c>lassification\n",
    "       'u' : the <u>ser data\n",
    "       'p' : the <p>oint source ID\n",
    "       'e' : the <e>dge of flight line flag\n",
    "       'd' : the <d>irection of scan flag\n",
    "   '0'-'9' : additional attributes described as extra bytes (0 through 9)\n",
    "    '(13)' : additional attributes described as extra bytes (10 and up)\n",
    "       'H' : a hexadecimal string encoding the RGB color\n",
    "       'J' : a hexadecimal string encoding the intensity\n",
};

// The record lengths of the point types a text reader produces.
int record_length_of(int point_type) {
  // Returns -1 for the point types a text reader does not produce; choose_point_type rejects those
  // when asked for them.
  switch (point_type) {
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    case 6: return 30;
    case 7: return 36;
    case 8: return 38;
    default: return -1;
  }
}

}  // namespace

LASreaderTXT::LASreaderTXT() = default;

LASreaderTXT::~LASreaderTXT() { close(); }

void LASreaderTXT::set_scale_factor(const double* values) {
  // A null pointer clears the setting, so the scale factors are then chosen from the data's
  // bounding box.
  if (values) {
    scale_factor = std::array<double, 3>{values[0], values[1], values[2]};
  } else {
    scale_factor.reset();
  }
}

void LASreaderTXT::set_offset(const double* values) {
  if (values) {
    offset = std::array<double, 3>{values[0], values[1], values[2]};
  } else {
    offset.reset();
  }
}

void LASreaderTXT::set_pts(bool value) {
  ipts = value;
  // PTS intensities are moved up by 2048, so -2048 becomes 0 and 2047 becomes 4095.
  if (value) {
    translate_intensity = 2048.0f;
    scale_intensity = 1.0f;
  }
}

void LASreaderTXT::set_ptx(bool value) {
  iptx = value;
  // PTX intensities are multiplied by 4095, so 0.5 becomes 2047.5, which parse_line rounds to
  // 2048.
  if (value) {
    translate_intensity = 0.0f;
    scale_intensity = 4095.0f;
  }
}

bool LASreaderTXT::add_attribute(int data_type, const char* name, const char* description, double scale,
                                 double attribute_offset, double pre_scale, double pre_offset, double no_data) {
  // At most 32 attributes; the requests are only kept here and become header attributes in
  // prepare_attributes during open.
  if (attribute_requests.size() >= 32) return false;
  char default_name[32];
  // A request without a name is called by its position, so the third becomes "attribute 2".
  std::snprintf(default_name, sizeof(default_name), "attribute %d", static_cast<int>(attribute_requests.size()));
  attribute_requests.push_back({data_type, name ? name : default_name, description ? description : "", scale,
                                attribute_offset, pre_scale, pre_offset, no_data});
  return true;
}

bool LASreaderTXT::open(const char* name, std::uint8_t type, const char* parse, int skip, bool populate) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (!input.open(name)) {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", name);
    return false;
  }
  // The input is already open, so the second overload is entered with a null handle and uses it.
  return open(static_cast<std::FILE*>(nullptr), name, type, parse, skip, populate);
}

bool LASreaderTXT::open(std::FILE* handle, const char* name, std::uint8_t type, const char* parse, int skip,
                        bool populate) {
  // With a null handle the input must already be open, as the overload by name leaves it.
  if (handle == nullptr && !input.is_open()) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (handle) input.adopt(handle);
  file_name = name ? name : "";
  // Every per-file state is reset, so the same reader can be opened again.
  failed = false;
  reached_end = false;
  header_populated = false;
  header_done = false;
  header_lines = 0;
  announced_count = false;
  std::fill(std::begin(return_counts), std::end(return_counts), 0);

  // 1-2. A fresh header with the requested attributes.
  header.reset();
  if (!prepare_attributes()) return fail_open();
  // 3. Every symbol of the parse string must mean something.
  parse_string = parse && parse[0] ? parse : "xyz";
  if (!compile_parse_string(parse_string.c_str(), steps)) return fail_open();
  // 4. Who made the header, and when the file was made.
  copy_fixed_text(header.system_identifier, sizeof(header.system_identifier), suite_system_identifier, 31);
  char software[40];
  std::snprintf(software, sizeof(software), "via LASreaderTXT (%d)", suite_version);
  copy_fixed_text(header.generating_software, sizeof(header.generating_software), software, 31);
  // Without a name or a readable file date, the header gets day 1 of 2016.
  if (!name || !file_creation_date(name, header.file_creation_day, header.file_creation_year)) {
    header.file_creation_day = 1;
    header.file_creation_year = 2016;
  }
  // 5-7. The point type and the point.
  if (!choose_point_type(type)) return fail_open();
  if (header.attribute_count() > 0) {
    header.refresh_extra_bytes_vlr();
    // Attributes follow the point type's own fields: type 1 (28 bytes) with one double attribute
    // (8 bytes) gives 36.
    const int length = header.point_data_record_length + header.attributes_size();
    // The record length is a 16-bit field, so more would not fit.
    if (length > 65535) {
      std::fprintf(stderr, "ERROR: attributes of %d bytes do not fit a point record\n", header.attributes_size());
      return fail_open();
    }
    header.point_data_record_length = static_cast<std::uint16_t>(length);
  }
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return fail_open();
  // Whether the point is in extended form decides everywhere below between the legacy fields and
  // the LAS 1.4 ones.
  extended_point = point.extended_form != 0;
  skip_lines = skip > 0 ? skip : 0;

  // 8. A first pass over the whole file when the header must be complete.
  if (populate && !file_name.empty()) {
    if (!populate_from_first_pass()) return fail_open();
    header_populated = true;
  }
  // 9. The lines before the points.
  if (!skip_leading_lines(true)) return fail_open();
  // 10. The first point waits in `point` for the first read.
  if (!read_first_point()) return fail_open();
  // Without a first pass the box starts at the first point, and scale and offset are chosen from
  // that point's coordinates alone.
  if (!header_populated) {
    start_bounding_box();
    choose_scale_and_offset();
  }
  first_point_pending = true;
  points_done = 0;
  return true;
}

bool LASreaderTXT::fail_open() {
  input.close();
  return false;
}

bool LASreaderTXT::prepare_attributes() {
  attribute_min.clear();
  attribute_max.clear();
  for (const AttributeRequest& request : attribute_requests) {
    // Data types 1 to 30 are accepted; types 11 to 20 and 21 to 30 describe two and three
    // elements.
    if (request.data_type < 1 || request.data_type > 30 || request.name.empty()) {
      std::fprintf(stderr, "ERROR: initializing attribute %s\n", request.description.c_str());
      return false;
    }
    LASextraAttribute attribute(static_cast<std::uint8_t>(request.data_type), request.name.c_str(),
                                request.description.c_str());
    // Type 16 gives (16 - 1) / 10 + 1 = 2 elements, type 5 gives 1.
    const int elements = (request.data_type - 1) / 10 + 1;
    // The scale flag is also set when only the offset differs, so the scale, even 1.0, is written
    // alongside the offset.
    if (request.scale != 1.0 || request.offset != 0.0) {
      for (int e = 0; e < elements; e++) attribute.scale[e] = request.scale;
      attribute.options |= 0x08;
    }
    if (request.offset != 0.0) {
      for (int e = 0; e < elements; e++) attribute.offset[e] = request.offset;
      attribute.options |= 0x10;
    }
    if (request.no_data != no_no_data) {
      // (type - 1) % 10 of 8 or 9 marks types 9, 10, 19, 20, 29 and 30, whose no-data is stored as
      // a double.
      const bool floating = (request.data_type - 1) % 10 >= 8;
      for (int e = 0; e < elements; e++) {
        if (floating) {
          std::memcpy(attribute.no_data + 8 * e, &request.no_data, 8);
        } else {
          // Integer types get the no-data value truncated toward zero: -9999.7 becomes -9999.
          const std::int64_t whole = truncated(request.no_data);
          std::memcpy(attribute.no_data + 8 * e, &whole, 8);
        }
      }
      attribute.options |= 0x01;
    }
    header.add_attribute(attribute);
  }
  // The byte offsets of the attributes within the extra bytes, where parse_attribute writes and
  // attribute_value reads.
  attribute_starts = header.attribute_offsets;
  // One range slot per attribute, filled by start_bounding_box from the first point.
  attribute_min.assign(header.attribute_count(), 0.0);
  attribute_max.assign(header.attribute_count(), 0.0);
  return true;
}

bool LASreaderTXT::compile_parse_string(const char* text, std::vector<FieldStep>& list) const {
  list.clear();
  for (const char* p = text; *p; p++) {
    // A step starts as skip, so a symbol recognised in the switch overwrites only the field.
    FieldStep step{Field::skip, -1};
    switch (*p) {
      case 'x': step.field = Field::x; break;
      case 'y': step.field = Field::y; break;
      case 'z': step.field = Field::z; break;
      case 't': step.field = Field::gps_time; break;
      case 'i': step.field = Field::intensity; break;
      case 'a': step.field = Field::scan_angle; break;
      case 'r': step.field = Field::return_number; break;
      case 'n': step.field = Field::number_of_returns; break;
      case 'c': step.field = Field::classification; break;
      case 'u': step.field = Field::user_data; break;
      case 'p': step.field = Field::point_source_ID; break;
      case 'e': step.field = Field::edge_of_flight_line; break;
      case 'd': step.field = Field::scan_direction; break;
      case 'h': step.field = Field::withheld; break;
      case 'k': step.field = Field::keypoint; break;
      case 'g': step.field = Field::synthetic; break;
      case 'o': step.field = Field::overlap; break;
      case 'l': step.field = Field::scanner_channel; break;
      case 'E': step.field = Field::echo_encoding; break;
      case 'R': step.field = Field::red; break;
      case 'G': step.field = Field::green; break;
      case 'B': step.field = Field::blue; break;
      case 'I': step.field = Field::nir; break;
      case 'H': step.field = Field::hex_rgb; break;
      case 'J': step.field = Field::hex_intensity; break;
      case 's': step.field = Field::skip; break;
      case '(': {
        // '(' introduces an index of any number of digits, used for attributes 10 and up.
        const char* digits = p + 1;
        if (*digits < '0' || *digits > '9') {
          std::fprintf(stderr, "ERROR: parse string opening bracket '(' misses extra bytes index.\n");
          return false;
        }
        std::int64_t index = 0;
        for (; *digits >= '0' && *digits <= '9'; digits++) {
          // The index stops growing at one million, so a long run of digits cannot overflow; it is
          // then refused as undescribed.
          if (index < 1000000) index = index * 10 + (*digits - '0');
        }
        if (index >= header.attribute_count()) {
          std::fprintf(stderr, "ERROR: extra bytes attribute '%d' was not described.\n", static_cast<int>(index));
          return false;
        }
        if (*digits != ')') {
          std::fprintf(stderr, "ERROR: extra bytes attribute '%d' misses closing bracket.\n", static_cast<int>(index));
          return false;
        }
        step = {Field::attribute, static_cast<std::int32_t>(index)};
        // `p` now points at the ')' and the loop's increment moves past it.
        p = digits;
        break;
      }
      default:
        if (*p >= '0' && *p <= '9') {
          // A single digit addresses attributes 0 to 9 directly.
          const int index = *p - '0';
          if (index >= header.attribute_count()) {
            std::fprintf(stderr, "ERROR: extra bytes attribute '%d' was not described.\n", index);
            return false;
          }
          step = {Field::attribute, index};
          break;
        }
        std::fprintf(stderr, "ERROR: unknown symbol '%c' in parse string. valid are\n", *p);
        for (const char* line : parse_string_help) std::fputs(line, stderr);
        return false;
    }
    if (step.field == Field::attribute) {
      const int type = header.attributes[step.attribute].data_type;
      // Only single-valued types 1 to 6, 9 and 10 are parsed; an attribute of any other type fails
      // the whole open here.
      const bool supported = type <= 6 || type == 9 || type == 10;
      if (!supported) {
        // No line can be parsed with it: say so before reading any.
        std::fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", step.attribute);
        std::fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", text);
        return false;
      }
    }
    list.push_back(step);
  }
  return true;
}

// A requested type of 0 picks the smallest type holding the parsed fields: "xyztRGB" gives 3,
// "xyzl" gives 6, "xyzI" gives 8.
bool LASreaderTXT::choose_point_type(std::uint8_t requested) {
  bool colour = false, time = false, extended = false, nir = false;
  for (const FieldStep& step : steps) {
    switch (step.field) {
      case Field::red: case Field::green: case Field::blue: case Field::hex_rgb: colour = true; break;
      case Field::gps_time: time = true; break;
      case Field::overlap: case Field::scanner_channel: extended = true; break;
      case Field::nir: extended = nir = true; break;
      default: break;
    }
  }
  int type = requested;
  if (requested == 0) {
    if (extended) {
      type = nir ? 8 : colour ? 7 : 6;
    } else if (time) {
      type = colour ? 3 : 1;
    } else {
      type = colour ? 2 : 0;
    }
  } else if (record_length_of(requested) < 0) {
    std::fprintf(stderr, "ERROR: point type %d is not supported for text input\n", requested);
    return false;
  }
  header.point_data_format = static_cast<std::uint8_t>(type);
  header.point_data_record_length = static_cast<std::uint16_t>(record_length_of(type));
  // Types 6 and up need the 375-byte LAS 1.4 header, with the points right after it.
  if (type >= 6) {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
  }
  point_type = static_cast<std::uint8_t>(type);
  return true;
}

// The text value is first multiplied by pre_scale and reduced by pre_offset; integer types then
// subtract the attribute's offset and divide by its scale, so 12.345 with scale 0.01 becomes
// 1234.5 and is stored as 1235 in an I32.
bool LASreaderTXT::parse_attribute(const char* cursor, const char* end, int index, bool warn) {
  double v;
  if (!read_text_real(cursor, end, v)) return false;
  const AttributeRequest& request = attribute_requests[index];
  if (request.pre_scale != 1.0) v *= request.pre_scale;
  if (request.pre_offset != 0.0) v -= request.pre_offset;
  const LASextraAttribute& attribute = header.attributes[index];
  std::uint8_t* target = point.extra_bytes + attribute_starts[index];
  const int type = attribute.data_type;
  if (type <= 6) {
    if (attribute.has_offset()) v -= attribute.offset[0];
    if (attribute.has_scale()) v /= attribute.scale[0];
  }
  // The limits and names of the small integer types, in data type order.
  static constexpr struct { const char* name; std::int64_t low, high; } small[4] = {
      {"U8", 0, 255}, {"I8", -128, 127}, {"U16", 0, 65535}, {"I16", -32768, 32767}};
  switch (type) {
    case 1: case 2: case 3: case 4: {
      std::int64_t value = rounded_half_away(v);
      const auto& limits = small[type - 1];
      // Out-of-range values are clamped, not wrapped: 300 in a U8 becomes 255.
      if (value < limits.low || value > limits.high) {
        if (warn) {
          // The shown value is clamped to int only for printing with %d.
          const std::int64_t shown = value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
          std::fprintf(stderr, "WARNING: attribute %d of type %s is %d. clamped to [%d %d] range.\n", index,
                       limits.name, static_cast<int>(shown), static_cast<int>(limits.low),
                       static_cast<int>(limits.high));
        }
        value = value < limits.low ? limits.low : limits.high;
      }
      // Types 1 and 2 take one byte, 3 and 4 two; the cast keeps the two's complement bits, so -5
      // in an I16 becomes 0xFFFB.
      if (type <= 2) {
        target[0] = static_cast<std::uint8_t>(value);
      } else {
        const std::uint16_t bits = static_cast<std::uint16_t>(value);
        std::memcpy(target, &bits, 2);
      }
      break;
    }
    case 5: {
      // Negative values become 0 and values above 4294967295 saturate.
      const std::int64_t value = v >= 0.0 ? truncated(v + 0.5) : 0;
      const std::uint32_t bits = value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
      std::memcpy(target, &bits, 4);
      break;
    }
    case 6: {
      std::int64_t value = rounded_half_away(v);
      value = value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
      const std::int32_t bits = static_cast<std::int32_t>(value);
      std::memcpy(target, &bits, 4);
      break;
    }
    case 9: {
      const float bits = static_cast<float>(v);
      std::memcpy(target, &bits, 4);
      break;
    }
    // Type 10 stores the double as it is, with no offset or scale applied.
    default:
      std::memcpy(target, &v, 8);
      break;
  }
  return true;
}

// Each step skips separators, reads its field, then skips the rest of the token; the line fails as
// soon as a field is missing or unreadable, and fields beyond the last step are ignored. Values go
// straight into `point`, so a failed line leaves the fields it already set there.
bool LASreaderTXT::parse_line(char* line, std::size_t length, const std::vector<FieldStep>& list, bool warn) {
  const char* l = line;
  const char* const end = line + length;
  for (const FieldStep& step : list) {
    const bool hexadecimal = step.field == Field::hex_rgb || step.field == Field::hex_intensity;
    while (is_separator(*l) || (hexadecimal && *l == '"')) l++;
    if (*l == '\0') return false;
    switch (step.field) {
      case Field::x:
      case Field::y:
      case Field::z: {
        double v;
        // Infinite and NaN coordinates fail the line, so the box stays finite.
        if (!read_text_real(l, end, v) || !std::isfinite(v)) return false;
        // The enum value of x, y and z is used as the index into coordinates.
        point.coordinates[static_cast<int>(step.field)] = v;
        break;
      }
      case Field::gps_time:
        if (!read_text_real(l, end, point.gps_time)) return false;
        break;
      case Field::intensity: {
        double read;
        if (!read_text_real(l, end, read)) return false;
        float v = static_cast<float>(read);
        // Translation comes before scaling: a PTS value of -1000 becomes 1048.
        if (translate_intensity != 0.0f) v += translate_intensity;
        if (scale_intensity != 1.0f) v *= scale_intensity;
        if (!(v >= 0.0f && v < 65535.5f) && warn) {
          std::fprintf(stderr, "WARNING: intensity %g is out of range of unsigned short\n", v);
        }
        // Values are rounded by adding 0.5 and truncating; an out-of-range value keeps its low 16
        // bits, so 70000 becomes 4464.
        point.intensity = static_cast<std::uint16_t>(truncated(v + 0.5f));
        break;
      }
      case Field::scan_angle: {
        double read;
        if (!read_text_real(l, end, read)) return false;
        float v = static_cast<float>(read);
        if (translate_scan_angle != 0.0f) v += translate_scan_angle;
        if (scale_scan_angle != 1.0f) v *= scale_scan_angle;
        if (!(v >= -128.0f && v <= 127.0f) && warn) {
          std::fprintf(stderr, "WARNING: scan angle %g is out of range of char\n", v);
        }
        // The legacy angle is truncated: 12.7 becomes 12.
        point.scan_angle_rank = static_cast<std::int8_t>(truncated(v));
        if (extended_point) {
          // LAS 1.4 points keep the angle in steps of 0.006 degrees.
          const std::int64_t steps_of_angle = rounded_half_away(v / 0.006);
          point.extended_scan_angle = static_cast<std::int16_t>(
              steps_of_angle < -32768 ? -32768 : steps_of_angle > 32767 ? 32767 : steps_of_angle);
        }
        break;
      }
      case Field::return_number:
      case Field::number_of_returns: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        const bool is_return = step.field == Field::return_number;
        // Values are masked rather than clamped: 9 becomes 9 in four bits but 1 in three.
        if (extended_point) {
          if ((v < 0 || v > 15) && warn) {
            std::fprintf(stderr,
                         is_return ? "WARNING: return number %d is out of range of four bits\n"
                                   : "WARNING: number of returns of given pulse %d is out of range of four bits\n",
                         v);
          }
          if (is_return) {
            point.extended_return_number = v & 15;
          } else {
            point.extended_number_of_returns = v & 15;
          }
        } else {
          if ((v < 0 || v > 7) && warn) {
            std::fprintf(stderr,
                         is_return ? "WARNING: return number %d is out of range of three bits\n"
                                   : "WARNING: number of returns of given pulse %d is out of range of three bits\n",
                         v);
          }
          if (is_return) {
            point.return_number = v & 7;
          } else {
            point.number_of_returns = v & 7;
          }
        }
        break;
      }
      case Field::classification: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        if ((v < 0 || v > 255) && warn) {
          std::fprintf(stderr, "WARNING: classification %d is out of range of unsigned char\n", v);
        }
        // The legacy class keeps the low five bits, so 37 becomes 5.
        point.classification = v & 31;
        // LAS 1.4 point types hold classes up to 255.
        if (extended_point) point.extended_classification = static_cast<std::uint8_t>(v);
        break;
      }
      case Field::user_data: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        if ((v < 0 || v > 255) && warn) {
          std::fprintf(stderr, "WARNING: user data %d is out of range of unsigned char\n", v);
        }
        // The cast keeps the low eight bits, so 300 becomes 44.
        point.user_data = static_cast<std::uint8_t>(v);
        break;
      }
      case Field::point_source_ID: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        if ((v < 0 || v > 65535) && warn) {
          std::fprintf(stderr, "WARNING: point source ID %d is out of range of unsigned short\n", v);
        }
        point.point_source_ID = static_cast<std::uint16_t>(v);
        break;
      }
      case Field::edge_of_flight_line:
      case Field::scan_direction: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        const bool edge = step.field == Field::edge_of_flight_line;
        if ((v < 0 || v > 1) && warn) {
          std::fprintf(stderr,
                       edge ? "WARNING: edge of flight line flag %d is out of range of boolean flag\n"
                            : "WARNING: direction of scan flag %d is out of range of boolean flag\n",
                       v);
        }
        if (edge) {
          point.edge_of_flight_line = v != 0;
        } else {
          point.scan_direction_flag = v != 0;
        }
        break;
      }
      case Field::withheld:
      case Field::keypoint:
      case Field::synthetic:
      case Field::overlap: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        // Each flag also sets or clears its bit in extended_classification_flags: synthetic 0,
        // keypoint 1, withheld 2, overlap 3; overlap has no legacy field, and synthetic gets no
        // range warning.
        int bit;
        const char* message = nullptr;
        switch (step.field) {
          case Field::withheld:
            bit = 2;
            message = "WARNING: withheld flag %d is out of range of single bit\n";
            point.withheld_flag = v != 0;
            break;
          case Field::keypoint:
            bit = 1;
            message = "WARNING: keypoint flag %d is out of range of single bit\n";
            point.keypoint_flag = v != 0;
            break;
          case Field::synthetic:
            bit = 0;
            point.synthetic_flag = v != 0;
            break;
          default:
            bit = 3;
            message = "WARNING: overlap flag %d is out of range of single bit\n";
            break;
        }
        if (message && (v < 0 || v > 1) && warn) std::fprintf(stderr, message, v);
        if (v != 0) {
          point.extended_classification_flags |= 1u << bit;
        } else {
          // The mask keeps only the four flag bits.
          point.extended_classification_flags &= ~(1u << bit) & 15u;
        }
        break;
      }
      case Field::scanner_channel: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        if ((v < 0 || v > 3) && warn) {
          std::fprintf(stderr, "WARNING: scanner channel %d is out of range of two bits\n", v);
        }
        // Masked to two bits, so 5 becomes 1.
        point.extended_scanner_channel = v & 3;
        break;
      }
      case Field::echo_encoding: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        if ((v < 0 || v > 3) && warn) {
          std::fprintf(stderr, "WARNING: terrasolid echo encoding %d is out of range of 0 to 3\n", v);
        }
        // Only, first of many, last of many, intermediate.
        const int r = v == 0 || v == 1 ? 1 : 2;
        // Traced: 0 gives return 1 of 1, 1 gives 1 of 2, 2 gives 2 of 3, 3 gives 2 of 2, and any
        // other value 2 of 3; legacy and extended fields get the same.
        const int n = v == 0 ? 1 : v == 1 || v == 3 ? 2 : 3;
        point.return_number = r;
        point.number_of_returns = n;
        point.extended_return_number = r;
        point.extended_number_of_returns = n;
        break;
      }
      case Field::red:
      case Field::green:
      case Field::blue:
      case Field::nir: {
        std::int32_t v;
        if (!read_text_int(l, v)) return false;
        // The enum's distance from red selects the channel: red 0, green 1, blue 2, NIR 3.
        point.rgb[static_cast<int>(step.field) - static_cast<int>(Field::red)] = static_cast<std::uint16_t>(v);
        break;
      }
      case Field::hex_rgb: {
        const char* digits = l;
        std::uint32_t red, green, blue;
        // Three two-digit pairs in a row, so "FF8000" gives 255, 128 and 0, stored unscaled.
        if (!read_text_hex(digits, red, 2) || !read_text_hex(digits, green, 2) || !read_text_hex(digits, blue, 2)) {
          return false;
        }
        point.rgb[0] = static_cast<std::uint16_t>(red);
        point.rgb[1] = static_cast<std::uint16_t>(green);
        point.rgb[2] = static_cast<std::uint16_t>(blue);
        break;
      }
      case Field::hex_intensity: {
        const char* digits = l;
        std::uint32_t v;
        if (!read_text_hex(digits, v)) return false;
        // Six hex digits map onto 0 to 255: 0xFFFFFF gives 255 and 0x800000 gives 127.5, stored as
        // 127.
        const double scaled = v / 16777215.0 * 255.0;
        point.intensity = static_cast<std::uint16_t>(scaled > 255.0 ? 255.0 : scaled);
        break;
      }
      case Field::attribute:
        if (!parse_attribute(l, end, step.attribute, warn)) return false;
        break;
      case Field::skip:
        break;
    }
    while (*l && !is_separator(*l)) l++;
  }
  return true;
}

void LASreaderTXT::warn_unparsed(const TextInput::Line& line) const {
  // An embedded NUL byte makes strlen shorter than the line's length, which separates binary lines
  // from ordinary unparsable ones.
  if (line.too_long) {
    std::fprintf(stderr, "WARNING: cannot parse line longer than %d characters with '%s'. skipping ...\n",
                 static_cast<int>(TextInput::max_line_length), parse_string.c_str());
  } else if (std::strlen(line.text) != line.length) {
    std::fprintf(stderr, "WARNING: cannot parse line holding binary data with '%s'. skipping ...\n",
                 parse_string.c_str());
  } else {
    std::fprintf(stderr, "WARNING: cannot parse '%s' with '%s'. skipping ...\n", line.text, parse_string.c_str());
  }
}

bool LASreaderTXT::usable_line(const TextInput::Line& line) {
  // A line is parsed only if it fits the buffer and contains no NUL byte.
  return !line.too_long && std::strlen(line.text) == line.length;
}

// Unparsable lines before the first point are skipped (with a warning when `warn`), but a NUL byte
// ends the open, and a file with no parsable line fails it.
bool LASreaderTXT::read_first_line(const std::vector<FieldStep>& list, bool warn) {
  TextInput::Line line;
  while (input.next_line(line)) {
    if (!line.too_long && std::strlen(line.text) != line.length) {
      // Before the first point, a NUL byte means this is no text file.
      std::fprintf(stderr, "ERROR: '%s' holds binary data, not lines of text\n",
                   file_name.empty() ? "stdin" : file_name.c_str());
      return false;
    }
    if (usable_line(line) && parse_line(line.text, line.length, list, warn)) {
      current_line = line.text;
      return true;
    }
    if (warn) warn_unparsed(line);
  }
  // A decompressor failure gets no parse message here.
  if (!input.decompressor_failed()) {
    std::fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
  }
  return false;
}

bool LASreaderTXT::read_first_point() { return read_first_line(steps, true); }

// Unlike the first pass, the reading pass always warns about each skipped line.
bool LASreaderTXT::next_parsed_line() {
  TextInput::Line line;
  while (input.next_line(line)) {
    if (usable_line(line) && parse_line(line.text, line.length, steps, true)) {
      current_line = line.text;
      return true;
    }
    warn_unparsed(line);
  }
  return false;
}

// The skip count comes first; a first reading then parses a PTS or PTX header only when no lines
// are skipped, while a rewind skips the header_lines that the first reading found.
bool LASreaderTXT::skip_leading_lines(bool read_header) {
  TextInput::Line line;
  for (int k = 0; k < skip_lines; k++) {
    // A file shorter than the skipped lines is no error here; read_first_point reports that no
    // line parsed.
    if (!input.next_line(line)) return true;  // the first point is then missing, which is said next
  }
  if (read_header) {
    if (skip_lines == 0 && ipts) return read_pts_count();
    if (skip_lines == 0 && iptx) return read_ptx_header();
    return true;
  }
  for (int k = 0; k < header_lines; k++) {
    if (!input.next_line(line)) return true;
  }
  return true;
}

// Stores the intensity transformation and up to 15 characters of the parse string in a PTS or PTX
// variable-length record; the PTX one also carries the grid size and the three matrices.
void LASreaderTXT::add_info_record(std::uint16_t record_id) {
  PTXinfo info;
  info.translate_intensity = translate_intensity;
  info.scale_intensity = scale_intensity;
  copy_fixed_text(info.parse_string, sizeof(info.parse_string), parse_string.c_str(), 15);
  std::vector<std::uint8_t> payload;
  if (record_id == pts_record_id) {
    payload.resize(pts_record_length);
    pts_info_to_bytes(info, payload.data());
    header.set_vlr(pts_ptx_user_id, pts_record_id, pts_record_length, std::move(payload));
  } else {
    info.ncols = ptx_grid[0];
    info.nrows = ptx_grid[1];
    std::memcpy(info.translation, ptx_translation, sizeof(info.translation));
    std::memcpy(info.rotation, ptx_rotation, sizeof(info.rotation));
    std::memcpy(info.transformation, ptx_transformation, sizeof(info.transformation));
    payload.resize(ptx_record_length);
    ptx_info_to_bytes(info, payload.data());
    header.set_vlr(pts_ptx_user_id, ptx_record_id, ptx_record_length, std::move(payload));
  }
}

bool LASreaderTXT::read_pts_count() {
  // The count line holds one whole number; a file without one starts with
  // its first point, which stays a point.
  TextInput::Line line;
  header_lines = 0;
  // The line is only peeked, so a line that is no count stays to be read as the first point.
  if (input.peek_line(line)) {
    const char* p = line.text;
    while (*p == ' ' || *p == '\t') p++;
    char* stop = nullptr;
    const long long count = std::strtoll(p, &stop, 10);
    while (stop && stop != p && (*stop == ' ' || *stop == '\t')) stop++;
    // "  12345 " counts, while "1.5 2.5 3.0" does not, since strtoll stops at the '.'.
    if (stop != p && stop && *stop == '\0') {
      input.next_line(line);
      header_lines = 1;
      // After a first pass the count found by reading every line already stands and is not
      // replaced.
      if (count >= 0 && !header_populated) {
        set_point_count(count);
        announced_count = true;
      }
    }
  }
  add_info_record(pts_record_id);
  return true;
}

bool LASreaderTXT::read_ptx_header() {
  TextInput::Line line;
  auto read_whole = [&](const char* what, std::int64_t& value) {
    if (!input.next_line(line)) {
      std::fprintf(stderr, "ERROR: reading line with number of %s\n", what);
      return false;
    }
    char* stop = nullptr;
    errno = 0;
    const long long read = std::strtoll(line.text, &stop, 10);
    // Counts must lie in 0 to 4294967295.
    if (stop == line.text || errno == ERANGE || read < 0 || read > 0xFFFFFFFFLL) {
      std::fprintf(stderr, "ERROR: parsing number of %s\n", what);
      return false;
    }
    value = read;
    return true;
  };
  auto read_row = [&](const char* what, int row, double* values, int count) {
    char text[64];
    if (row >= 0) {
      std::snprintf(text, sizeof(text), "%s row %d", what, row);
    } else {
      std::snprintf(text, sizeof(text), "%s", what);
    }
    if (!input.next_line(line)) {
      std::fprintf(stderr, "ERROR: reading line with %s\n", text);
      return false;
    }
    const char* p = line.text;
    for (int k = 0; k < count; k++) {
      char* stop = nullptr;
      // strtod skips leading spaces itself; a field it cannot read fails the whole header.
      values[k] = std::strtod(p, &stop);
      if (stop == p) {
        std::fprintf(stderr, "ERROR: parsing %s\n", text);
        return false;
      }
      p = stop;
    }
    return true;
  };
  // The ten header lines are cols, rows, one translation line, three rotation rows of three and
  // four transformation rows of four.
  if (!read_whole("cols", ptx_grid[0]) || !read_whole("rows", ptx_grid[1])) return false;
  if (!read_row("translation", -1, ptx_translation, 3)) return false;
  for (int row = 0; row < 3; row++) {
    if (!read_row("rotation", row, ptx_rotation + 3 * row, 3)) return false;
  }
  for (int row = 0; row < 4; row++) {
    if (!read_row("transformation", row, ptx_transformation + 4 * row, 4)) return false;
  }
  header_lines = 10;
  if (!header_populated) {
    // The grid's product is taken as the count: 100 by 200 announces 20000 points.
    set_point_count(ptx_grid[0] * ptx_grid[1]);
    announced_count = true;
  }
  add_info_record(ptx_record_id);
  return true;
}

bool LASreaderTXT::populate_from_first_pass() {
  // Only what the header needs is converted: coordinates, returns and
  // attributes; every other field is skipped.
  std::vector<FieldStep> reduced;
  // Fields not needed for the header become skips, and trailing skips are dropped, so "xyzsi"
  // becomes "xyz" and the first pass needs only three fields per line.
  for (const FieldStep& step : steps) {
    const bool needed = step.field == Field::x || step.field == Field::y || step.field == Field::z ||
                        step.field == Field::return_number || step.field == Field::echo_encoding ||
                        step.field == Field::attribute;
    reduced.push_back(needed ? step : FieldStep{Field::skip, -1});
  }
  while (!reduced.empty() && reduced.back().field == Field::skip) reduced.pop_back();

  TextInput::Line line;
  // The leading lines are passed over as skip_leading_lines would, but without building the PTS or
  // PTX records; those come with the second reading in open.
  for (int k = 0; k < skip_lines; k++) input.next_line(line);
  if (skip_lines == 0 && iptx) {
    for (int k = 0; k < 10; k++) input.next_line(line);
  } else if (skip_lines == 0 && ipts && input.peek_line(line)) {
    char* stop = nullptr;
    const char* p = line.text;
    while (*p == ' ' || *p == '\t') p++;
    std::strtoll(p, &stop, 10);
    while (stop && stop != p && (*stop == ' ' || *stop == '\t')) stop++;
    if (stop != p && stop && *stop == '\0') input.next_line(line);
  }
  // No warnings in this pass, since the reading pass prints its own for the same lines.
  if (!read_first_line(reduced, false)) return false;
  start_bounding_box();
  std::int64_t count = 0;
  std::fill(std::begin(return_counts), std::end(return_counts), 0);
  do {
    count++;
    update_bounding_box();
    count_return();
    update_attribute_ranges();
  } while (next_line_parsing(reduced));
  // A close that reports a decompressor failure fails the whole open.
  const bool decompressed_well = input.close();
  if (!decompressed_well) return false;
  set_point_count(count);
  store_return_counts();
  store_attribute_ranges();
  // Scale and offset are chosen from the full box, and the box is then quantized with them before
  // being stored.
  choose_scale_and_offset();
  quantize_bounding_box();
  store_bounding_box();
  // The second pass starts at the top, so open's skip_leading_lines then reads the PTS or PTX
  // header.
  if (!input.open(file_name.c_str())) {
    std::fprintf(stderr, "ERROR: could not open '%s' for second pass\n", file_name.c_str());
    return false;
  }
  return true;
}

bool LASreaderTXT::next_line_parsing(const std::vector<FieldStep>& list) {
  TextInput::Line line;
  while (input.next_line(line)) {
    if (usable_line(line) && parse_line(line.text, line.length, list, false)) return true;
  }
  return false;
}

void LASreaderTXT::start_bounding_box() {
  const double* c = point.coordinates;
  // The box starts at the current point so update_bounding_box can compare each axis against both
  // ends.
  box[0] = box[1] = c[0];
  box[2] = box[3] = c[1];
  box[4] = box[5] = c[2];
  store_bounding_box();
  for (int i = 0; i < header.attribute_count(); i++) {
    attribute_min[i] = attribute_max[i] = attribute_value(i);
  }
}

void LASreaderTXT::update_bounding_box() {
  const double* c = point.coordinates;
  // The else is sound because both ends start at a real point, so a value below the minimum cannot
  // also exceed the maximum.
  if (c[0] < box[0]) box[0] = c[0]; else if (c[0] > box[1]) box[1] = c[0];
  if (c[1] < box[2]) box[2] = c[1]; else if (c[1] > box[3]) box[3] = c[1];
  if (c[2] < box[4]) box[4] = c[2]; else if (c[2] > box[5]) box[5] = c[2];
}

void LASreaderTXT::store_bounding_box() {
  // While an area query is set, the header shows the area and the reader
  // keeps the file's own box aside; the box read goes there.
  double& min_x = inside ? saved_min_x : header.min_x;
  double& max_x = inside ? saved_max_x : header.max_x;
  double& min_y = inside ? saved_min_y : header.min_y;
  double& max_y = inside ? saved_max_y : header.max_y;
  min_x = box[0];
  max_x = box[1];
  min_y = box[2];
  max_y = box[3];
  header.min_z = box[4];
  header.max_z = box[5];
}

void LASreaderTXT::widen_unknown_box() {
  // Before all points are read the header's box is only the first point's:
  // an area must not be found apart from the file by it.
  if (header_populated || header_done || inside) return;
  // Until then the box spans all coordinates, so the area test in the base class never rejects the
  // file.
  header.min_x = header.min_y = -1e308;
  header.max_x = header.max_y = 1e308;
}

bool LASreaderTXT::inside_tile(float ll_x, float ll_y, float size) {
  widen_unknown_box();
  return LASreader::inside_tile(ll_x, ll_y, size);
}

bool LASreaderTXT::inside_circle(double center_x, double center_y, double radius) {
  widen_unknown_box();
  return LASreader::inside_circle(center_x, center_y, radius);
}

bool LASreaderTXT::inside_rectangle(double min_x, double min_y, double max_x, double max_y) {
  widen_unknown_box();
  return LASreader::inside_rectangle(min_x, min_y, max_x, max_y);
}

// Returns the stored value, not the scaled one: 12.345 stored with scale 0.01 reads back as 1235.
double LASreaderTXT::attribute_value(int index) const {
  const std::uint8_t* bytes = point.extra_bytes + attribute_starts[index];
  switch (header.attributes[index].data_type) {
    case 1: return bytes[0];
    case 2: return static_cast<std::int8_t>(bytes[0]);
    case 3: { std::uint16_t v; std::memcpy(&v, bytes, 2); return v; }
    case 4: { std::int16_t v; std::memcpy(&v, bytes, 2); return v; }
    case 5: { std::uint32_t v; std::memcpy(&v, bytes, 4); return v; }
    case 6: { std::int32_t v; std::memcpy(&v, bytes, 4); return v; }
    case 9: { float v; std::memcpy(&v, bytes, 4); return v; }
    case 10: { double v; std::memcpy(&v, bytes, 8); return v; }
    default: return 0.0;
  }
}

void LASreaderTXT::update_attribute_ranges() {
  for (int i = 0; i < header.attribute_count(); i++) {
    const double v = attribute_value(i);
    if (v < attribute_min[i]) attribute_min[i] = v;
    if (v > attribute_max[i]) attribute_max[i] = v;
  }
}

void LASreaderTXT::store_attribute_ranges() {
  if (header.attribute_count() == 0) return;
  for (int i = 0; i < header.attribute_count(); i++) {
    LASextraAttribute& attribute = header.attributes[i];
    const int type = attribute.data_type;
    if (type == 9 || type == 10) {
      std::memcpy(attribute.min, &attribute_min[i], 8);
      std::memcpy(attribute.max, &attribute_max[i], 8);
    } else {
      // Integer types keep their ranges truncated to whole numbers.
      const std::int64_t low = static_cast<std::int64_t>(attribute_min[i]);
      const std::int64_t high = static_cast<std::int64_t>(attribute_max[i]);
      std::memcpy(attribute.min, &low, 8);
      std::memcpy(attribute.max, &high, 8);
    }
    // Bits 0x02 and 0x04 mark the minimum and maximum as given.
    attribute.options |= 0x02 | 0x04;
  }
  header.refresh_extra_bytes_vlr();
}

void LASreaderTXT::count_return() {
  const int r = extended_point ? point.extended_return_number : point.return_number;
  // Return numbers 1 to 5 are counted for legacy points, 1 to 15 for extended ones; 0 and higher
  // values are not.
  if (r >= 1 && r <= (extended_point ? 15 : 5)) return_counts[r - 1]++;
}

void LASreaderTXT::store_return_counts() {
  for (int r = 0; r < 15; r++) {
    if (extended_point) {
      header.extended_number_of_points_by_return[r] = static_cast<std::uint64_t>(return_counts[r]);
    } else if (r < 5) {
      const std::int64_t count = return_counts[r];
      // A legacy count that does not fit 32 bits is written as 0 there and kept in the extended
      // field.
      header.number_of_points_by_return[r] = count > 0xFFFFFFFFLL ? 0 : static_cast<std::uint32_t>(count);
      header.extended_number_of_points_by_return[r] = static_cast<std::uint64_t>(count);
    }
  }
}

void LASreaderTXT::set_point_count(std::int64_t count) {
  // Extended points or counts above 4294967295 need the LAS 1.4 header, whose legacy counts are
  // then left at zero.
  if (extended_point || count > 0xFFFFFFFFLL) {
    if (header.version_minor < 4) {
      // Counts beyond 32 bits need the LAS 1.4 header.
      header.offset_to_point_data += 375u - header.header_size;
      header.header_size = 375;
      header.version_minor = 4;
    }
    header.number_of_point_records = 0;
    std::fill(std::begin(header.number_of_points_by_return), std::end(header.number_of_points_by_return), 0u);
    header.extended_number_of_point_records = static_cast<std::uint64_t>(count);
  } else {
    header.number_of_point_records = static_cast<std::uint32_t>(count);
    header.extended_number_of_point_records = static_cast<std::uint64_t>(count);
  }
  point_count = count;
}

void LASreaderTXT::choose_scale_and_offset() {
  tinrise::choose_scale_and_offset(header, box, scale_factor ? scale_factor->data() : nullptr,
                                   offset ? offset->data() : nullptr);
}

void LASreaderTXT::quantize_bounding_box() { tinrise::quantize_bounding_box(header, box); }

// With scale 0.001 and offset 0, an x of 3000000 gives 3000000000, outside 32 bits, and the point
// is refused.
bool LASreaderTXT::quantize_point() {
  const LASheader& h = header;
  const double qx = (point.coordinates[0] - h.x_offset) / h.x_scale_factor;
  const double qy = (point.coordinates[1] - h.y_offset) / h.y_scale_factor;
  const double qz = (point.coordinates[2] - h.z_offset) / h.z_scale_factor;
  // Integers that do not fit 32 bits would wrap to some other place.
  constexpr double low = -2147483648.5, high = 2147483647.5;
  if (!(qx > low && qx < high && qy > low && qy < high && qz > low && qz < high)) return false;
  point.X = h.quantize_x(point.coordinates[0]);
  point.Y = h.quantize_y(point.coordinates[1]);
  point.Z = h.quantize_z(point.coordinates[2]);
  return true;
}

bool LASreaderTXT::read_record() {
  for (;;) {
    // The first point was parsed during open, so the first call uses it without reading.
    if (first_point_pending) {
      first_point_pending = false;
    } else if (reached_end || !next_parsed_line()) {
      end_of_points();
      return false;
    }
    // Points that cannot be quantized are skipped, and reading goes on with the next line.
    if (quantize_point()) break;
    std::fprintf(stderr,
                 "WARNING: cannot store '%s' with scale factors %g %g %g and offsets %g %g %g. skipping ...\n",
                 current_line, header.x_scale_factor, header.y_scale_factor, header.z_scale_factor, header.x_offset,
                 header.y_offset, header.z_offset);
  }
  // Passing the point through a 1.4 record derives its legacy fields from the extended ones;
  // gps_time is saved and put back around the round trip.
  if (extended_point) {
    // The legacy fields of a LAS 1.4 point are what its record gives them.
    std::uint8_t record[30];
    point14_item_to_record(reinterpret_cast<const std::uint8_t*>(&point.X), record);
    const double time = point.gps_time;
    point14_record_to_item(record, reinterpret_cast<std::uint8_t*>(&point.X));
    point.gps_time = time;
  }
  points_done++;
  // Until the first full reading ends, box and ranges grow only when no first pass filled them,
  // while returns are counted either way.
  if (!header_done) {
    if (!header_populated) {
      update_bounding_box();
      update_attribute_ranges();
    }
    count_return();
  }
  return true;
}

// Runs once per reading: the count warning needs a count known in advance, and the header is
// completed from the points read only at the first end.
void LASreaderTXT::end_of_points() {
  if (reached_end) return;
  reached_end = true;
  if (input.decompressor_failed()) failed = true;
  if ((header_populated || announced_count) && points_done != point_count) {
    std::fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", points_done, point_count);
  }
  if (header_done) return;
  header_done = true;
  if (!header_populated) {
    // Without a first pass, the points read become the count, and box and ranges are stored as
    // found.
    set_point_count(points_done);
    quantize_bounding_box();
    store_bounding_box();
    store_attribute_ranges();
  }
  store_return_counts();
}

bool LASreaderTXT::seek(std::int64_t index) {
  if (index < 0) return false;
  if (index < points_done) {
    // A piped input cannot be rewound, so a backward seek there fails.
    if (input.is_piped() || !input.rewind()) return false;
    // After a rewind the header lines are skipped by count and the first point is read again into
    // `point`.
    if (!skip_leading_lines(false) || !read_first_point()) return false;
    restart_counts();
  }
  while (points_done < index) {
    if (!read_record()) return false;
  }
  return true;
}

void LASreaderTXT::restart_counts() {
  first_point_pending = true;
  points_done = 0;
  reached_end = false;
  // Return counts restart only while the first reading is unfinished, so a stored header is not
  // changed by reading again.
  if (!header_done) std::fill(std::begin(return_counts), std::end(return_counts), 0);
}

bool LASreaderTXT::reopen(const char* name) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  input.close();
  if (!input.open(name)) {
    std::fprintf(stderr, "ERROR: cannot reopen file '%s'\n", name);
    return false;
  }
  failed = false;
  // The header stays as before; only the leading lines are skipped and the first point read again.
  if (!skip_leading_lines(false) || !read_first_point()) {
    input.close();
    return false;
  }
  restart_counts();
  return true;
}

void LASreaderTXT::close(bool) {
  // close reports a decompressor failure, which marks the reading as failed.
  if (!input.close()) failed = true;
}

}  // namespace tinrise

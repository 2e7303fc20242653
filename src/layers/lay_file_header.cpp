// Writing and checking the LAY file header. The copied fields are listed once,
// in file order, and that list drives both the writer and the reader.
#include "layers/lay_file_header.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tinrise {

namespace {

// One header field that the LAY header copies byte for byte from the point file's header: where it
// lies inside LASheaderFields, the size of one element and how many elements follow. Its share of
// the LAY header is size times count, so number_of_points_by_return takes 4 × 5 = 20 bytes.
struct copied_field {
  const char* name;
  std::size_t offset;  // into LASheaderFields
  std::uint32_t size;  // bytes of one element
  std::uint32_t count;
};

// point_data_format is stored twice; extended counts only for LAS 1.4 copies.
constexpr copied_field copied_fields[] = {
    {"file_source_ID", offsetof(LASheaderFields, file_source_ID), 2, 1},
    {"global_encoding", offsetof(LASheaderFields, global_encoding), 2, 1},
    {"project_ID_GUID_data_1", offsetof(LASheaderFields, project_ID_GUID_data_1), 4, 1},
    {"project_ID_GUID_data_2", offsetof(LASheaderFields, project_ID_GUID_data_2), 2, 1},
    {"project_ID_GUID_data_3", offsetof(LASheaderFields, project_ID_GUID_data_3), 2, 1},
    {"project_ID_GUID_data_4", offsetof(LASheaderFields, project_ID_GUID_data_4), 8, 1},
    {"version_major", offsetof(LASheaderFields, version_major), 1, 1},
    {"version_minor", offsetof(LASheaderFields, version_minor), 1, 1},
    {"system_identifier", offsetof(LASheaderFields, system_identifier), 32, 1},
    {"generating_software", offsetof(LASheaderFields, generating_software), 32, 1},
    {"file_creation_day", offsetof(LASheaderFields, file_creation_day), 2, 1},
    {"file_creation_year", offsetof(LASheaderFields, file_creation_year), 2, 1},
    {"header_size", offsetof(LASheaderFields, header_size), 2, 1},
    {"number_of_variable_length_records", offsetof(LASheaderFields, number_of_variable_length_records), 4, 1},
    {"point_data_format", offsetof(LASheaderFields, point_data_format), 1, 1},
    {"point_data_format", offsetof(LASheaderFields, point_data_format), 1, 1},
    {"point_data_record_length", offsetof(LASheaderFields, point_data_record_length), 2, 1},
    {"number_of_point_records", offsetof(LASheaderFields, number_of_point_records), 4, 1},
    {"number_of_points_by_return", offsetof(LASheaderFields, number_of_points_by_return), 4, 5},
};
// Written and read only for headers with version_minor of 4 or more, after the twelve doubles: 8 +
// 8 × 15 = 128 more bytes.
constexpr copied_field extended_fields[] = {
    {"extended_number_of_point_records", offsetof(LASheaderFields, extended_number_of_point_records), 8, 1},
    {"extended_number_of_points_by_return", offsetof(LASheaderFields, extended_number_of_points_by_return), 8, 15},
};

// These names are used only in error messages, and index i names element i of quantizer_values, so
// the two orders must stay the same.
const char* quantizer_names[] = {"x_scale_factor", "y_scale_factor", "z_scale_factor",
                                 "x_offset",       "y_offset",       "z_offset"};
// Per axis the maximum comes before the minimum, in the same order as bound_values fills its
// array.
const char* bound_names[] = {"max_x", "min_x", "max_y", "min_y", "max_z", "min_z"};

// The offsets were taken with offsetof on LASheaderFields, so the address starts from that base
// class inside the header and not from the LASheader object. Element 2 of
// number_of_points_by_return, for example, lies at its offset + 2 × 4.
const std::uint8_t* field_bytes(const LASheader& header, const copied_field& field, std::uint32_t index) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<const LASheaderFields*>(&header)) + field.offset +
         static_cast<std::size_t>(index) * field.size;
}

// Gathers the six quantizer doubles into an array so the writer can put them out in a loop that
// pairs each with its name.
void quantizer_values(const LASheader& h, double (&values)[6]) {
  const double v[6] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor, h.x_offset, h.y_offset, h.z_offset};
  std::memcpy(values, v, sizeof(values));
}

void bound_values(const LASheader& h, double (&values)[6]) {
  const double v[6] = {h.max_x, h.min_x, h.max_y, h.min_y, h.max_z, h.min_z};
  std::memcpy(values, v, sizeof(values));
}

// Writes each element as the raw bytes in memory, one write per element. Only array fields name
// the failing index, as in number_of_points_by_return[3].
bool write_copied(ByteStreamOut& stream, const LASheader& header, const copied_field& field) {
  for (std::uint32_t i = 0; i < field.count; i++) {
    if (!stream.write_bytes(field_bytes(header, field, i), field.size)) {
      if (field.count > 1) {
        std::fprintf(stderr, "ERROR: writing header->%s[%u]\n", field.name, i);
      } else {
        std::fprintf(stderr, "ERROR: writing header->%s\n", field.name);
      }
      return false;
    }
  }
  return true;
}

// ByteStreamIn reports data that ends early by throwing an int. This helper turns the throw into
// false, so each caller prints its own message and the header check can return normally.
bool read_bytes(ByteStreamIn& stream, void* bytes, std::size_t size) {
  try {
    stream.get_bytes(bytes, size);
    return true;
  } catch (int) {
    return false;
  }
}

// Reads into the same offsets that write_copied wrote from, element by element, so both sides
// depend on the one copied_fields list.
bool read_copied(ByteStreamIn& stream, LASheader& copy, const copied_field& field) {
  auto* base = reinterpret_cast<std::uint8_t*>(static_cast<LASheaderFields*>(&copy)) + field.offset;
  for (std::uint32_t i = 0; i < field.count; i++) {
    if (!read_bytes(stream, base + static_cast<std::size_t>(i) * field.size, field.size)) {
      std::fprintf(stderr, "ERROR: reading header_%s\n", field.name);
      return false;
    }
  }
  return true;
}

// `out` must hold size + 1 bytes. The terminator lets the fixed-width fields, which have none, be
// printed with %s.
void text_of(char* out, const void* bytes, std::size_t size) {
  std::memcpy(out, bytes, size);
  out[size] = '\0';
}

}  // namespace

// With directory "lay", "data/tile.las" becomes "lay/tile.lay"; without a directory it becomes
// "data/tile.lay". The last three characters are always replaced, whatever they are, so "tile.laz"
// also gives "tile.lay". A name shorter than three characters is replaced whole by "lay".
std::string lay_file_name(const std::string& point_file_name, const std::string& directory) {
  std::string name = point_file_name;
  if (!directory.empty()) {
    const std::size_t slash = point_file_name.find_last_of("/:\\");
    name = directory;
    if (name.back() != '/') name += '/';
    name += slash == std::string::npos ? point_file_name : point_file_name.substr(slash + 1);
  }
  name.replace(name.size() >= 3 ? name.size() - 3 : 0, 3, "lay");
  return name;
}

// This is the offset_to_layers that the writer stores. A header with version_minor of 4 or more
// adds the extended counts to the copied part.
std::uint32_t lay_header_size(const LASheader& header) {
  return header.version_minor >= 4 ? lay_header_size_extended : lay_header_size_legacy;
}

// The order here is the fixed LAY fields, the copied fields, six quantizer doubles, six bounds and
// then the extended counts. read_lay_file_header parses the same order, so a change on one side
// must be made on the other.
bool write_lay_file_header(ByteStreamOut& stream, const LASheader& header, std::uint32_t num_layers) {
  const std::uint8_t zero8 = 0;
  const std::uint16_t zero16 = 0;
  const std::uint32_t zero32 = 0;
  const std::int64_t zero64 = 0;
  const std::uint32_t offset_to_layers = lay_header_size(header);
  struct lay_field {
    const char* message;
    const void* bytes;
    std::size_t size;
  };
  // Each fixed value is paired with its error message. Versions, compression and the reserved
  // words are written as zero, which is what read_lay_file_header accepts.
  const lay_field lay_fields[] = {
      {"ERROR: writing file_signature\n", "LAYF", 4},     {"ERROR: writing file_encoding\n", "BIN\n", 4},
      {"ERROR: writing version_major\n", &zero8, 1},      {"ERROR: writing version_minor\n", &zero8, 1},
      {"ERROR: writing version_release\n", &zero16, 2},   {"ERROR: writing compression\n", &zero32, 4},
      {"ERROR: writing num_layers\n", &num_layers, 4},    {"ERROR: writing offset_to_layers\n", &offset_to_layers, 4},
      {"ERROR: writing reverved0\n", &zero64, 8},         {"ERROR: writing reverved1\n", &zero64, 8},
      {"ERROR: writing reverved2\n", &zero64, 8},         {"ERROR: writing reverved3\n", &zero64, 8},
  };
  for (const lay_field& field : lay_fields) {
    if (!stream.write_bytes(field.bytes, field.size)) {
      std::fprintf(stderr, "%s", field.message);
      return false;
    }
  }
  for (const copied_field& field : copied_fields) {
    if (!write_copied(stream, header, field)) return false;
  }
  double quantizer[6], bounds[6];
  quantizer_values(header, quantizer);
  bound_values(header, bounds);
  // write_le64 puts each double out little-endian, while the copied fields above go out as raw
  // bytes.
  for (int i = 0; i < 6; i++) {
    if (!stream.write_le64(&quantizer[i])) {
      std::fprintf(stderr, "ERROR: writing header->%s\n", quantizer_names[i]);
      return false;
    }
  }
  for (int i = 0; i < 6; i++) {
    if (!stream.write_le64(&bounds[i])) {
      std::fprintf(stderr, "ERROR: writing header->%s\n", bound_names[i]);
      return false;
    }
  }
  // This uses the same test as lay_header_size, so the bytes written match the offset_to_layers
  // stored above.
  if (header.version_minor >= 4) {
    for (const copied_field& field : extended_fields) {
      if (!write_copied(stream, header, field)) return false;
    }
  }
  return true;
}

// Checks the signature, encoding, version and compression and rejects anything unknown. It fills
// lay.num_layers and lay.offset_to_layers, then compares the copied header with `header`. `check`
// picks the wording of some messages and decides whether a global_encoding mismatch fails. On
// success the stream is left at the end of the header, where the layered reader takes
// start_of_layers.
bool read_lay_file_header(ByteStreamIn& stream, const LASheader& header, LAYheaderCheck check, LAYfileHeader& lay) {
  const bool reader = check == LAYheaderCheck::reader;
  char text[5];
  char signature[4];
  if (!read_bytes(stream, signature, 4)) {
    std::fprintf(stderr, "ERROR: reading file signature\n");
    return false;
  }
  if (std::memcmp(signature, "LAYF", 4) != 0) {
    text_of(text, signature, 4);
    std::fprintf(stderr, "ERROR: wrong file signature '%4s'\n", text);
    return false;
  }
  char encoding[4];
  if (!read_bytes(stream, encoding, 4)) {
    std::fprintf(stderr, "ERROR: reading file encoding\n");
    return false;
  }
  if (std::memcmp(encoding, "BIN\n", 4) != 0) {
    text_of(text, encoding, 4);
    std::fprintf(stderr, "ERROR: unknown file encoding '%4s'\n", text);
    return false;
  }
  std::uint8_t version_major = 0, version_minor = 0;
  std::uint16_t version_release = 0;
  std::uint32_t compression = 0;
  if (!read_bytes(stream, &version_major, 1)) {
    std::fprintf(stderr, "ERROR: reading version_major\n");
    return false;
  }
  if (version_major != 0) {
    std::fprintf(stderr, "ERROR: unknown LAY version major %d\n", version_major);
    return false;
  }
  if (!read_bytes(stream, &version_minor, 1)) {
    std::fprintf(stderr, "ERROR: reading version_minor\n");
    return false;
  }
  if (version_minor != 0) {
    std::fprintf(stderr, "ERROR: unknown LAY version minor %d\n", version_minor);
    return false;
  }
  if (!read_bytes(stream, &version_release, 2)) {
    std::fprintf(stderr, "ERROR: reading version_release\n");
    return false;
  }
  if (version_release != 0) {
    std::fprintf(stderr, "ERROR: unknown LAY version release %d\n", version_release);
    return false;
  }
  if (!read_bytes(stream, &compression, 4)) {
    std::fprintf(stderr, "ERROR: reading compression\n");
    return false;
  }
  if (compression != 0) {
    std::fprintf(stderr, "ERROR: unknown LAY compression %d\n", static_cast<int>(compression));
    return false;
  }
  if (!read_bytes(stream, &lay.num_layers, 4)) {
    std::fprintf(stderr, "ERROR: reading num_layers\n");
    return false;
  }
  // Zero layers only warns and the call still succeeds. The layered reader then loads nothing and
  // delivers the point file unchanged.
  if (lay.num_layers == 0) {
    std::fprintf(stderr, reader ? "WARNING: LAY file with %u layers\n" : "WARNING: existing LAY file has %u layers\n",
                 lay.num_layers);
  }
  if (!read_bytes(stream, &lay.offset_to_layers, 4)) {
    std::fprintf(stderr, "ERROR: reading offset_to_layers\n");
    return false;
  }
  // A smaller offset is rejected. The value is not used to seek here: the stream stays where the
  // parsed header ends.
  if (lay.offset_to_layers < lay_header_size_legacy) {
    std::fprintf(stderr, "ERROR: LAY file offset to layers of %u smaller than minimum 276\n", lay.offset_to_layers);
    return false;
  }
  // A nonzero reserved word only warns in either mode, so its value never stops a read.
  for (int i = 0; i < 4; i++) {
    std::int64_t reserved = 0;
    if (!read_bytes(stream, &reserved, 8)) {
      std::fprintf(stderr, reader ? "ERROR: reading reserved%d\n" : "ERROR: reading reverved%d\n", i);
      return false;
    }
    if (reserved != 0) {
      if (reader) {
        std::fprintf(stderr, "WARNING: unknown LAY reserved%d of %" PRId64 "\n", i, reserved);
      } else {
        std::fprintf(stderr, "WARNING: unknown LAY reverved%d of %" PRId64 "\n", i, reserved);
      }
    }
  }
  // Only the fields read into this default-constructed copy are compared below.
  LASheader copy;
  for (const copied_field& field : copied_fields) {
    if (!read_copied(stream, copy, field)) return false;
  }
  // The doubles are read in the order written, quantizer then bounds. Nothing below compares them,
  // so reading them only moves the stream on.
  double values[12];
  for (int i = 0; i < 12; i++) {
    if (!read_bytes(stream, &values[i], 8)) {
      std::fprintf(stderr, "ERROR: reading header_%s\n", i < 6 ? quantizer_names[i] : bound_names[i - 6]);
      return false;
    }
  }
  // The copy's own version_minor decides whether extended counts follow, matching how the writer
  // chose. For integers, > 3 is the same test as >= 4.
  if (copy.version_minor > 3) {
    for (const copied_field& field : extended_fields) {
      if (!read_copied(stream, copy, field)) return false;
    }
  }
  // A different source ID fails for both the reader and the appending writer.
  if (copy.file_source_ID != header.file_source_ID) {
    std::fprintf(stderr, "ERROR: mismatch in header file_source_ID (LAY %d LAS %d)\n", copy.file_source_ID,
                 header.file_source_ID);
    return false;
  }
  // Only this mismatch depends on `check`: the reader warns and goes on, any other check fails.
  if (copy.global_encoding != header.global_encoding) {
    std::fprintf(stderr, "%s: mismatch in header global_encoding (LAY %d LAS %d)\n", reader ? "WARNING" : "ERROR",
                 copy.global_encoding, header.global_encoding);
    if (!reader) return false;
  }
  if (copy.project_ID_GUID_data_1 != header.project_ID_GUID_data_1) {
    std::fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_1 (LAY %u LAS %u)\n",
                 copy.project_ID_GUID_data_1, header.project_ID_GUID_data_1);
    return false;
  }
  if (copy.project_ID_GUID_data_2 != header.project_ID_GUID_data_2) {
    std::fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_2 (LAY %d LAS %d)\n",
                 copy.project_ID_GUID_data_2, header.project_ID_GUID_data_2);
    return false;
  }
  if (copy.project_ID_GUID_data_3 != header.project_ID_GUID_data_3) {
    std::fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_3 (LAY %d LAS %d)\n",
                 copy.project_ID_GUID_data_3, header.project_ID_GUID_data_3);
    return false;
  }
  if (std::memcmp(copy.project_ID_GUID_data_4, header.project_ID_GUID_data_4, 8) != 0) {
    char lay_text[9], las_text[9];
    text_of(lay_text, copy.project_ID_GUID_data_4, 8);
    text_of(las_text, header.project_ID_GUID_data_4, 8);
    std::fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_4 (LAY '%8s' LAS '%8s')\n", lay_text,
                 las_text);
    return false;
  }
  if (copy.version_major != header.version_major) {
    std::fprintf(stderr, "ERROR: mismatch in header version_major (LAY %d LAS %d)\n", copy.version_major,
                 header.version_major);
    return false;
  }
  if (copy.version_minor != header.version_minor) {
    std::fprintf(stderr, "ERROR: mismatch in header version_minor (LAY %d LAS %d)\n", copy.version_minor,
                 header.version_minor);
    return false;
  }
  // Most point files leave the source ID and the GUID at 0: the layout and
  // the number of the points tell a LAY file of another file apart, whose
  // layers would otherwise be decoded out of step with the points.
  if ((copy.point_data_format & 0x3F) != (header.point_data_format & 0x3F)) {
    std::fprintf(stderr, "ERROR: mismatch in header point_data_format (LAY %d LAS %d)\n",
                 copy.point_data_format & 0x3F, header.point_data_format & 0x3F);
    return false;
  }
  if (copy.point_data_record_length != header.point_data_record_length) {
    std::fprintf(stderr, "ERROR: mismatch in header point_data_record_length (LAY %d LAS %d)\n",
                 copy.point_data_record_length, header.point_data_record_length);
    return false;
  }
  // Uses the legacy 32-bit count when it is nonzero, otherwise the extended count, and that only
  // for version_minor of 4 or more. A 1.4 file of 5000000000 points has a legacy count of 0 and
  // gives 5000000000; a 1.2 file with a legacy count of 0 gives 0.
  const auto count_of = [](const LASheader& h) {
    return h.number_of_point_records ? std::uint64_t{h.number_of_point_records}
                                     : h.version_minor >= 4 ? h.extended_number_of_point_records : 0;
  };
  if (count_of(copy) != count_of(header)) {
    std::fprintf(stderr, "ERROR: mismatch in header number_of_point_records (LAY %" PRIu64 " LAS %" PRIu64 ")\n",
                 count_of(copy), count_of(header));
    return false;
  }
  // The identifiers are fixed-width fields without a terminator.
  char lay_text[33], las_text[33];
  // A different system identifier or generating software only warns, so a file rewritten by
  // another program still matches its LAY file.
  if (std::memcmp(copy.system_identifier, header.system_identifier, 32) != 0) {
    text_of(lay_text, copy.system_identifier, 32);
    text_of(las_text, header.system_identifier, 32);
    std::fprintf(stderr,
                 reader ? "WARNING: mismatch in header system_identifier (LAY '%.32s' LAS '%.32s')\n"
                        : "WARNING: mismatch in header system_identifier (LAY '%32s' LAS '%32s')\n",
                 lay_text, las_text);
  }
  if (std::memcmp(copy.generating_software, header.generating_software, 32) != 0) {
    text_of(lay_text, copy.generating_software, 32);
    text_of(las_text, header.generating_software, 32);
    std::fprintf(stderr,
                 reader ? "WARNING: mismatch in header generating_software (LAY '%.32s' LAS '%.32s')\n"
                        : "WARNING: mismatch in header generating_software (LAY '%32s' LAS '%32s')\n",
                 lay_text, las_text);
  }
  return true;
}

}  // namespace tinrise

// The record header shared by every layer kind: writing it (at once, or after
// the point data was collected in memory), reading it, and choosing the kind.
#include "layers/las_layer.h"

#include <cinttypes>
#include <cstring>

#include "layers/las_layer_kinds.h"

namespace tinrise {

namespace {

// One row of the header-modification table: the mask bit that selects it, the name printed when
// reading fails, the element size and count whose product is the byte length, and an accessor
// giving where the value lives in an LASheader. Reading and writing walk the same table, so a
// row's position fixes where its bytes sit in the file, and inserting or reordering rows changes
// the layout of every stored modification.
struct modified_field {
  std::uint32_t bit;
  const char* name;
  std::uint32_t size;  // bytes of one element
  std::uint32_t count;
  // Returns a raw pointer into the given header, and the bytes are copied straight to and from it,
  // so size times count must match the real field.
  void* (*get)(LASheader& header);
};

// The header modifications in stored order: by bit, and within a bit in the
// order listed.
const modified_field modified_fields[] = {
    {0x1, "file_source_ID", 2, 1, [](LASheader& h) -> void* { return &h.file_source_ID; }},
    {0x2, "global_encoding", 2, 1, [](LASheader& h) -> void* { return &h.global_encoding; }},
    {0x8, "version_major", 1, 1, [](LASheader& h) -> void* { return &h.version_major; }},
    {0x8, "version_minor", 1, 1, [](LASheader& h) -> void* { return &h.version_minor; }},
    {0x10, "system_identifier", 32, 1, [](LASheader& h) -> void* { return h.system_identifier; }},
    {0x20, "generating_software", 32, 1, [](LASheader& h) -> void* { return h.generating_software; }},
    {0x40, "file_creation_day", 2, 1, [](LASheader& h) -> void* { return &h.file_creation_day; }},
    {0x40, "file_creation_year", 2, 1, [](LASheader& h) -> void* { return &h.file_creation_year; }},
    {0x80, "header_size", 2, 1, [](LASheader& h) -> void* { return &h.header_size; }},
    {0x100, "offset_to_point_data", 4, 1, [](LASheader& h) -> void* { return &h.offset_to_point_data; }},
    {0x200, "number_of_variable_length_records", 4, 1,
     [](LASheader& h) -> void* { return &h.number_of_variable_length_records; }},
    {0x400, "point_data_format", 1, 1, [](LASheader& h) -> void* { return &h.point_data_format; }},
    {0x800, "point_data_record_length", 2, 1, [](LASheader& h) -> void* { return &h.point_data_record_length; }},
    {0x1000, "number_of_point_records", 4, 1, [](LASheader& h) -> void* { return &h.number_of_point_records; }},
    {0x2000, "number_of_points_by_return", 4, 5,
     [](LASheader& h) -> void* { return h.number_of_points_by_return; }},
    {0x4000, "x_scale_factor", 8, 1, [](LASheader& h) -> void* { return &h.x_scale_factor; }},
    {0x8000, "y_scale_factor", 8, 1, [](LASheader& h) -> void* { return &h.y_scale_factor; }},
    {0x10000, "z_scale_factor", 8, 1, [](LASheader& h) -> void* { return &h.z_scale_factor; }},
    {0x20000, "x_offset", 8, 1, [](LASheader& h) -> void* { return &h.x_offset; }},
    {0x40000, "y_offset", 8, 1, [](LASheader& h) -> void* { return &h.y_offset; }},
    {0x80000, "z_offset", 8, 1, [](LASheader& h) -> void* { return &h.z_offset; }},
    {0x100000, "max_x", 8, 1, [](LASheader& h) -> void* { return &h.max_x; }},
    {0x100000, "min_x", 8, 1, [](LASheader& h) -> void* { return &h.min_x; }},
    {0x200000, "max_y", 8, 1, [](LASheader& h) -> void* { return &h.max_y; }},
    {0x200000, "min_y", 8, 1, [](LASheader& h) -> void* { return &h.min_y; }},
    {0x400000, "max_z", 8, 1, [](LASheader& h) -> void* { return &h.max_z; }},
    {0x400000, "min_z", 8, 1, [](LASheader& h) -> void* { return &h.min_z; }},
    {0x2000000, "number_of_extended_variable_length_records", 4, 1,
     [](LASheader& h) -> void* { return &h.number_of_extended_variable_length_records; }},
    {0x4000000, "extended_number_of_point_records", 8, 1,
     [](LASheader& h) -> void* { return &h.extended_number_of_point_records; }},
    {0x8000000, "extended_number_of_points_by_return", 8, 15,
     [](LASheader& h) -> void* { return h.extended_number_of_points_by_return; }},
};

// A short read from get_bytes arrives as a thrown int, which becomes false here so each caller can
// print its own error line and stop.
bool read_bytes(ByteStreamIn& stream, void* bytes, std::size_t size) {
  try {
    stream.get_bytes(bytes, size);
    return true;
  } catch (int) {
    return false;
  }
}

// Writes the value's in-memory bytes, exactly sizeof(T) of them in host byte order, so the
// template argument sets the field width on file; write_value<std::uint16_t>(stream, 2) emits two
// bytes.
template <typename T>
bool write_value(ByteStreamOut& stream, T value) {
  return stream.write_bytes(&value, sizeof(T));
}

// Bytes from the stream's position to its end, or -1 when it cannot tell.
std::int64_t bytes_left(ByteStreamIn& stream) {
  if (!stream.can_seek()) return -1;
  const std::int64_t here = stream.tell();
  // The stream goes to its end only to read the end offset, and the seek back restores the
  // position so the caller reads on from where it was.
  if (!stream.seek_from_end(0)) return -1;
  const std::int64_t end = stream.tell();
  if (!stream.seek(here)) return -1;
  return end - here;
}

// Rows are number_of_returns and columns are return_number. In row 1, column 1 gives 0, a single
// return. In rows 2 to 7, column 1 gives 1 (first), the column equal to the row gives 2 (last),
// and every other column gives 3. Example: 4 returns with return 2 gives return_kinds[4][2] = 3,
// intermediate, and return 4 gives 2.
constexpr std::uint8_t return_kinds[8][8] = {
    {0, 1, 2, 3, 3, 3, 3, 3}, {1, 0, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 3, 3, 3, 3, 3}, {3, 1, 3, 2, 3, 3, 3, 3},
    {3, 1, 3, 3, 2, 3, 3, 3}, {3, 1, 3, 3, 3, 2, 3, 3}, {3, 1, 3, 3, 3, 3, 2, 3}, {3, 1, 3, 3, 3, 3, 3, 2},
};

}  // namespace

// The point's two legacy counts index the 8 by 8 table directly, so each must lie in 0..7 for the
// lookup to stay inside it.
std::uint32_t return_kind(const LASpoint& point) { return return_kinds[point.number_of_returns][point.return_number]; }

// Maps a type code to the word print_info shows beside the number; any code not listed, including
// a combination of bits, prints as "unknown".
const char* layer_type_name(std::uint32_t type) {
  switch (type) {
    case layer_type_replace: return "replace";
    case layer_type_diff: return "diff";
    case layer_type_add: return "add";
    case layer_type_header: return "header";
    case layer_type_delete: return "delete";
    case layer_type_append: return "append";
    case layer_type_filter: return "filter";
    case layer_type_transform: return "transform";
    case layer_type_add_vlr: return "add VRL";
    default: return "unknown";
  }
}

const char* layer_fields_name(std::uint32_t fields) {
  switch (fields) {
    case layer_fields_all: return "all";
    case layer_fields_xy: return "XY";
    case layer_fields_z: return "Z";
    case layer_fields_xyz: return "XYZ";
    case layer_fields_classification: return "classification";
    case layer_fields_withheld_flag: return "withheld_flag";
    case layer_fields_synthetic_flag: return "synthetic_flag";
    case layer_fields_keypoint_flag: return "keypoint_flag";
    case layer_fields_overlap_flag: return "overlap_flag";
    case layer_fields_user_data: return "user_data";
    case layer_fields_rgb: return "RGB";
    case layer_fields_extended: return "extended LAS 1.4 attributes";
    default: return "unknown";
  }
}

const char* layer_compression_name(std::uint32_t compression) {
  switch (compression) {
    case layer_compression_none: return "none";
    case layer_compression_pointwise: return "pointwise";
    default: return "unknown";
  }
}

// Sums element size times count over every table row whose bit is set. Example: mask 0x300000
// selects max_x, min_x, max_y and min_y, 4 × 8 = 32 bytes; mask 0x2000 selects the five return
// counts, 5 × 4 = 20 bytes. Rows that share a bit are all counted, so bit 0x8 costs 2 bytes for
// both version bytes.
std::uint32_t modification_size(std::uint32_t mask) {
  std::uint32_t total = 0;
  for (const modified_field& field : modified_fields) {
    if (mask & field.bit) total += field.size * field.count;
  }
  return total;
}

// The selected fields go out in table order with nothing between them, so a reader can find the
// field boundaries only when it uses the same mask.
bool write_header_modifications(ByteStreamOut& stream, const LASheader& header, std::uint32_t mask) {
  // Only read through the pointers.
  LASheader& fields = const_cast<LASheader&>(header);
  for (const modified_field& field : modified_fields) {
    if ((mask & field.bit) && !stream.write_bytes(field.get(fields), field.size * field.count)) return false;
  }
  return true;
}

// Reads straight over the header's fields, so a failure part way through leaves the earlier fields
// already replaced and the later ones untouched.
bool read_header_modifications(ByteStreamIn& stream, LASheader& header, std::uint32_t mask) {
  for (const modified_field& field : modified_fields) {
    if (!(mask & field.bit)) continue;
    if (!read_bytes(stream, field.get(header), field.size * field.count)) {
      std::fprintf(stderr, "ERROR: reading modified %s\n", field.name);
      return false;
    }
  }
  return true;
}

LASlayer::~LASlayer() = default;

// Classifications are kept as eight 32-bit words after the code is cut to 0..255. Each set bit of
// ignore_mask marks a word holding at least one code, and only those words are written. Example:
// code 2 sets word 0 bit 2 and ignore_mask bit 0; code 40 sets word 1 bit 8 and ignore_mask bit 1.
void LASlayer::add_ignored_classification(std::uint32_t classification) {
  classification &= 255;
  ignore_classification_mask[classification / 32] |= 1u << (classification % 32);
  ignore_mask |= 1u << (classification / 32);
}

// Keeps description_size in step with the text, because the record header writes that count and
// then exactly that many bytes.
void LASlayer::set_description(const std::string& text) {
  description = text;
  description_size = static_cast<std::uint32_t>(text.size());
}

// The brief form prints only the description. The full form lists the record header fields, names
// the set modification bits and gives the byte count of each variable part.
void LASlayer::print_info(std::FILE* file, bool brief) const {
  if (brief) {
    std::fprintf(file, "  description           %s\n", description.c_str());
    return;
  }
  std::uint32_t ignore_size = 0;
  // Four bytes for each word flagged in ignore_mask, the same amount the record header writes.
  for (int i = 0; i < 8; i++) ignore_size += (ignore_mask >> i) & 1 ? 4 : 0;
  std::fprintf(file, "  start_position     %9" PRId64 "\n", start_position);
  std::fprintf(file, "  size               %9d\n", static_cast<int>(size));
  std::fprintf(file, "  type               %9d (%s)\n", type, layer_type_name(type));
  std::fprintf(file, "  fields             %9d (%s)\n", fields, layer_fields_name(fields));
  std::fprintf(file, "  compression        %9d (%s)\n", compression, layer_compression_name(compression));
  std::fprintf(file, "  modification_mask  %9d", modification_mask);
  // Indexed by bit number of modification_mask. Bit 2 has no table row and stays unnamed, and
  // pairs that share one bit get one combined name.
  static const char* names[] = {"file_source_ID", "global_encoding", nullptr, "version", "system_identifier",
                                "generating_software", "file_creation_date", "header_size", "offset_to_point_data",
                                "number_of_vlrs", "point_data_format", "point_data_record_length",
                                "number_of_point_records", "number_of_points_by_return", "x_scale_factor",
                                "y_scale_factor", "z_scale_factor", "x_offset", "y_offset", "z_offset",
                                "max_x min_x", "max_y min_y", "max_z min_z"};
  for (int bit = 0; bit < 23; bit++) {
    if (names[bit] && ((modification_mask >> bit) & 1)) std::fprintf(file, " %s", names[bit]);
  }
  std::fprintf(file, "\n");
  std::fprintf(file, "  ignore_mask        %9d", ignore_mask);
  // Only classification 2 is named here because it is the one code this line checks; other ignored
  // codes show only in the mask value.
  if (ignore_mask && (ignore_classification_mask[0] & 4)) std::fprintf(file, " (classification 2)");
  std::fprintf(file, "\n");
  std::fprintf(file, "  header_size        %9d\n", header_size);
  std::fprintf(file, "  modification size  %9u\n", modification_size(modification_mask));
  std::fprintf(file, "  ignore size        %9u\n", ignore_size);
  std::fprintf(file, "  description size   %9u\n", description_size);
  std::fprintf(file, "  description           %s\n", description.c_str());
}

// Decoding starts wherever the stream stands, so the caller must first position it at this layer's
// point data; the stream is kept but not owned.
bool LASlayer::init_reading(ByteStreamIn* stream) {
  if (stream == nullptr) {
    std::fprintf(stderr, "ERROR: pointer to ByteStreamIn is zero\n");
    return false;
  }
  instream = stream;
  return start_decoding(*stream);
}

// Fields go out in the order read_layer reads them: the 8-byte size, then nine 4-byte words (type,
// fields, compression, modification mask, ignore mask, description size, two zero words and header
// size), 8 + 36 = 44 bytes, which is layer_header_size. After them come the modifications, the
// flagged ignore words, the description and the kind's specialized header.
bool LASlayer::write_record_header(ByteStreamOut& stream) {
  struct common_field {
    const void* value;
    std::size_t size;
    const char* message;
  };
  // Both reserved slots point at this one zero.
  const std::uint32_t reserved = 0;
  const common_field common[] = {
      {&size, 8, "ERROR: writing layer size\n"},
      {&type, 4, "ERROR: writing layer type\n"},
      {&fields, 4, "ERROR: writing layer fields\n"},
      {&compression, 4, "ERROR: writing layer compression\n"},
      {&modification_mask, 4, "ERROR: writing layer modification_mask\n"},
      {&ignore_mask, 4, "ERROR: writing layer ignore_mask\n"},
      {&description_size, 4, "ERROR: writing layer description_size\n"},
      {&reserved, 4, "ERROR: writing layer reserved1\n"},
      {&reserved, 4, "ERROR: writing layer reserved2\n"},
      {&header_size, 4, "ERROR: writing layer header_size\n"},
  };
  for (const common_field& field : common) {
    if (!stream.write_bytes(field.value, field.size)) {
      std::fprintf(stderr, "%s", field.message);
      return false;
    }
  }
  // When the record header is written at once, these are the header values from before any point
  // is coded. finish_record later overwrites them in place with the same mask, so their byte
  // length must not change in between.
  if (!write_header_modifications(stream, *header, modification_mask)) {
    std::fprintf(stderr, "ERROR: writing LAS header modifications\n");
    return false;
  }
  for (int i = 0; i < 8; i++) {
    if (((ignore_mask >> i) & 1) && !write_value(stream, ignore_classification_mask[i])) {
      std::fprintf(stderr, "ERROR: writing LAS point ignores\n");
      return false;
    }
  }
  if (description_size && !stream.write_bytes(description.data(), description_size)) {
    std::fprintf(stderr, "ERROR: writing layer description\n");
    return false;
  }
  if (!write_specialized_header(stream)) {
    std::fprintf(stderr, "ERROR: writing specialized header\n");
    return false;
  }
  return true;
}

// With no stream, point data is coded into a memory array created with 1024 bytes, and the record
// header waits for done_writing. With a stream, the header is written now, and start_position
// marks its first byte for later patching.
bool LASlayer::init_writing(ByteStreamOut* stream) {
  // Taken from the text itself, so a description assigned without set_description is still counted
  // correctly.
  description_size = static_cast<std::uint32_t>(description.size());
  if (stream == nullptr) {
    array = std::make_unique<ByteStreamOutArray>(1024);
    // A capacity below the requested 1024 bytes is treated as a failed allocation.
    if (array->get_capacity() < 1024) {
      std::fprintf(stderr, "ERROR: allocating ByteStreamOutArray\n");
      return false;
    }
    outstream = array.get();
    return start_encoding(*outstream);
  }
  outstream = stream;
  start_position = stream->tell();
  if (!write_record_header(*stream)) return false;
  return start_encoding(*stream);
}

// Runs once the whole record is on the stream. size becomes the distance from the record start to
// the current end, so a record starting at 1000 with the stream now at 1350 gets 350, written over
// its first 8 bytes. Then the kind stores its header changes, and the modifications are rewritten
// right after the common header, at start_position + header_size.
bool LASlayer::finish_record(ByteStreamOut& stream) {
  size = stream.tell() - start_position;
  if (!stream.seek(start_position) || !write_value(stream, size)) {
    std::fprintf(stderr, "ERROR: updating layer size\n");
    return false;
  }
  if (!store_header_changes()) {
    std::fprintf(stderr, "ERROR: updating LAS header\n");
    return false;
  }
  if (!stream.seek(start_position + header_size) || !write_header_modifications(stream, *header, modification_mask)) {
    std::fprintf(stderr, "ERROR: writing LAS header modifications\n");
    return false;
  }
  // Returns the write position to the end of the data so that whatever follows lands after this
  // record.
  return stream.seek_from_end();
}

// finish_encoding runs first so the coder's final bytes are in the array or on the stream before
// the size is measured. For a layer coded in memory, the record header is written now on the
// stream, then the buffered data, and the array is released. From then on both paths patch the
// record through outstream.
bool LASlayer::done_writing(ByteStreamOut* stream) {
  if (!finish_encoding()) return false;
  if (array) {
    // A layer buffered in memory has nowhere to put its record without an output stream.
    if (stream == nullptr) return false;
    start_position = stream->tell();
    if (!write_record_header(*stream)) return false;
    std::int64_t bytes = array->get_size();
    if (bytes > 0 && !stream->write_bytes(array->get_data(), static_cast<std::size_t>(bytes))) {
      std::fprintf(stderr, "ERROR: writing %u bytes from ByteStreamOutArray to stream\n",
                   static_cast<std::uint32_t>(bytes));
      return false;
    }
    array.reset();
    outstream = stream;
  }
  if (outstream == nullptr) return false;
  return finish_record(*outstream);
}

// Releases the owned input view, if there is one; a borrowed instream is only forgotten.
void LASlayer::done_reading() {
  instream = nullptr;
  own_instream.reset();
}

// The base kind has no point codec, so writing or applying points through it fails unless a kind
// overrides these.
bool LASlayer::encode_point(const LASpoint&, const LASpoint&) { return false; }

bool LASlayer::prepare_point(LASheader*, LASpoint*) { return true; }

bool LASlayer::apply_to_point(LASpoint&) { return false; }

bool LASlayer::start_encoding(ByteStreamOut&) { return true; }

bool LASlayer::finish_encoding() { return true; }

bool LASlayer::start_decoding(ByteStreamIn&) { return true; }

// The smallest specialized header is just its U16 offset_to_data. The value 2 counts only its own
// two bytes, which is the minimum read_specialized_header accepts.
bool LASlayer::write_specialized_header(ByteStreamOut& stream) { return write_value<std::uint16_t>(stream, 2); }

bool LASlayer::read_offset_to_data(ByteStreamIn& stream, std::uint32_t minimum, const char* message,
                                   std::uint32_t& value) {
  std::uint16_t offset_to_data = 0;
  if (!read_bytes(stream, &offset_to_data, 2)) return false;
  value = offset_to_data;
  if (value < minimum) {
    std::fprintf(stderr, message, static_cast<int>(value));
    return false;
  }
  return true;
}

// offset_to_data counts the bytes from the start of the specialized header to the point data, and
// `known` of them are already read. Example: an offset of 6 with 3 known leaves 3 bytes to skip;
// an offset at or below known skips nothing.
bool LASlayer::skip_surplus(ByteStreamIn& stream, std::uint32_t offset_to_data, std::uint32_t known) {
  if (offset_to_data <= known) return true;
  // A surplus the file cannot hold fails at once instead of byte by byte.
  const std::int64_t surplus = offset_to_data - known;
  const std::int64_t left = bytes_left(stream);
  // On a seekable stream, a surplus larger than what remains fails without moving. Otherwise the
  // bytes are read one at a time until a short read throws.
  if (left >= 0) return surplus <= left && stream.skip_forward(surplus);
  try {
    for (std::uint32_t i = known; i < offset_to_data; i++) stream.get_byte();
    return true;
  } catch (int) {
    return false;
  }
}

bool LASlayer::read_specialized_header(ByteStreamIn& stream) {
  std::uint32_t offset_to_data = 0;
  if (!read_offset_to_data(stream, 2, "ERROR: offset_to_data %d < 2\n", offset_to_data)) return false;
  return skip_surplus(stream, offset_to_data, 2);
}

// Picks the concrete kind by an exact match on all three codes, and any combination not listed
// gets null; a flag replacement, for instance, exists only with pointwise compression. The codes
// are stored on the new layer so its record header is written back with the same triple.
std::unique_ptr<LASlayer> create_layer(std::uint32_t type, std::uint32_t fields, std::uint32_t compression) {
  std::unique_ptr<LASlayer> layer;
  const bool raw = compression == layer_compression_none;
  const bool pointwise = compression == layer_compression_pointwise;
  switch (type) {
    case layer_type_replace:
      if (fields == layer_fields_z && raw) layer = std::make_unique<LASlayerReplaceZRaw>();
      if (fields == layer_fields_z && pointwise) layer = std::make_unique<LASlayerReplaceZCompressed>();
      if (fields == layer_fields_classification && raw) layer = std::make_unique<LASlayerReplaceClassificationRaw>();
      if (fields == layer_fields_classification && pointwise) {
        layer = std::make_unique<LASlayerReplaceClassificationCompressed>();
      }
      if ((fields == layer_fields_withheld_flag || fields == layer_fields_synthetic_flag ||
           fields == layer_fields_keypoint_flag || fields == layer_fields_overlap_flag) &&
          pointwise) {
        layer = std::make_unique<LASlayerReplaceFlag>();
      }
      if (fields == layer_fields_user_data && raw) layer = std::make_unique<LASlayerReplaceUserDataRaw>();
      if (fields == layer_fields_user_data && pointwise) layer = std::make_unique<LASlayerReplaceUserDataCompressed>();
      if (fields == layer_fields_extended && pointwise) layer = std::make_unique<LASlayerReplaceExtended>();
      break;
    case layer_type_diff:
      // The difference layer also gets fields in its constructor, where it sets the modification
      // bits for the bounds it will rewrite.
      if ((fields == layer_fields_xy || fields == layer_fields_z || fields == layer_fields_xyz) && pointwise) {
        layer = std::make_unique<LASlayerDifference>(fields);
      }
      break;
    case layer_type_add:
      if (fields == layer_fields_rgb && raw) layer = std::make_unique<LASlayerAddRGBRaw>();
      if (fields == layer_fields_rgb && pointwise) layer = std::make_unique<LASlayerAddRGBCompressed>();
      break;
    case layer_type_header:
      if (fields == layer_fields_all && raw) layer = std::make_unique<LASlayerHeader>();
      break;
    case layer_type_delete:
      if (fields == layer_fields_all && pointwise) layer = std::make_unique<LASlayerDelete>();
      break;
    case layer_type_append:
      if (fields == layer_fields_all && raw) layer = std::make_unique<LASlayerAppend>();
      break;
    case layer_type_filter:
    case layer_type_transform:
      if (fields == layer_fields_all && raw) {
        if (type == layer_type_filter) {
          layer = std::make_unique<LASlayerFilter>();
        } else {
          layer = std::make_unique<LASlayerTransform>();
        }
      }
      break;
    case layer_type_add_vlr:
      if (fields == layer_fields_all && raw) layer = std::make_unique<LASlayerAddVLR>();
      break;
    default:
      break;
  }
  if (!layer) {
    std::fprintf(stderr, "ERROR: unknown layer of type %u fields %u compression %u\n", type, fields, compression);
    return nullptr;
  }
  layer->type = type;
  layer->fields = fields;
  layer->compression = compression;
  return layer;
}

// Reads the record in the order write_record_header writes it and checks sizes before relying on
// them. The modifications land in the caller's header before the kind is known, so a later failure
// still leaves them applied.
std::unique_ptr<LASlayer> read_layer(ByteStreamIn& stream, LASheader* header) {
  const std::int64_t start_position = stream.tell();
  std::int64_t size = 0;
  // In order: type, fields, compression, modification_mask, ignore_mask, description_size, the two
  // reserved words and header_size.
  std::uint32_t values[9] = {};  // type .. header_size
  if (!read_bytes(stream, &size, 8)) {
    std::fprintf(stderr, "ERROR: reading layer size\n");
    return nullptr;
  }
  static const char* messages[9] = {
      "ERROR: reading layer type\n",        "ERROR: reading layer fields\n",
      "ERROR: reading layer compression\n", "ERROR: reading layer modification_mask\n",
      "ERROR: reading layer ignore_mask\n", "ERROR: reading layer description_size\n",
      "ERROR: reading layer reserved1\n",   "ERROR: reading layer reserved2\n",
      "ERROR: reading layer header_size\n"};
  for (int i = 0; i < 9; i++) {
    if (!read_bytes(stream, &values[i], 4)) {
      std::fprintf(stderr, "%s", messages[i]);
      return nullptr;
    }
  }
  const std::uint32_t modification_mask = values[3], ignore_mask = values[4], description_size = values[5];
  // A size that does not cover its own header would make the next layer start
  // inside this one.
  if (size < layer_header_size) {
    std::fprintf(stderr, "ERROR: layer size %" PRId64 " smaller than its header\n", size);
    return nullptr;
  }
  if (!read_header_modifications(stream, *header, modification_mask)) {
    std::fprintf(stderr, "ERROR: reading LAS header modifications\n");
    return nullptr;
  }
  std::uint32_t ignore_words[8] = {};
  for (int i = 0; i < 8; i++) {
    if (((ignore_mask >> i) & 1) && !read_bytes(stream, &ignore_words[i], 4)) {
      std::fprintf(stderr, "ERROR: reading ignore_classification_mask[%d]\n", i);
      std::fprintf(stderr, "ERROR: reading LAS point ignores\n");
      return nullptr;
    }
  }
  std::string description;
  if (description_size) {
    // The size comes from the file: it must fit in the layer and in the file
    // before anything is allocated for it.
    const std::int64_t left = bytes_left(stream);
    const std::int64_t used = stream.tell() - start_position;
    // used counts the bytes already read from this record, so size - used is what the record still
    // holds. Example: a size of 120 with 60 bytes read allows a description of at most 60 bytes.
    // On a stream that cannot seek, only the file-end test is skipped.
    const bool fits = description_size <= size - used && (left < 0 || description_size <= left);
    if (!fits) {
      std::fprintf(stderr, "ERROR: reading description of size %u\n", description_size);
      std::fprintf(stderr, "ERROR: reading layer description\n");
      return nullptr;
    }
    description.resize(description_size);
    if (!read_bytes(stream, description.data(), description_size)) {
      std::fprintf(stderr, "ERROR: reading description of size %u\n", description_size);
      std::fprintf(stderr, "ERROR: reading layer description\n");
      return nullptr;
    }
  }
  // The kind is created only after all the common parts are read, so an unknown triple fails with
  // those bytes already consumed.
  std::unique_ptr<LASlayer> layer = create_layer(values[0], values[1], values[2]);
  if (!layer) return nullptr;
  layer->start_position = start_position;
  layer->size = size;
  layer->modification_mask = modification_mask;
  layer->ignore_mask = ignore_mask;
  layer->description_size = description_size;
  layer->header_size = values[8];
  layer->header = header;
  // Copies all eight words, with zeros in the slots ignore_mask does not flag.
  std::memcpy(layer->ignore_classification_mask, ignore_words, sizeof(ignore_words));
  layer->description = std::move(description);
  // The specialized header follows the description, and reading it leaves the stream at the kind's
  // point data.
  if (!layer->read_specialized_header(stream)) {
    std::fprintf(stderr, "ERROR: loading specialized header for LASlayer\n");
    return nullptr;
  }
  return layer;
}

}  // namespace tinrise

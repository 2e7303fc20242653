// One layer of a LAY file: a record header shared by every kind (header
// modifications, ignored classifications, description), a specialized header
// per kind and the per-point data that the kind's codec writes and applies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compress/ac_decoder.h"
#include "compress/ac_encoder.h"
#include "compress/integer_coder.h"
#include "las/core/bytestream_array.h"
#include "las/core/bytestream_in.h"
#include "las/core/bytestream_out.h"
#include "las/core/las_header.h"
#include "las/core/las_point.h"
#include "las/io/las_writer.h"

namespace tinrise {

// Layer type codes.
inline constexpr std::uint32_t layer_type_replace = 1;
inline constexpr std::uint32_t layer_type_diff = 2;
inline constexpr std::uint32_t layer_type_add = 4;
inline constexpr std::uint32_t layer_type_header = 8;
inline constexpr std::uint32_t layer_type_delete = 16;
inline constexpr std::uint32_t layer_type_append = 32;
inline constexpr std::uint32_t layer_type_filter = 64;
inline constexpr std::uint32_t layer_type_transform = 128;
inline constexpr std::uint32_t layer_type_add_vlr = 256;

// Field codes.
inline constexpr std::uint32_t layer_fields_all = 0;
inline constexpr std::uint32_t layer_fields_xy = 3;
inline constexpr std::uint32_t layer_fields_z = 4;
inline constexpr std::uint32_t layer_fields_xyz = 7;
inline constexpr std::uint32_t layer_fields_classification = 256;
inline constexpr std::uint32_t layer_fields_withheld_flag = 512;
inline constexpr std::uint32_t layer_fields_synthetic_flag = 1024;
inline constexpr std::uint32_t layer_fields_keypoint_flag = 2048;
inline constexpr std::uint32_t layer_fields_overlap_flag = 4096;
inline constexpr std::uint32_t layer_fields_user_data = 16384;
inline constexpr std::uint32_t layer_fields_rgb = 131072;
inline constexpr std::uint32_t layer_fields_extended = 16777216;

// Compression codes.
inline constexpr std::uint32_t layer_compression_none = 1;
inline constexpr std::uint32_t layer_compression_pointwise = 2;

inline constexpr std::uint32_t layer_header_size = 44;

const char* layer_type_name(std::uint32_t type);
const char* layer_fields_name(std::uint32_t fields);
const char* layer_compression_name(std::uint32_t compression);

// The byte length of the header modifications selected by `mask`.
std::uint32_t modification_size(std::uint32_t mask);

// 0 single return, 1 first of several, 2 last of several, 3 intermediate,
// from the legacy return byte.
std::uint32_t return_kind(const LASpoint& point);

class LASlayer {
 public:
  LASlayer() = default;
  LASlayer(const LASlayer&) = delete;
  LASlayer& operator=(const LASlayer&) = delete;
  virtual ~LASlayer();

  std::int64_t start_position = 0;
  std::int64_t size = 0;
  std::uint32_t fields = 0;
  std::uint32_t type = 0;
  std::uint32_t compression = 0;
  std::uint32_t modification_mask = 0;
  std::uint32_t ignore_mask = 0;
  std::uint32_t description_size = 0;
  std::uint32_t header_size = layer_header_size;
  LASheader* header = nullptr;  // not owned; modifications are read into and written from it
  std::uint32_t ignore_classification_mask[8] = {};
  std::string description;
  ByteStreamIn* instream = nullptr;
  std::unique_ptr<ByteStreamIn> own_instream;  // a later layer's own view of the LAY file
  ByteStreamOut* outstream = nullptr;
  std::unique_ptr<ByteStreamOutArray> array;  // point data of a layer written in memory

  // Adds code c (0 to 255) to the ignored classifications.
  void add_ignored_classification(std::uint32_t classification);
  void set_description(const std::string& text);
  // Word 0 against the point's 5-bit classification, the only word that the
  // point coding consults.
  bool is_ignored(const LASpoint& point) const {
    return ignore_mask != 0 && ((ignore_classification_mask[0] >> (point.classification & 31)) & 1) != 0;
  }

  virtual void print_info(std::FILE* file, bool brief) const;
  virtual bool init_reading(ByteStreamIn* stream);
  virtual bool init_writing(ByteStreamOut* stream);
  // `point` holds the new values, `read_point` the point as it was read.
  virtual bool encode_point(const LASpoint& point, const LASpoint& read_point);
  virtual bool point_is_deleted() const { return false; }
  virtual void done_reading();
  virtual bool done_writing(ByteStreamOut* stream);
  virtual bool prepare_point(LASheader* point_header, LASpoint* point);
  virtual bool apply_to_point(LASpoint& point);
  virtual bool store_header_changes() { return true; }
  virtual bool write_specialized_header(ByteStreamOut& stream);
  virtual bool read_specialized_header(ByteStreamIn& stream);

 protected:
  // Starts and ends the coding of the point data on `stream` (after the
  // specialized header when writing, at the data when reading).
  virtual bool start_encoding(ByteStreamOut& stream);
  virtual bool finish_encoding();
  virtual bool start_decoding(ByteStreamIn& stream);
  // Reads the specialized header's offset_to_data as a U16 and skips what
  // follows the `known` bytes; prints `message` with the value when it is
  // below `minimum`.
  bool read_offset_to_data(ByteStreamIn& stream, std::uint32_t minimum, const char* message, std::uint32_t& value);
  bool skip_surplus(ByteStreamIn& stream, std::uint32_t offset_to_data, std::uint32_t known);

 private:
  bool write_record_header(ByteStreamOut& stream);
  bool finish_record(ByteStreamOut& stream);
};

// Reads one layer record at the stream's position, attached to `header`: the
// common header, the modifications (into `header`), ignore words, description
// and the kind's specialized header. Null, after an error line, when it fails.
std::unique_ptr<LASlayer> read_layer(ByteStreamIn& stream, LASheader* header);

// A new layer of the kind keyed by (type, fields, compression), or null for an
// unknown combination (after "ERROR: unknown layer of type ...").
std::unique_ptr<LASlayer> create_layer(std::uint32_t type, std::uint32_t fields, std::uint32_t compression);

// Writes the header modifications of `mask` from `header`.
bool write_header_modifications(ByteStreamOut& stream, const LASheader& header, std::uint32_t mask);
// Reads them into `header`; prints "ERROR: reading modified <field>" on failure.
bool read_header_modifications(ByteStreamIn& stream, LASheader& header, std::uint32_t mask);

}  // namespace tinrise

/*
 * Reads LAS files. open reads the fixed header, the version's added fields, the variable length
 * records, the bytes up to the points and the extended records. It then settles scale factors,
 * damaged counts and extra-bytes descriptors, lays out the point and starts the decoding engine at
 * the first point. Records under user ids it handles itself leave the header's lists, with offsets
 * and counts lowered. Points come from read_record, or from read_processed_record with a filter or
 * transform, which may decide whole buffered runs. A run must be ended before seeking, closing or
 * changing settings, so the stream stays at points_done.
 */
#include "las/io/las_reader_las.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>

#include "compress/las_point_reader.h"
#include "index/las_index.h"
#include "las/core/bytestream_file.h"
#include "las/core/las_item_raw.h"
#include "las/io/las_header_fields.h"
#include "las/io/las_payload.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"

namespace tinrise {
namespace {

// Equal scale factors and offsets bit for bit (a NaN equals itself).
bool same_bits(const LAScoordinateQuantizer& a, const LAScoordinateQuantizer& b) {
  // Compares raw bit patterns, so NaN equals NaN while 0.0 and -0.0 differ; any difference remakes
  // the record plan.
  return std::bit_cast<std::uint64_t>(a.x_scale_factor) == std::bit_cast<std::uint64_t>(b.x_scale_factor) &&
         std::bit_cast<std::uint64_t>(a.y_scale_factor) == std::bit_cast<std::uint64_t>(b.y_scale_factor) &&
         std::bit_cast<std::uint64_t>(a.z_scale_factor) == std::bit_cast<std::uint64_t>(b.z_scale_factor) &&
         std::bit_cast<std::uint64_t>(a.x_offset) == std::bit_cast<std::uint64_t>(b.x_offset) &&
         std::bit_cast<std::uint64_t>(a.y_offset) == std::bit_cast<std::uint64_t>(b.y_offset) &&
         std::bit_cast<std::uint64_t>(a.z_offset) == std::bit_cast<std::uint64_t>(b.z_offset);
}

const char* const support_line = "       please contact support@pelotrax.example for assistance\n";

// Runs one read; false when the stream ran out of data.
template <typename Read>
bool guarded(Read&& read) {
  // Stream reads signal that data ran out by throwing an int. Whatever the read stored before that
  // stays, and the error messages print it.
  try {
    read();
    return true;
  } catch (int) {
    return false;
  }
}

bool user_id_is(const char (&user_id)[16], const char* text) { return las_user_id_equals(user_id, text); }

// Records the system keeps outside the VLR list of a header in memory.
bool is_private_vlr(const LASvariableRecord& vlr) {
  // Records under these user ids are either read into typed header fields or only read, and are
  // then removed from the VLR list by read_vlrs.
  return user_id_is(vlr.user_id, "pakmor encoded") || (user_id_is(vlr.user_id, "Pelotrax") && vlr.record_id < 2000) ||
         user_id_is(vlr.user_id, "pelotrax tile");
}

bool read_tiling(ByteStreamIn& stream, LASvlrTiling& tiling) {
  // Seven 4-byte fields make the 28 bytes that read_vlrs demands of this record.
  if (!guarded([&] { stream.read_le32(&tiling.level); })) {
    std::fprintf(stderr, "ERROR: reading vlr_lastiling->level %u\n", tiling.level);
    return false;
  }
  if (!guarded([&] { stream.read_le32(&tiling.level_index); })) {
    std::fprintf(stderr, "ERROR: reading vlr_lastiling->level_index %u\n", tiling.level_index);
    return false;
  }
  if (!guarded([&] { stream.read_le32(&tiling.implicit_levels); })) {
    std::fprintf(stderr, "ERROR: reading vlr_lastiling->implicit_levels %u\n", tiling.implicit_levels & 0x3FFFFFFFu);
    return false;
  }
  struct { const char* name; float* value; } bounds[] = {
      {"min_x", &tiling.min_x}, {"max_x", &tiling.max_x}, {"min_y", &tiling.min_y}, {"max_y", &tiling.max_y}};
  for (auto& bound : bounds) {
    if (!guarded([&] { stream.read_le32(bound.value); })) {
      std::fprintf(stderr, "ERROR: reading vlr_lastiling->%s %g\n", bound.name, *bound.value);
      return false;
    }
  }
  return true;
}

bool read_original(ByteStreamIn& stream, LASvlrOriginal& original) {
  // One 8-byte total, fifteen 8-byte counts by return and six 8-byte bounds: 8 + 120 + 48 = 176
  // bytes, the length checked before this is called.
  if (!guarded([&] { stream.read_le64(&original.number_of_point_records); })) {
    std::fprintf(stderr, "ERROR: reading vlr_lasoriginal->number_of_point_records %u\n",
                 static_cast<unsigned>(original.number_of_point_records));
    return false;
  }
  for (int i = 0; i < 15; i++) {
    if (!guarded([&] { stream.read_le64(&original.number_of_points_by_return[i]); })) {
      std::fprintf(stderr, "ERROR: reading vlr_lasoriginal->number_of_points_by_return[%d] %u\n", i,
                   static_cast<unsigned>(original.number_of_points_by_return[i]));
      return false;
    }
  }
  struct { const char* name; double* value; } bounds[] = {
      {"min_x", &original.min_x}, {"max_x", &original.max_x}, {"min_y", &original.min_y},
      {"max_y", &original.max_y}, {"min_z", &original.min_z}, {"max_z", &original.max_z}};
  for (auto& bound : bounds) {
    if (!guarded([&] { stream.read_le64(bound.value); })) {
      std::fprintf(stderr, "ERROR: reading vlr_lasoriginal->%s %g\n", bound.name, *bound.value);
      return false;
    }
  }
  return true;
}

// Puts the stream at the end of a payload that a typed reader may have read
// less (or more) of than the record announced.
void move_to(ByteStreamIn& stream, std::int64_t position) {
  // Forward moves skip. A typed reader that read past the announced end is moved back only on a
  // seekable stream.
  const std::int64_t here = stream.tell();
  if (here < position) {
    stream.skip_forward(position - here);
  } else if (here > position && stream.can_seek()) {
    stream.seek(position);
  }
}

// Which of the understood records the reader has met, for the duplicate warnings.
struct RecordTally {
  // Counts start at 0 and each check post-increments, so the warning comes with the second record
  // of a kind, not the first.
  int geo_keys = 0, geo_doubles = 0, geo_ascii = 0, wkt_math = 0, wkt_cs = 0, class_lookup = 0;
  bool wave_packet[256] = {};
};

void classify_projection(LASheader& header, std::uint16_t record_id, const std::vector<std::uint8_t>& data,
                         bool extended, RecordTally& tally) {
  const char* kind = extended ? "extended variable length records" : "variable length records";
  const char* prefix = extended ? "evlr" : "vlr";
  switch (record_id) {
    case 2111:
      if (tally.wkt_math++) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC MATH TRANSFORM\n", kind);
      break;
    case 2112:
      if (tally.wkt_cs++) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC COORDINATE SYSTEM\n", kind);
      break;
    case 34735: {
      if (tally.geo_keys++) std::fprintf(stderr, "WARNING: %s contain more than one GeoKeyDirectoryTag\n", kind);
      // The directory header is three 16-bit numbers (version, revision, minor revision), checked
      // only when the payload holds at least 8 bytes.
      if (data.size() >= 8) {
        std::uint16_t directory[3];
        std::memcpy(directory, data.data(), 6);
        if (directory[0] != 1)
          std::fprintf(stderr, "WARNING: wrong %s_geo_keys->key_directory_version: %d != 1\n", prefix, directory[0]);
        if (directory[1] != 1)
          std::fprintf(stderr, "WARNING: wrong %s_geo_keys->key_revision: %d != 1\n", prefix, directory[1]);
        if (directory[2] != 0)
          std::fprintf(stderr, "WARNING: wrong %s_geo_keys->minor_revision: %d != 0\n", prefix, directory[2]);
      }
      break;
    }
    case 34736:
      if (tally.geo_doubles++)
        std::fprintf(stderr, "WARNING: %s contain more than one %s\n", kind,
                     extended ? "GeoF64ParamsTag" : "GeoDoubleParamsTag");
      break;
    case 34737:
      if (tally.geo_ascii++) std::fprintf(stderr, "WARNING: %s contain more than one GeoAsciiParamsTag\n", kind);
      break;
    default:
      std::fprintf(stderr, "WARNING: unknown LASF_Projection %s with record_id %d.\n", extended ? "EVLR" : "VLR",
                   record_id);
  }
  (void)header;
}

void classify_spec(LASheader& header, std::uint16_t record_id, const std::vector<std::uint8_t>& data, bool extended,
                   RecordTally& tally) {
  const char* kind = extended ? "extended variable length records" : "variable length records";
  if (record_id == 0) {
    if (tally.class_lookup++) std::fprintf(stderr, "WARNING: %s contain more than one ClassificationLookup\n", kind);
  } else if (record_id == 4) {
    // Each descriptor is 192 bytes and the count rounds down, so a 400-byte payload loads 2
    // attributes.
    header.load_attributes(static_cast<int>(data.size() / 192),
                           reinterpret_cast<const LASextraAttribute*>(data.data()));
  } else if (record_id >= 100 && record_id <= 354) {
    // Record ids 100 to 354 are wave packet descriptors 1 to 255, so index stays within the 256
    // tally flags.
    const int index = record_id - 99;
    if (tally.wave_packet[index]) {
      std::fprintf(stderr, "WARNING: %s defines wave packet descr %d more than once\n", kind, index);
    }
    tally.wave_packet[index] = true;
    // Descriptors from extended records are only counted; their payloads are not checked.
    if (extended) return;
    if (data.size() != 26) {
      std::fprintf(stderr, "WARNING: variable length record payload for wave packet descr %d is %d instead of 26 bytes\n",
                   index, static_cast<int>(data.size()));
    }
    // Shorter payloads stop after the warning, with no field checks.
    if (data.size() < 26) return;
    const auto descriptor = header.vlr_wave_packet_descriptor(index);
    if (!descriptor) return;
    if (descriptor->bits_per_sample != 8 && descriptor->bits_per_sample != 16)
      std::fprintf(stderr, "WARNING: bits per sample for wave packet descr %d is %d instead of 8 or 16\n", index,
                   descriptor->bits_per_sample);
    if (descriptor->number_of_samples == 0)
      std::fprintf(stderr, "WARNING: number of samples for wave packet descr %d is zero\n", index);
    else if (descriptor->number_of_samples > 8096)
      std::fprintf(stderr, "WARNING: number of samples of %u for wave packet descr %d is with unusually large\n",
                   descriptor->number_of_samples, index);
    if (descriptor->temporal_spacing == 0)
      std::fprintf(stderr, "WARNING: temporal spacing for wave packet descr %d is zero\n", index);
  }
}

}  // namespace

LASreaderLAS::LASreaderLAS() = default;

LASreaderLAS::~LASreaderLAS() {
  // The filter may be gone already: a pending run is dropped without giving
  // its counts back (close gives them back).
  batch_size = batch_next = batch_kept = 0;
  if (point_reader || stream) close(true);
}

bool LASreaderLAS::open(const char* file_name, int io_buffer_size, bool peek_only, std::uint32_t decompress_selective) {
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  std::FILE* opened = open_binary_file(file_name, FileAccess::read, io_buffer_size);
  if (opened == nullptr) {
    // errno is saved before fprintf, which may change it.
    const int reason = errno;
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    std::fprintf(stderr, "       '%s': %s\n", file_name, std::strerror(reason));
    return false;
  }
  // A file opened here is remembered so that close can fclose it; the stream wrapping it is owned
  // too.
  file = opened;
  owns_stream = true;
  return open(new ByteStreamInFile(file), peek_only, decompress_selective);
}

bool LASreaderLAS::open(std::FILE* handle, bool peek_only, std::uint32_t decompress_selective) {
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  // A caller's FILE handle is wrapped but not stored in file, so close deletes the wrapper and
  // leaves the handle open.
  if (handle == stdin && !set_stdin_binary()) return false;
  owns_stream = true;
  return open(new ByteStreamInFile(handle), peek_only, decompress_selective);
}

int LASreaderLAS::format_code() const {
  // 2 for compressed points, 1 for plain LAS.
  return header.compressor_config && header.compressor_config->compressor != 0 ? 2 : 1;
}

bool LASreaderLAS::read_header_fields() {
  for (const LASheaderFieldSlot& field : las_header_field_slots(header, header)) {
    if (!guarded([&] { stream->get_bytes(field.value, field.size); })) {
      // Array fields carry an index, which the message adds; plain fields have a negative one.
      if (field.index < 0) {
        std::fprintf(stderr, "ERROR: reading header.%s\n", field.name);
      } else {
        std::fprintf(stderr, "ERROR: reading header.%s %d\n", field.name, field.index);
      }
      return false;
    }
  }
  return true;
}

bool LASreaderLAS::read_version_parts() {
  LASheader& h = header;
  // Bytes in the standard header for the version: 227 up to LAS 1.2, 235 with the 1.3 waveform
  // start, 375 with the 1.4 fields.
  std::uint32_t standard_end = 227;
  const bool at_least_1_3 = h.version_major > 1 || (h.version_major == 1 && h.version_minor >= 3);
  const bool at_least_1_4 = h.version_major > 1 || (h.version_major == 1 && h.version_minor >= 4);
  if (at_least_1_3) {
    if (h.header_size >= 235) {
      if (!guarded([&] { stream->read_le64(&h.start_of_waveform_data_packet_record); })) {
        std::fprintf(stderr, "ERROR: reading header.start_of_waveform_data_packet_record\n");
        return false;
      }
      standard_end = 235;
    } else {
      // A short 1.3 header only warns, and reading goes on as for 1.2; a short 1.4 header below is
      // an error.
      std::fprintf(stderr, "WARNING: for LAS 1.%d header_size should at least be 235 but it is only %d\n",
                   h.version_minor, h.header_size);
    }
  }
  if (at_least_1_4) {
    if (h.header_size < 375) {
      std::fprintf(stderr, "ERROR: for LAS 1.%d header_size should at least be 375 but it is only %d\n",
                   h.version_minor, h.header_size);
      return false;
    }
    if (!guarded([&] { stream->read_le64(&h.start_of_first_extended_variable_length_record); })) {
      std::fprintf(stderr, "ERROR: reading header.start_of_first_extended_variable_length_record\n");
      return false;
    }
    if (!guarded([&] { stream->read_le32(&h.number_of_extended_variable_length_records); })) {
      std::fprintf(stderr, "ERROR: reading header.number_of_extended_variable_length_records\n");
      return false;
    }
    if (!guarded([&] { stream->read_le64(&h.extended_number_of_point_records); })) {
      std::fprintf(stderr, "ERROR: reading header.extended_number_of_point_records\n");
      return false;
    }
    for (int i = 0; i < 15; i++) {
      if (!guarded([&] { stream->read_le64(&h.extended_number_of_points_by_return[i]); })) {
        std::fprintf(stderr, "ERROR: reading header.extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
    standard_end = 375;
  }
  // Header bytes beyond the standard part are kept as user data: a 1.2 header of 237 bytes keeps
  // 10.
  if (h.header_size > standard_end) {
    h.user_data_in_header_size = h.header_size - standard_end;
    h.user_data_in_header.resize(h.user_data_in_header_size);
    if (!guarded([&] { stream->get_bytes(h.user_data_in_header.data(), h.user_data_in_header_size); })) {
      std::fprintf(stderr, "ERROR: reading %d bytes of data into header.user_data_in_header\n",
                   static_cast<int>(h.user_data_in_header_size));
      return false;
    }
  }
  return true;
}

bool LASreaderLAS::read_vlrs(std::uint32_t& vlr_bytes) {
  LASheader& h = header;
  RecordTally tally;
  vlr_bytes = 0;
  std::uint32_t announced = h.number_of_variable_length_records;
  std::uint32_t i = 0;
  while (i < h.number_of_variable_length_records) {
    // left is the room between the records read so far and the point data; each record needs at
    // least its 54-byte header (2 + 16 + 2 + 2 + 32).
    const std::int64_t left = static_cast<std::int64_t>(h.offset_to_point_data) - h.header_size - vlr_bytes;
    if (left < 54) {
      std::fprintf(stderr, "WARNING: only %d bytes until point block after reading %u of %u vlrs. skipping remaining vlrs ...\n",
                   static_cast<int>(left), i, announced);
      // Records that do not fit are dropped from the count, so a copy of the header announces only
      // those read.
      h.number_of_variable_length_records = i;
      break;
    }
    LASvariableRecord vlr;
    if (!guarded([&] { stream->read_le16(&vlr.reserved); })) {
      std::fprintf(stderr, "ERROR: reading header.vlrs[%u].reserved\n", i);
      return false;
    }
    if (!guarded([&] { stream->get_bytes(vlr.user_id, 16); })) {
      std::fprintf(stderr, "ERROR: reading header.vlrs[%u].user_id\n", i);
      return false;
    }
    if (!guarded([&] { stream->read_le16(&vlr.record_id); })) {
      std::fprintf(stderr, "ERROR: reading header.vlrs[%u].record_id\n", i);
      return false;
    }
    if (!guarded([&] { stream->read_le16(&vlr.record_length_after_header); })) {
      std::fprintf(stderr, "ERROR: reading header.vlrs[%u].record_length_after_header\n", i);
      return false;
    }
    if (!guarded([&] { stream->get_bytes(vlr.description, 32); })) {
      std::fprintf(stderr, "ERROR: reading header.vlrs[%u].description\n", i);
      return false;
    }
    if (vlr.record_length_after_header > left - 54) {
      std::fprintf(stderr, "WARNING: only %d bytes until point block when trying to read %d bytes into header.vlrs[%u].data\n",
                   static_cast<int>(left - 54), vlr.record_length_after_header, i);
      // A payload longer than the room left after its header is cut to that room: 100 bytes
      // announced with 80 left are read as 80.
      vlr.record_length_after_header = static_cast<std::uint16_t>(left - 54);
    }
    const std::uint16_t length = vlr.record_length_after_header;
    if (length > 0) {
      const std::int64_t payload_end = stream->tell() + length;
      // The compressor configuration is parsed from the stream, then the stream is put at the
      // announced end of the payload, whatever the parser consumed.
      if (user_id_is(vlr.user_id, "pakmor encoded")) {
        Pakmor config;
        if (!config.read_record_payload(*stream)) return false;
        h.compressor_config = std::move(config);
        move_to(*stream, payload_end);
      } else if ((user_id_is(vlr.user_id, "Pelotrax") && vlr.record_id == 10) ||
                 user_id_is(vlr.user_id, "pelotrax tile")) {
        // Typed records must have exactly their structure's size, or open fails.
        if (length != 28) {
          std::fprintf(stderr, "ERROR: record_length_after_header of VLR %.16s (%d) is %d instead of 28\n",
                       vlr.user_id, vlr.record_id, length);
          return false;
        }
        LASvlrTiling tiling;
        if (!read_tiling(*stream, tiling)) return false;
        h.vlr_lastiling = tiling;
      } else if (user_id_is(vlr.user_id, "Pelotrax") && vlr.record_id == 20) {
        if (length != 176) {
          std::fprintf(stderr, "ERROR: record_length_after_header of VLR %.16s (%d) is %d instead of 176\n",
                       vlr.user_id, vlr.record_id, length);
          return false;
        }
        LASvlrOriginal original;
        if (!read_original(*stream, original)) return false;
        h.vlr_lasoriginal = original;
      } else if (!guarded([&] { read_untrusted_payload(*stream, length, vlr.data); })) {
        std::fprintf(stderr, "ERROR: reading %d bytes of data into header.vlrs[%u].data\n", length, i);
        return false;
      }
    }
    vlr_bytes += 54u + length;

    if (is_private_vlr(vlr)) {
      // Removing a record lowers offset_to_point_data and vlr_bytes by the same amount, so left
      // and the user-data size computed in open stay right. i is not advanced because the count
      // itself went down.
      h.offset_to_point_data -= 54u + length;
      vlr_bytes -= 54u + length;
      h.number_of_variable_length_records--;
      continue;
    }
    // Projection records are only checked for duplicates and directory values; they stay in the
    // list.
    if (user_id_is(vlr.user_id, "LASF_Projection")) {
      if (length == 0) {
        std::fprintf(stderr, "WARNING: no payload for LASF_Projection VLR with record_id %d.\n", vlr.record_id);
      } else {
        classify_projection(h, vlr.record_id, vlr.data, false, tally);
      }
    }
    const bool is_spec = user_id_is(vlr.user_id, "LASF_Spec");
    if (is_spec && length == 0) {
      std::fprintf(stderr, "WARNING: no payload for LASF_Spec (not specification-conform).\n");  // ASPRS LASF_Spec records
    }
    const std::uint16_t record_id = vlr.record_id;
    h.vlrs.push_back(std::move(vlr));
    // vlr has been moved into the list, so its payload is reached through back().
    if (is_spec && length != 0) classify_spec(h, record_id, h.vlrs.back().data, false, tally);
    i++;
  }
  return true;
}

bool LASreaderLAS::read_evlrs() {
  LASheader& h = header;
  // Without seeking, the extended records stay unread and open goes on; the header still announces
  // them.
  if (!stream->can_seek()) {
    std::fprintf(stderr, "WARNING: LAS %d.%d file has %u EVLRs but stream is not seekable ...\n", h.version_major,
                 h.version_minor, h.number_of_extended_variable_length_records);
    return true;
  }
  RecordTally tally;
  // here is the start of the point data; the stream returns there after the walk.
  const std::int64_t here = stream->tell();
  const std::uint32_t announced = h.number_of_extended_variable_length_records;
  // A start beyond the file is as unreadable as a record cut short.
  const bool positioned = h.start_of_first_extended_variable_length_record <= static_cast<std::uint64_t>(INT64_MAX) &&
                          stream->seek(static_cast<std::int64_t>(h.start_of_first_extended_variable_length_record));
  // The loop runs over the count announced before removals, while the header's count drops for
  // each record removed.
  for (std::uint32_t i = 0; i < announced; i++) {
    LASextendedVariableRecord evlr;
    if (!positioned || !guarded([&] { stream->read_le16(&evlr.reserved); })) {
      std::fprintf(stderr, "ERROR: reading header.evlrs[%u].reserved\n", i);
      return false;
    }
    if (!guarded([&] { stream->get_bytes(evlr.user_id, 16); })) {
      std::fprintf(stderr, "ERROR: reading header.evlrs[%u].user_id\n", i);
      return false;
    }
    if (!guarded([&] { stream->read_le16(&evlr.record_id); })) {
      std::fprintf(stderr, "ERROR: reading header.evlrs[%u].record_id\n", i);
      return false;
    }
    if (!guarded([&] { stream->read_le64(&evlr.record_length_after_header); })) {
      std::fprintf(stderr, "ERROR: reading header.evlrs[%u].record_length_after_header\n", i);
      return false;
    }
    if (!guarded([&] { stream->get_bytes(evlr.description, 32); })) {
      std::fprintf(stderr, "ERROR: reading header.evlrs[%u].description\n", i);
      return false;
    }
    // Extended records have a 60-byte header (2 + 16 + 2 + 8 + 32) and a 64-bit length.
    const std::uint64_t length = evlr.record_length_after_header;
    if (length > 0) {
      const std::int64_t payload_end = stream->tell() + static_cast<std::int64_t>(length);
      if (user_id_is(evlr.user_id, "pakmor encoded")) {
        Pakmor config;
        if (!config.read_record_payload(*stream)) return false;
        h.compressor_config = std::move(config);
        move_to(*stream, payload_end);
      } else if (user_id_is(evlr.user_id, "Pelotrax") && evlr.record_id == 10) {
        if (length != 28) {
          std::fprintf(stderr, "ERROR: record_length_after_header of EVLR %.16s (%d) is %u instead of 28\n",
                       evlr.user_id, evlr.record_id, static_cast<unsigned>(length));
          return false;
        }
        LASvlrTiling tiling;
        if (!read_tiling(*stream, tiling)) return false;
        h.vlr_lastiling = tiling;
      } else if (!guarded([&] { read_untrusted_payload(*stream, length, evlr.data); })) {
        std::fprintf(stderr, "ERROR: reading %d bytes of data into header.evlrs[%u].data\n", static_cast<int>(length), i);
        return false;
      }
    }
    // Unlike VLRs, every record under these two user ids is removed, whatever its record id;
    // extended records lie after the points, so no offset changes.
    if (user_id_is(evlr.user_id, "pakmor encoded") || user_id_is(evlr.user_id, "Pelotrax")) {
      h.number_of_extended_variable_length_records--;
      continue;
    }
    if (user_id_is(evlr.user_id, "LASF_Projection") && length > 0) {
      classify_projection(h, evlr.record_id, evlr.data, true, tally);
    }
    const bool is_spec = user_id_is(evlr.user_id, "LASF_Spec") && length > 0;
    const std::uint16_t record_id = evlr.record_id;
    h.evlrs.push_back(std::move(evlr));
    if (is_spec) classify_spec(h, record_id, h.evlrs.back().data, true, tally);
  }
  stream->seek(here);
  return true;
}

// A 64-bit count beyond the signed range cannot describe any file: it is
// damage, and the points that are there are read. For uncompressed records
// their number follows from the bytes before the extended records (or the
// end of the file); compressed points are read until their data ends.
void LASreaderLAS::limit_damaged_point_count() {
  const LASheader& h = header;
  const std::uint64_t announced = h.extended_number_of_point_records;
  // With INT64_MAX, reading ends only where the point data ends.
  point_count = INT64_MAX;
  const std::int64_t here = stream->tell();
  if (!h.compressor_config && h.point_data_record_length > 0 && stream->can_seek() && stream->seek_from_end(0)) {
    std::int64_t end = stream->tell();
    const std::uint64_t evlr_start = h.start_of_first_extended_variable_length_record;
    if (h.number_of_extended_variable_length_records > 0 && evlr_start > h.offset_to_point_data &&
        evlr_start < static_cast<std::uint64_t>(end)) {
      end = static_cast<std::int64_t>(evlr_start);
    }
    const std::int64_t bytes = end - static_cast<std::int64_t>(h.offset_to_point_data);
    // Point data at 1000, an end at 1000000 and 34-byte records give 999000 / 34 = 29382 points; a
    // trailing partial record is not counted.
    point_count = bytes > 0 ? bytes / h.point_data_record_length : 0;
    // Whoever copies this header then announces the points that exist.
    header.extended_number_of_point_records = static_cast<std::uint64_t>(point_count);
  }
  // The stream goes back to where it was, whether or not the end was measured.
  stream->seek(here);
  std::fprintf(stderr, "WARNING: header.extended_number_of_point_records is %" PRIu64 ", beyond any file.\n",
               announced);
  if (point_count == INT64_MAX) {
    std::fprintf(stderr, "         reading the points that are there\n");
  } else {
    std::fprintf(stderr, "         reading the %" PRId64 " points that are there\n", point_count);
  }
}

// A zero scale factor puts every coordinate of its axis at the offset. No
// factor can be written that gives those coordinates from the stored
// integers, so the axis is read as integers 0 under the factor of a new
// header: the same coordinates, in a header that can be copied. A factor
// that is not a finite number gives no coordinate at all.
bool LASreaderLAS::settle_scale_factors() {
  LASheader& h = header;
  double* const factors[3] = {&h.x_scale_factor, &h.y_scale_factor, &h.z_scale_factor};
  static const char axes[3] = {'x', 'y', 'z'};
  zero_scaled_axes = 0;
  for (int axis = 0; axis < 3; axis++) {
    // Non-finite factors are checked on all axes first, so no factor is replaced when open fails.
    if (!std::isfinite(*factors[axis])) {
      std::fprintf(stderr, "ERROR: %c scale factor is %g. no coordinate can be read\n", axes[axis], *factors[axis]);
      return false;
    }
  }
  for (int axis = 0; axis < 3; axis++) {
    if (*factors[axis] == 0.0) {
      *factors[axis] = LAScoordinateQuantizer{}.x_scale_factor;
      zero_scaled_axes = static_cast<std::uint8_t>(zero_scaled_axes | 1u << axis);
    }
  }
  return true;
}

namespace {

template <typename Record>
bool is_descriptor_record(const Record& record) {
  // Empty payloads are not counted, so a descriptor record without data is left alone.
  return las_user_id_equals(record.user_id, "LASF_Spec") && record.record_id == 4 && !record.data.empty();
}

}  // namespace

// A copy of this header is written with the points: its descriptors must
// describe bytes the records hold. A descriptor of an undefined type, or one
// ending beyond the extra bytes, is dropped with every descriptor behind it,
// whose start is then unknown; the bytes stay in the records, undescribed.
// The attributes come from the last descriptor record read; an earlier one
// would describe the same bytes again, so it goes.
void LASreaderLAS::settle_extra_bytes_records() {
  LASheader& h = header;
  int records = 0;
  for (const LASvariableRecord& vlr : h.vlrs) records += is_descriptor_record(vlr);
  for (const LASextendedVariableRecord& evlr : h.evlrs) records += is_descriptor_record(evlr);
  if (records == 0) return;
  if (records > 1) {
    std::fprintf(stderr, "WARNING: %d extra-bytes records. keeping the last\n", records);
    int seen = 0;
    for (auto vlr = h.vlrs.begin(); vlr != h.vlrs.end();) {
      // seen counts through the VLRs and then the EVLRs, so of three records the first two in that
      // order go and the last stays. Only VLRs lower offset_to_point_data, since extended records
      // follow the points.
      if (is_descriptor_record(*vlr) && ++seen < records) {
        h.offset_to_point_data -= 54u + vlr->record_length_after_header;
        h.number_of_variable_length_records--;
        vlr = h.vlrs.erase(vlr);
      } else {
        ++vlr;
      }
    }
    for (auto evlr = h.evlrs.begin(); evlr != h.evlrs.end();) {
      if (is_descriptor_record(*evlr) && ++seen < records) {
        h.number_of_extended_variable_length_records--;
        evlr = h.evlrs.erase(evlr);
      } else {
        ++evlr;
      }
    }
  }
  // The one record left.
  std::vector<std::uint8_t>* payload = nullptr;
  // payload ends non-null: exactly one nonempty descriptor record remains after the pruning above.
  for (LASvariableRecord& vlr : h.vlrs) {
    if (is_descriptor_record(vlr)) payload = &vlr.data;
  }
  for (LASextendedVariableRecord& evlr : h.evlrs) {
    if (is_descriptor_record(evlr)) payload = &evlr.data;
  }
  const std::size_t length = payload->size();
  if (length % 192 != 0) {
    std::fprintf(stderr,
                 "WARNING: extra-bytes record of %zu bytes is not a multiple of 192. ignoring its last %zu bytes\n",
                 length, length % 192);
  }
  const int described = h.attribute_count();
  // point.extra_byte_count is set by create_point_reader, which open calls before this;
  // attributes_within gives how many descriptors come before the first one that does not fit.
  const int kept = h.attributes_within(point.extra_byte_count);
  if (kept < described) {
    const LASextraAttribute& first = h.attributes[kept];
    if (!first.has_defined_type()) {
      std::fprintf(stderr,
                   "WARNING: extra-bytes attribute %d has data type %d, which is not defined. "
                   "keeping %d of %d descriptors\n",
                   kept, first.data_type, kept, described);
    } else {
      std::fprintf(stderr,
                   "WARNING: extra-bytes attribute %d ends at byte %d, beyond the %d extra bytes of each point. "
                   "keeping %d of %d descriptors\n",
                   kept, h.attribute_offsets[kept] + h.attribute_lengths[kept], point.extra_byte_count, kept,
                   described);
    }
    h.keep_attributes(kept);
  }
  // The payload is cut to the descriptors kept: a 600-byte record (three whole descriptors and 24
  // more bytes) with two kept becomes 384 bytes, and offset_to_point_data drops by 216.
  const std::size_t kept_length = 192u * static_cast<std::size_t>(kept);
  if (kept_length == length) return;
  payload->resize(kept_length);
  for (auto vlr = h.vlrs.begin(); vlr != h.vlrs.end(); ++vlr) {
    if (&vlr->data != payload) continue;
    h.offset_to_point_data -= static_cast<std::uint32_t>(length - kept_length);
    vlr->record_length_after_header = static_cast<std::uint16_t>(kept_length);
    // A record left empty goes entirely, including its 54-byte header.
    if (kept_length == 0) {
      h.offset_to_point_data -= 54u;
      h.number_of_variable_length_records--;
      h.vlrs.erase(vlr);
    }
    return;
  }
  for (auto evlr = h.evlrs.begin(); evlr != h.evlrs.end(); ++evlr) {
    if (&evlr->data != payload) continue;
    evlr->record_length_after_header = kept_length;
    if (kept_length == 0) {
      h.number_of_extended_variable_length_records--;
      h.evlrs.erase(evlr);
    }
    return;
  }
}

bool LASreaderLAS::create_point_reader(std::uint32_t decompress_selective) {
  LASheader& h = header;
  point_reader = std::make_unique<LASpointReader>(decompress_selective);
  // Compressed files take their item list from the compressor record; others derive it from the
  // format and the record length.
  if (h.compressor_config) {
    const Pakmor& config = *h.compressor_config;
    if (!point.init(&h, config.items, &h)) {
      std::fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", h.point_data_format,
                   h.point_data_record_length);
      return false;
    }
    // The engine is given the same items whose destinations the point has just laid out.
    return point_reader->setup(config.num_items(), config.items.data(), &config);
  }
  if (!point.init(&h, h.point_data_format, h.point_data_record_length, &h)) return false;
  return point_reader->setup(point.num_items, point.items.data(), nullptr);
}

bool LASreaderLAS::open(ByteStreamIn* new_stream, bool peek_only, std::uint32_t decompress_selective) {
  if (new_stream == nullptr) {
    std::fprintf(stderr, "ERROR: ByteStreamIn* pointer is zero\n");
    return false;
  }
  // Any run and plan from a previous file are dropped before the stream changes.
  forget_batch();
  plan_state = PlanState::unknown;
  stream = new_stream;
  header.reset();
  point_reader.reset();
  // An index belongs to one file; a new one may come with this file.
  index.reset();
  failed = false;
  LASheader& h = header;

  if (!read_header_fields()) return false;

  if (!check_standard_header(h, true)) return false;
  // Scale factors are settled before anything reads coordinates or copies the header.
  if (!settle_scale_factors()) return false;

  if (!read_version_parts()) return false;

  // The legacy total is used when nonzero, else the 64-bit one.
  point_count = h.number_of_point_records != 0 ? h.number_of_point_records
                                               : static_cast<std::int64_t>(h.extended_number_of_point_records);
  points_done = 0;

  // A peek stops after the fixed header: no records are read, no engine is set up, and only the
  // top bit of the format is cleared.
  if (peek_only) {
    h.point_data_format &= 0x7F;
    return true;
  }

  std::uint32_t vlr_bytes = 0;
  if (!read_vlrs(vlr_bytes)) return false;

  // Bytes between the last VLR and the point data are kept as user data after the header.
  const std::int64_t after_header = static_cast<std::int64_t>(h.offset_to_point_data) - h.header_size - vlr_bytes;
  if (after_header > 0) {
    h.user_data_after_header_size = static_cast<std::uint32_t>(after_header);
    if (!guarded([&] { read_untrusted_payload(*stream, h.user_data_after_header_size, h.user_data_after_header); })) {
      std::fprintf(stderr, "ERROR: reading %d bytes of data into header.user_data_after_header\n",
                   static_cast<int>(h.user_data_after_header_size));
      return false;
    }
  }

  const bool at_least_1_4 = h.version_major > 1 || (h.version_major == 1 && h.version_minor >= 4);
  if (at_least_1_4 && h.number_of_extended_variable_length_records > 0 && !read_evlrs()) return false;

  if (h.compressor_config && !h.compressor_config->check(h.point_data_record_length)) {
    std::fprintf(stderr, "ERROR: %s\n", h.compressor_config->last_error());
    std::fprintf(stderr, "       please upgrade to the latest release of Pelotrax (with Pakmor)\n");
    std::fputs(support_line, stderr);
    return false;
  }
  // A format with either top bit set needs a compressor record; only the top bit is then cleared.
  if (h.point_data_format & 0xC0) {
    if (!h.compressor_config) {
      std::fprintf(stderr, "ERROR: this file was compressed with an experimental version of pakmor\n");
      std::fprintf(stderr, "ERROR: please contact support@pelotrax.example for assistance\n");
      return false;
    }
    h.point_data_format &= 0x7F;
  }

  // Only a legacy count of 0 lets the 64-bit count through, so that is where a count beyond
  // INT64_MAX is caught.
  if (h.number_of_point_records == 0 && h.extended_number_of_point_records > static_cast<std::uint64_t>(INT64_MAX)) {
    limit_damaged_point_count();
  }

  if (!create_point_reader(decompress_selective)) {
    // The point type itself has been reported; a refused engine set-up has not.
    if (point_reader && point_reader->last_error()) std::fprintf(stderr, "ERROR: %s\n", point_reader->last_error());
    return false;
  }
  // The order matters. The extra-bytes check needs the point layout, and the embedded index walk
  // seeks around and returns before the engine starts at the current position.
  settle_extra_bytes_records();
  if (reads_embedded_index) read_embedded_index();
  if (!point_reader->init(stream)) return false;
  point_reader->decode_in_parallel(decoding_threads, point_count > 0 ? static_cast<std::uint64_t>(point_count) : 0);
  // The end of the encoding is checked once per open, by end_reading.
  end_checked = false;
  read_quietly = true;
  return true;
}

void LASreaderLAS::read_embedded_index() {
  const LASheader& h = header;
  // Only compressed files with special extended records at or after the point data, on a seekable
  // stream, are searched.
  if (!h.compressor_config || h.compressor_config->number_of_special_evlrs <= 0 ||
      h.compressor_config->offset_to_special_evlrs < static_cast<std::int64_t>(h.offset_to_point_data) ||
      !stream->can_seek()) {
    return;
  }
  const std::int64_t count = h.compressor_config->number_of_special_evlrs;
  const std::int64_t here = stream->tell();
  std::int64_t offset = h.compressor_config->offset_to_special_evlrs;
  try {
    for (std::int64_t i = 0; i < count; i++) {
      char user_id[16];
      std::uint16_t record_id = 0;
      // offset + 2 skips the reserved field, and the guard keeps offset + 60 from overflowing.
      // Read errors throw the int that the catch turns into one error line.
      if (offset > INT64_MAX - 60 || !stream->seek(offset + 2)) throw stream_end_of_data;
      stream->get_bytes(user_id, 16);
      stream->read_le16(&record_id);
      // Record 30 under this user id holds the index, and its data starts after the 60-byte
      // header. An index that does not fit is refused by attach_index.
      if (las_user_id_equals(user_id, "Pelotrax") && record_id == 30) {
        stream->seek(offset + 60);
        auto embedded = std::make_unique<LASindex>();
        if (embedded->read(*stream)) attach_index(std::move(embedded));
        break;
      }
      std::uint64_t length = 0;
      // The 64-bit length follows the record id, at offset + 20.
      stream->read_le64(&length);
      // A length that would carry the walk past any file is damage, not a record.
      if (length > static_cast<std::uint64_t>(INT64_MAX - 60 - offset)) throw stream_end_of_data;
      offset += 60 + static_cast<std::int64_t>(length);
    }
  } catch (int) {
    std::fprintf(stderr, "ERROR: trying to read %u internal EVLRs. ignoring ...\n", static_cast<unsigned>(count));
  }
  // The stream goes back to the point data for the engine, whether the walk succeeded or not.
  stream->seek(here);
}

bool LASreaderLAS::read_record() {
  // Beyond the announced count no record is read; the end of the encoding is checked instead.
  if (points_done < point_count) {
    if (point_reader->read(point.item_pointers.data())) {
      points_done++;
      // Axes whose scale factor was zero read as integer 0, which is the offset.
      if (zero_scaled_axes != 0) [[unlikely]] {
        if (zero_scaled_axes & 1) point.X = 0;
        if (zero_scaled_axes & 2) point.Y = 0;
        if (zero_scaled_axes & 4) point.Z = 0;
      }
      return true;
    }
    return stop_reading();
  }
  end_reading();
  return false;
}

bool LASreaderLAS::hands_out_records() const {
  // Raw records can be handed out only when no filter, transform or area query needs to see the
  // point.
  return delivers_records() && point_reader && reads_plainly();
}

bool LASreaderLAS::read_record_bytes(std::uint8_t* record) {
  if (points_done < point_count) {
    if (point_reader->read_record_bytes(record, point.item_pointers.data())) {
      points_done++;
      return true;
    }
    return stop_reading();
  }
  end_reading();
  return false;
}

bool LASreaderLAS::stop_reading() {
  read_quietly = false;
  // A decoder error marks the reader failed. Data that just ends early is only a warning, and
  // reading ends as it does at the end of the points.
  if (point_reader->last_error()) {
    failed = true;
    std::fprintf(stderr, "ERROR: '%s' after %" PRId64 " of %" PRId64 " points\n", point_reader->last_error(), points_done,
                 point_count);
  } else {
    std::fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", points_done, point_count);
  }
  return false;
}

void LASreaderLAS::end_reading() {
  if (!end_checked) {
    if (!point_reader->check_end()) {
      read_quietly = false;
      std::fprintf(stderr, "ERROR: '%s' when reaching end of encoding\n", point_reader->last_error());
      failed = true;
      // The point count done is lowered by one, so points_done no longer includes the last point
      // delivered.
      points_done--;
    }
    if (point_reader->last_warning()) {
      read_quietly = false;
      std::fprintf(stderr, "WARNING: '%s'\n", point_reader->last_warning());
    }
    end_checked = true;
  }
}

void LASreaderLAS::end_pending_reads() {
  forget_batch();
  plan_state = PlanState::unknown;
}

bool LASreaderLAS::read_processed_record() {
  if (batch_next < batch_kept) {
    // The decided run stays in the stream's buffer (or its changed copy)
    // until it is passed, so a kept record is filled straight from there.
    const std::uint32_t index = kept_records[batch_next++];
    point_reader->read_buffered(batch_records + static_cast<std::size_t>(index) * record_size,
                                point.item_pointers.data());
    // For LAS 1.4 runs the transform changed the legacy copies, and those 20 bytes replace the
    // point's core fields.
    if (legacy_records && changes_records) std::memcpy(&point.X, changed_records.data() + 20 * index, 20);
    // points_done follows the record just delivered, not the end of the run: batch_start 1000 and
    // index 7 give 1008.
    points_done = batch_start + index + 1;
    // When the transform could not change the run as a whole, each kept point is transformed here.
    if (transform && !changes_records && !transform->apply(point)) {
      // Reading stops at this point: the records decided after it go back.
      forget_batch();
      failed = true;
      return false;
    }
    return true;
  }
  return read_processed_after_batch();
}

bool LASreaderLAS::read_processed_after_batch() {
  for (;;) {
    if (batch_next < batch_kept) return read_processed_record();
    // A fully delivered run is passed in full before the next one is decided.
    if (batch_size != 0) end_batch(batch_size);
    // A plan restates coordinates for the quantizer it was made with.
    if (point.quantizer && (plan_state == PlanState::unknown || !same_bits(planned_quantizer, *point.quantizer))) {
      make_plan();
    }
    // A decided run sends the loop back to deliver its first kept record.
    if (plan_state == PlanState::batches && decide_batch()) continue;
    // One record the usual way: at the end of the buffer or of the points,
    // or without a plan for runs.
    if (!read_record()) return false;
    if (plan_state == PlanState::points) {
      // drops_of sets one bit per test that drops the point. The lowest set bit, the first such
      // test, is counted: a mask of 0b0100 counts test 2.
      if (const std::uint32_t m = plan.drops_of(reinterpret_cast<const std::uint8_t*>(&point.X))) {
        filter->count_drop(static_cast<std::uint32_t>(std::countr_zero(m)));
        continue;
      }
    } else if (filter && filter->drops(point)) {
      continue;
    }
    if (transform && !transform->apply(point)) {
      failed = true;
      return false;
    }
    return true;
  }
}

void LASreaderLAS::make_plan() {
  // The state stays none by default. It becomes batches when raw POINT10 or POINT14 records can be
  // decided in the buffer and either a planned filter or a record-changing transform gains from
  // it. Otherwise it becomes points when the filter could plan its tests.
  plan.clear();
  changes_records = false;
  plan_state = PlanState::none;
  planned_quantizer = *point.quantizer;
  const bool planned = filter && filter->plan_records(*point.quantizer, plan);
  const bool raw = delivers_records() && point_reader && point_reader->reads_raw() && !point.items.empty();
  legacy_records = raw && point.items[0].type == LASitem::POINT14;
  const bool raw_records = raw && (point.items[0].type == LASitem::POINT10 || legacy_records);
  if (raw_records && (planned || !filter)) {
    changes_records = transform && transform->changes_records();
    // Without a filter only a transform that changes records together gains.
    if (filter || changes_records) {
      record_size = point_reader->get_point_size();
      if (changes_records || legacy_records) {
        // changed_records holds a run's legacy cores (20 bytes each), or a run's full records, for
        // the transform to change.
        changed_records.resize(static_cast<std::size_t>(LASrecordPlan::batch) * (legacy_records ? 20 : record_size));
      }
      plan_state = PlanState::batches;
      return;
    }
  }
  if (planned) plan_state = PlanState::points;
}

bool LASreaderLAS::decide_batch() {
  // A run is what the buffer holds, capped by the points left and the plan's batch size: 65536
  // buffered bytes of 34-byte records give 1927 records, cut to 500 when only 500 points remain.
  std::int64_t count = static_cast<std::int64_t>(stream->buffered_size() / record_size);
  if (count > point_count - points_done) count = point_count - points_done;
  if (count > static_cast<std::int64_t>(LASrecordPlan::batch)) count = LASrecordPlan::batch;
  // With no whole record buffered, the caller reads one record the usual way.
  if (count <= 0) return false;
  const std::uint8_t* records = stream->buffered_bytes();
  std::uint32_t drops[LASrecordPlan::max_tests] = {};
  batch_size = static_cast<std::uint32_t>(count);
  batch_start = points_done;
  batch_records = records;
  const std::uint8_t* decided = records;
  std::uint32_t decided_size = record_size;
  if (legacy_records) {
    // LAS 1.4 records are decided on the legacy bytes their points will get.
    std::uint8_t* legacy = changed_records.data();
    for (std::uint32_t r = 0; r < batch_size; r++) {
      point14_record_to_legacy(records + static_cast<std::size_t>(r) * record_size, legacy + 20 * r);
    }
    decided = legacy;
    decided_size = 20;
  }
  // select writes the indexes of kept records, a drop mask per record and per-test drop counts.
  // The counts go to the filter at once, and end_batch takes them back for records never passed.
  batch_kept = plan.select(decided, batch_size, decided_size, kept_records.data(), drop_masks.data(), drops);
  if (filter) filter->add_drop_counts(drops);
  if (!changes_records || batch_kept == 0) return true;
  bool changed;
  if (legacy_records) {
    // Changed legacy bytes are copied over the point's after it is filled:
    // the changes touch only fields both cores share.
    changed = transform->apply_to_records(changed_records.data(), batch_size, 20, *point.quantizer);
  } else {
    // The whole run is copied and changed: one block copy and loops without
    // gaps cost less than picking out the kept records.
    std::memcpy(changed_records.data(), records, static_cast<std::size_t>(batch_size) * record_size);
    changed = transform->apply_to_records(changed_records.data(), batch_size, record_size, *point.quantizer);
    if (changed) batch_records = changed_records.data();
  }
  // A coordinate of the run does not fit its integer: the kept points go
  // through the transform one by one, which stops at the one that does not.
  if (!changed) changes_records = false;
  return true;
}

void LASreaderLAS::forget_batch() {
  if (batch_size == 0) return;
  // Passes the records up to and including the last one delivered: with kept records 2, 5 and 9
  // and two delivered, 6 records are passed and records from 6 on are read again later.
  end_batch(batch_next == 0 ? 0u : kept_records[batch_next - 1] + 1u);
}

void LASreaderLAS::end_batch(std::uint32_t passed) {
  // The stream moves on over the passed records only: it stays at the
  // record points_done counts, which seeking and reading on rely upon.
  stream->get_bytes_in_place(static_cast<std::size_t>(passed) * record_size);
  points_done = batch_start + passed;
  if (passed < batch_size && filter) {
    std::uint32_t drops[LASrecordPlan::max_tests] = {};
    for (std::uint32_t r = passed; r < batch_size; r++) {
      // Each record not passed gives back the drop of the first test that dropped it.
      if (drop_masks[r] != 0) drops[std::countr_zero(drop_masks[r])]++;
    }
    filter->take_back_drop_counts(drops);
  }
  batch_size = batch_next = batch_kept = 0;
}

bool LASreaderLAS::seek(std::int64_t index) {
  // The run is ended first, so points_done is the stream's true position for the engine's seek.
  forget_batch();
  // Only indexes 0 to point_count - 1 can be sought.
  if (!point_reader || index >= point_count || index < 0) return false;
  if (!point_reader->seek(points_done, index)) return false;
  points_done = index;
  return true;
}

void LASreaderLAS::close(bool close_stream) {
  forget_batch();
  if (point_reader) {
    point_reader->done();
    point_reader.reset();
  }
  if (close_stream) {
    // The stream is deleted only when open created it, and a FILE is closed only when open opened
    // it by name.
    if (owns_stream) delete stream;
    stream = nullptr;
    if (file) {
      std::fclose(file);
      file = nullptr;
    }
  }
}

// Re-scaling and re-offsetting.

bool LASreaderLASrescaled::open(ByteStreamIn* new_stream, bool peek_only, std::uint32_t decompress_selective) {
  if (!LASreaderLAS::open(new_stream, peek_only, decompress_selective)) return false;
  // The rescaler changes the header after it is read, on a peek as well.
  rescaler.apply(header);
  return true;
}

bool LASreaderLASrescaled::read_record() {
  if (!LASreaderLAS::read_record()) return false;
  // Each point is converted after the base read, after the zero-axis handling.
  rescaler.convert(point, header);
  return true;
}

}  // namespace tinrise

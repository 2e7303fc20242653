/*
 * Writes LAS point files, compressed or not, to a named file, a FILE handle, a byte stream or a
 * nil stream. Every open path runs configure first, which checks the header and sets up the point
 * items, any compressor config and the point writer. It then runs begin, which writes the header,
 * the user's records and this writer's own records, and hands the stream to the point writer.
 * Points then go in through put_point or put_records. patch_header rewrites counts, box and
 * extended fields at fixed offsets from header_start, and close ends the points, writes the
 * extended records, corrects the count and flushes. Output that cannot seek is collected in an
 * unnamed temporary file and copied to its target at close, so those header rewrites still land.
 */
#include "las/io/las_writer_las.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "compress/las_point_writer.h"
#include "las/core/bytestream_file.h"
#include "las/core/bytestream_nil.h"
#include "las/core/fixed_text.h"
#include "las/core/temporary_file.h"
#include "las/io/las_header_fields.h"

namespace tinrise {
namespace {

// The reserved word of the records this writer adds itself, the tiling and original records; the
// user's records keep their own reserved word.
constexpr std::uint16_t private_reserved = 0xAABB;

// Writes the 54-byte header of a variable record: 2 reserved, 16 user id, 2 record id, 2 length
// and 32 description bytes, which is the 54 that write_header adds per record. The texts are first
// copied into buffers of exactly 16 and 32 bytes, and those buffers are what get written.
bool write_record_header(ByteStreamOut& stream, const char* user_id, std::uint16_t record_id, std::uint16_t length,
                         const char* description) {
  char id[16];
  char text[32];
  copy_fixed_text(id, sizeof(id), user_id, sizeof(id));
  copy_fixed_text(text, sizeof(text), description, sizeof(text));
  if (!stream.write_le16(&private_reserved)) {
    std::fprintf(stderr, "ERROR: writing reserved %d\n", private_reserved);
    return false;
  }
  if (!stream.write_bytes(id, 16)) {
    std::fprintf(stderr, "ERROR: writing user_id %s\n", user_id);
    return false;
  }
  if (!stream.write_le16(&record_id)) {
    std::fprintf(stderr, "ERROR: writing record_id %d\n", record_id);
    return false;
  }
  if (!stream.write_le16(&length)) {
    std::fprintf(stderr, "ERROR: writing record_length_after_header %d\n", length);
    return false;
  }
  if (!stream.write_bytes(text, 32)) {
    std::fprintf(stderr, "ERROR: writing description %s\n", description);
    return false;
  }
  return true;
}

// The legacy 32-bit counter for a count that may not fit it.
std::uint32_t legacy_count(std::int64_t count, bool new_point_type, int version_minor) {
  // New point types keep the legacy counters at 0. A count beyond 32 bits becomes 0xFFFFFFFF
  // before LAS 1.4, and 0 from 1.4 on, where the 64-bit field carries it. So 5000000000 points
  // give 0xFFFFFFFF in a 1.2 file and 0 in a 1.4 file.
  if (new_point_type) return 0;
  if (count >= 0 && count <= 0xFFFFFFFFLL) return static_cast<std::uint32_t>(count);
  return version_minor < 4 ? 0xFFFFFFFFu : 0u;
}

// A GeoKey directory shorter than its own 8-byte header is no directory: GIS
// programs reject the file that carries it.
bool is_headless_key_directory(const LASvariableRecord& vlr) {
  // strncmp stops at 16 because the user id is a fixed 16-byte field that need not end in a zero
  // byte.
  return vlr.record_id == 34735 && vlr.record_length_after_header < 8 &&
         std::strncmp(vlr.user_id, "LASF_Projection", 16) == 0;
}

}  // namespace

LASwriterLAS::LASwriterLAS() = default;

// A writer dropped without close still ends its points, writes its extended records and flushes,
// just as close does.
LASwriterLAS::~LASwriterLAS() {
  if (point_writer || stream) close(true);
}

bool LASwriterLAS::open(const char* file_name, const LASheader* header, std::uint16_t compressor,
                        int requested_version, int chunk_size, int io_buffer_size) {
  if (file_name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (header == nullptr) {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  // Everything that can refuse the header is decided before the file is
  // created, so a refused output leaves no empty file behind and an existing
  // file of that name untouched.
  if (!configure(*header, compressor, requested_version, chunk_size)) return false;
  // open_output_file sets `existing` when a file of that name was already there, and the file
  // stream is then told so; close relies on that when it finishes the stream.
  bool existing = false;
  std::FILE* opened = open_output_file(file_name, io_buffer_size, existing);
  if (opened == nullptr) {
    // errno is saved before fprintf, which may change it.
    const int reason = errno;
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    std::fprintf(stderr, "       '%s': %s\n", file_name, std::strerror(reason));
    // configure already built the point writer, and nothing will use it now.
    point_writer.reset();
    return false;
  }
  // When the output is spooled, `file` is the temporary file and the named file is only the
  // target; this writer opened that target, so it must close it itself at close.
  file = spool_if_unseekable(opened);
  if (file != opened) closes_spool_target = true;
  target_name = file_name;
  owns_stream = true;
  auto* file_stream = new ByteStreamOutFile(file);
  if (existing) file_stream->overwrite_existing();
  stream = file_stream;
  return begin(*header);
}

bool LASwriterLAS::open(std::FILE* handle, const LASheader* header, std::uint16_t compressor, int requested_version,
                        int chunk_size) {
  if (handle == nullptr) {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  if (handle == stdout) set_stdout_binary();
  owns_stream = true;
  target_name = handle == stdout ? "stdout" : "output";
  std::FILE* written = spool_if_unseekable(handle);
  // The caller's handle is never put in `file`, so close leaves it open. Only a spool that
  // replaces it is closed there, and closes_spool_target stays false.
  if (written != handle) file = written;  // the spool is closed with the writer
  return open(new ByteStreamOutFile(written), header, compressor, requested_version, chunk_size);
}

// Only the first failure is reported: once the writer has failed, a further fclose failure stays
// silent.
void LASwriterLAS::close_file(std::FILE* handle) {
  if (std::fclose(handle) == 0 || failed) return;
  const int reason = errno;
  std::fprintf(stderr, "ERROR: cannot close the output file\n");
  std::fprintf(stderr, "       '%s': %s\n", target_name.c_str(), std::strerror(reason));
  failed = true;
}

std::FILE* LASwriterLAS::spool_if_unseekable(std::FILE* handle) {
  // Standard output is spooled whenever spooling is on, even if it could seek; any other handle
  // only when lseek fails on it, as on a pipe. Without a temporary file the output goes straight
  // to the handle, and header rewrites may not reach it, as the warning says.
  if (!spool_unseekable || (handle != stdout && lseek(fileno(handle), 0, SEEK_CUR) >= 0)) return handle;
  std::FILE* spool = unnamed_temporary_file();
  if (spool == nullptr) {
    std::fprintf(stderr, "WARNING: no temporary file in '%s'. the header of output that cannot seek may stay wrong.\n",
                 temporary_folder());
    return handle;
  }
  spool_target = handle;
  return spool;
}

// Rewinds the spool and copies it in blocks of 1 MiB. A read shorter than a block ends the copy,
// and ferror tells a normal end from a failed read; a 2.5 MiB spool is read as 1, 1 and 0.5 MiB.
// The target is flushed last, so a late write error is still caught.
bool LASwriterLAS::pass_spool_on() {
  std::FILE* target = spool_target;
  bool passed = std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
  std::vector<char> block(1 << 20);
  while (passed) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got > 0 && std::fwrite(block.data(), 1, got, target) != got) passed = false;
    if (got < block.size()) {
      passed = passed && !std::ferror(file);
      break;
    }
  }
  passed = passed && std::fflush(target) == 0;
  if (passed) return true;
  const int reason = errno;
  std::fprintf(stderr, "ERROR: cannot write the output\n");
  std::fprintf(stderr, "       '%s': %s\n", target_name.c_str(), std::strerror(reason));
  return false;
}

// Runs configure and begin onto a ByteStreamOutNil, which this writer owns and deletes at close.
bool LASwriterLAS::open(const LASheader* header, std::uint16_t compressor, int requested_version, int chunk_size) {
  owns_stream = true;
  return open(new ByteStreamOutNil(), header, compressor, requested_version, chunk_size);
}

bool LASwriterLAS::open(ByteStreamOut* new_stream, const LASheader* header, std::uint16_t compressor,
                        int requested_version, int chunk_size) {
  if (new_stream == nullptr) {
    std::fprintf(stderr, "ERROR: ByteStreamOut pointer is zero\n");
    return false;
  }
  // The stream is kept before the header is checked, so close and the destructor still delete an
  // owned stream when this open fails.
  stream = new_stream;
  if (header == nullptr) {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  if (!configure(*header, compressor, requested_version, chunk_size)) return false;
  return begin(*header);
}

// Decides everything about the output before any byte is written. failed is reset so a writer can
// be opened again. The header's quantizer is kept so that patch_header can turn the inventory's
// integers back into coordinates.
bool LASwriterLAS::configure(const LASheader& h, std::uint16_t compressor, int requested_version, int chunk_size) {
  failed = false;
  if (!check_standard_header(h, false)) return false;
  quantizer = static_cast<const LAScoordinateQuantizer&>(h);

  std::vector<LASitem> items;
  int point_type = h.point_data_format & 0x3F;
  int record_length = h.point_data_record_length;
  bool standard = true;
  // A header that carries a compressor config brings its own items. match_point_type tells whether
  // they are the plain layout of the point type and record length, or a layout the output must
  // describe.
  if (h.compressor_config) {
    items = h.compressor_config->items;
    Pakmor matcher;
    standard = matcher.match_point_type(static_cast<std::uint16_t>(items.size()), items.data(), point_type,
                                        record_length);
  } else if (!las_items_for_point_type(point_type, record_length, items)) {
    std::fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", point_type, record_length);
    return false;
  }
  if (compressor != 0 && compressor != 3 && point_type > 5) {
    std::fprintf(stderr, "ERROR: point type %d requires using \"native LAS 1.4 extension\" of Pakmor\n", point_type);
    return false;
  }

  written_config.reset();
  // A config is built for compression, and also for uncompressed records whose items are not the
  // standard ones, so that its record, written by write_private_records, describes the layout. A
  // negative chunk size leaves the config's own, and 0 is refused below for point types up to 5.
  if (compressor != 0 || !standard) {
    Pakmor config;
    bool configured = config.setup(static_cast<std::uint16_t>(items.size()), items.data(), compressor);
    if (configured && chunk_size >= 0) configured = config.set_chunk_size(static_cast<std::uint32_t>(chunk_size));
    if (compressor != 0) {
      if (chunk_size == 0 && point_type <= 5) {
        std::fprintf(stderr, "ERROR: adaptive chunking is depricated for point type %d.\n       only available for new LAS 1.4 point types 6 or higher.\n",
                     point_type);
        return false;
      }
      // Compression without a requested version uses 2; an uncompressed config always asks for 0.
      if (requested_version == 0) requested_version = 2;
    } else {
      requested_version = 0;
    }
    if (configured) configured = config.request_version(static_cast<std::uint16_t>(requested_version));
    if (!configured) {
      std::fprintf(stderr, "ERROR: point type %d of size %d not supported (with Pakmor)\n", point_type, record_length);
      return false;
    }
    written_config = std::move(config);
  }

  point_writer = std::make_unique<LASpointWriter>();
  // The point writer uses the config's items where there is a config, and otherwise the items of
  // the point type.
  const Pakmor* config = written_config ? &*written_config : nullptr;
  const std::vector<LASitem>& engine_items = config ? config->items : items;
  if (!point_writer->setup(static_cast<std::uint16_t>(engine_items.size()), engine_items.data(), config)) {
    if (config) {
      std::fprintf(stderr, "ERROR: point type %d of size %d not supported (with Pakmor)\n", point_type, record_length);
    } else {
      std::fprintf(stderr, "ERROR: point type %d of size %d not supported\n", point_type, record_length);
    }
    point_writer.reset();
    return false;
  }
  // The header states the length of the records that are really written: a
  // record length too short for its point type was read as the full type.
  int written_length = 0;
  // The record length is the sum of the item sizes: items of 20, 8 and 6 bytes give 34, and 34 is
  // written even where the header gave less.
  for (const LASitem& item : engine_items) written_length += item.size;
  written_record_length = static_cast<std::uint16_t>(written_length);
  return true;
}

bool LASwriterLAS::begin(const LASheader& h) {
  // Later header rewrites seek from header_start, so a header that does not begin at byte 0 of the
  // stream is still patched in place.
  header_start = stream->tell();
  const bool compressing = written_config && written_config->compressor != 0;
  // The top bit 0x80 of the stored point format is set when the config compresses; an uncompressed
  // config leaves it clear.
  if (!write_header(h, h.point_data_format & 0x3F, compressing ? 0x80 : 0)) {
    failed = true;
    return false;
  }
  // The thread count is given before init hands the stream to the point writer.
  point_writer->encode_in_parallel(encoding_threads);
  if (!point_writer->init(stream)) {
    failed = true;
    return false;
  }
  // The expected count, compared with points_done at close, is the legacy count, or the extended
  // one when the legacy count is 0.
  point_count = h.number_of_point_records != 0 ? h.number_of_point_records
                                               : static_cast<std::int64_t>(h.extended_number_of_point_records);
  points_done = 0;
  return true;
}

bool LASwriterLAS::write_header(const LASheader& h, int point_type, std::uint16_t format_bits) {
  // Fields are adjusted on a copy, so the caller's header is not changed by what gets written.
  LASheaderFields f = h;
  if (f.version_major != 1) {
    std::fprintf(stderr, "WARNING: header->version_major is %d. writing 1 instead.\n", f.version_major);
    f.version_major = 1;
  }
  if (f.version_minor > 4) {
    std::fprintf(stderr, "WARNING: header->version_minor is %d. writing 4 instead.\n", f.version_minor);
    f.version_minor = 4;
  }
  // Each record this writer adds moves the points by its 54-byte header and its body: 28 bytes for
  // tiling and 176 for the original record. A LAS 1.4 header of 375 bytes with no records and a
  // config record of 34 bytes gets offset_to_point_data 375 + 54 + 34 = 463.
  if (written_config) {
    f.offset_to_point_data += 54u + written_config->record_length_after_header();
    f.number_of_variable_length_records++;
  }
  if (h.vlr_lastiling) {
    f.offset_to_point_data += 54u + 28u;
    f.number_of_variable_length_records++;
  }
  if (h.vlr_lasoriginal) {
    f.offset_to_point_data += 54u + 176u;
    f.number_of_variable_length_records++;
  }
  for (const LASvariableRecord& vlr : h.vlrs) {
    // Headless key directories are left out of the file, so their bytes and their place in the
    // record count are taken back.
    if (is_headless_key_directory(vlr)) {
      std::fprintf(stderr, "WARNING: GeoKeyDirectoryTag of %d bytes has no key directory header. not writing it\n",
                   vlr.record_length_after_header);
      f.offset_to_point_data -= 54u + vlr.record_length_after_header;
      f.number_of_variable_length_records--;
    }
  }
  f.point_data_format = static_cast<std::uint8_t>(f.point_data_format | format_bits);
  // The record length is the one configure computed from the items.
  f.point_data_record_length = written_record_length;
  // The fields of the version are always written: a header that claimed to be
  // shorter (a LAS 1.3 header of 227 bytes, say) would put every byte after
  // it, and every point record, where the file says they are not.
  const int standard_size = f.version_minor >= 4 ? 375 : f.version_minor == 3 ? 235 : 227;
  // User data in the header counts toward its size. A LAS 1.3 header that claimed 227 bytes
  // becomes 235, and offset_to_point_data grows by the same 8, so the records still start where
  // the file says.
  const int header_size = standard_size + static_cast<int>(h.user_data_in_header_size);
  if (f.header_size != header_size) {
    f.offset_to_point_data = static_cast<std::uint32_t>(static_cast<std::int64_t>(f.offset_to_point_data) +
                                                        header_size - f.header_size);
    f.header_size = static_cast<std::uint16_t>(header_size);
  }
  written_header_size = f.header_size;

  LAScoordinateQuantizer scales = h;
  // Fields are written in slot order. A slot with an index below 0 is a single field, and one with
  // an index is an element of an array field; the index only matters for the message.
  for (const LASheaderFieldSlot& field : las_header_field_slots(f, scales)) {
    if (!stream->write_bytes(field.value, field.size)) {
      if (field.index < 0) {
        std::fprintf(stderr, "ERROR: writing header->%s\n", field.name);
      } else {
        std::fprintf(stderr, "ERROR: writing header->%s[%d]\n", field.name, field.index);
      }
      return false;
    }
  }

  if (f.version_minor >= 3) {
    // Waveform data is never written, so its start is always written as 0.
    if (f.start_of_waveform_data_packet_record != 0) {
      std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". writing 0 instead.\n",
                   static_cast<std::int64_t>(f.start_of_waveform_data_packet_record));
    }
    const std::uint64_t zero = 0;
    if (!stream->write_le64(&zero)) {
      std::fprintf(stderr, "ERROR: writing start_of_waveform_data_packet_record\n");
      return false;
    }
  }
  // These are kept for close, which corrects the point count by them.
  is_las_1_4 = f.version_minor >= 4;
  is_new_point_type = is_las_1_4 && point_type >= 6;
  if (is_las_1_4) {
    start_of_first_extended_variable_length_record =
        static_cast<std::int64_t>(f.start_of_first_extended_variable_length_record);
    if (!stream->write_le64(&f.start_of_first_extended_variable_length_record)) {
      std::fprintf(stderr, "ERROR: writing header->start_of_first_extended_variable_length_record\n");
      return false;
    }
    number_of_extended_variable_length_records = f.number_of_extended_variable_length_records;
    // close writes the extended records through this pointer, so the header passed to open must
    // still hold them when close runs.
    evlrs = &h.evlrs;
    if (!stream->write_le32(&f.number_of_extended_variable_length_records)) {
      std::fprintf(stderr, "ERROR: writing header->number_of_extended_variable_length_records\n");
      return false;
    }
    // A legacy count that is not 0 wins over the extended one, here and for the first five return
    // counts. A header filled only in its legacy fields therefore still gets its 64-bit counts.
    const std::uint64_t extended_count =
        f.number_of_point_records != 0 ? f.number_of_point_records : f.extended_number_of_point_records;
    if (!stream->write_le64(&extended_count)) {
      std::fprintf(stderr, "ERROR: writing header->extended_number_of_point_records\n");
      return false;
    }
    for (int i = 0; i < 15; i++) {
      const std::uint64_t count = i < 5 && f.number_of_points_by_return[i] != 0 ? f.number_of_points_by_return[i]
                                                                                : f.extended_number_of_points_by_return[i];
      if (!stream->write_le64(&count)) {
        std::fprintf(stderr, "ERROR: writing header->extended_number_of_points_by_return[%d]\n", i);
        return false;
      }
    }
  } else {
    is_new_point_type = false;
    number_of_extended_variable_length_records = 0;
    evlrs = nullptr;
  }

  if (h.user_data_in_header_size != 0) {
    if (h.user_data_in_header.size() < h.user_data_in_header_size) {
      std::fprintf(stderr, "ERROR: there should be %d bytes of data in header->user_data_in_header\n",
                   static_cast<int>(h.user_data_in_header_size));
      return false;
    }
    if (!stream->write_bytes(h.user_data_in_header.data(), h.user_data_in_header_size)) {
      std::fprintf(stderr, "ERROR: writing %d bytes of data from header->user_data_in_header\n",
                   static_cast<int>(h.user_data_in_header_size));
      return false;
    }
  }

  for (std::size_t i = 0; i < h.vlrs.size(); i++) {
    const LASvariableRecord& vlr = h.vlrs[i];
    const int index = static_cast<int>(i);
    // Skipped, matching the bytes and count that were taken back above.
    if (is_headless_key_directory(vlr)) continue;
    if (!stream->write_le16(&vlr.reserved)) {
      std::fprintf(stderr, "ERROR: writing header->vlrs[%d].reserved\n", index);
      return false;
    }
    if (!stream->write_bytes(vlr.user_id, 16)) {
      std::fprintf(stderr, "ERROR: writing header->vlrs[%d].user_id\n", index);
      return false;
    }
    if (!stream->write_le16(&vlr.record_id)) {
      std::fprintf(stderr, "ERROR: writing header->vlrs[%d].record_id\n", index);
      return false;
    }
    if (!stream->write_le16(&vlr.record_length_after_header)) {
      std::fprintf(stderr, "ERROR: writing header->vlrs[%d].record_length_after_header\n", index);
      return false;
    }
    if (!stream->write_bytes(vlr.description, 32)) {
      std::fprintf(stderr, "ERROR: writing header->vlrs[%d].description\n", index);
      return false;
    }
    if (vlr.record_length_after_header != 0) {
      if (vlr.data.size() < vlr.record_length_after_header) {
        std::fprintf(stderr, "ERROR: there should be %d bytes of data in header->vlrs[%d].data\n",
                     vlr.record_length_after_header, index);
        return false;
      }
      if (!stream->write_bytes(vlr.data.data(), vlr.record_length_after_header)) {
        std::fprintf(stderr, "ERROR: writing %d bytes of data from header->vlrs[%d].data\n",
                     vlr.record_length_after_header, index);
        return false;
      }
    }
  }

  // The writer's own records follow the user's, so adding them never moves a user record.
  if (!write_private_records(h)) return false;

  if (h.user_data_after_header_size != 0) {
    if (h.user_data_after_header.size() < h.user_data_after_header_size) {
      std::fprintf(stderr, "ERROR: there should be %d bytes of data in header->user_data_after_header\n",
                   static_cast<int>(h.user_data_after_header_size));
      return false;
    }
    if (!stream->write_bytes(h.user_data_after_header.data(), h.user_data_after_header_size)) {
      std::fprintf(stderr, "ERROR: writing %d bytes of data from header->user_data_after_header\n",
                   static_cast<int>(h.user_data_after_header_size));
      return false;
    }
  }
  return true;
}

bool LASwriterLAS::write_private_records(const LASheader& h) {
  if (written_config && !written_config->write_record(*stream)) return false;
  if (h.vlr_lastiling) {
    const LASvlrTiling& tiling = *h.vlr_lastiling;
    // The description states bit 30 (with or without buffer) and bit 31 (reversible) of
    // implicit_levels; write_record_header keeps at most its first 32 bytes.
    char description[64];
    std::snprintf(description, sizeof(description), "tile %s buffer%s",
                  (tiling.implicit_levels & (1u << 30)) ? "with" : "without",
                  (tiling.implicit_levels & (1u << 31)) ? ", reversible" : "");
    // 28 bytes: three 32-bit words followed by four 32-bit floats.
    if (!write_record_header(*stream, "Pelotrax", 10, 28, description)) return false;
    struct { const char* format; const void* value; unsigned shown; } words[] = {
        {"ERROR: writing header->vlr_lastiling->level %u\n", &tiling.level, tiling.level},
        {"ERROR: writing header->vlr_lastiling->level_index %u\n", &tiling.level_index, tiling.level_index},
        {"ERROR: writing header->vlr_lastiling->implicit_levels %u\n", &tiling.implicit_levels, tiling.implicit_levels},
    };
    for (auto& word : words) {
      if (!stream->write_le32(word.value)) {
        std::fprintf(stderr, word.format, word.shown);
        return false;
      }
    }
    struct { const char* name; const float* value; } bounds[] = {
        {"min_x", &tiling.min_x}, {"max_x", &tiling.max_x}, {"min_y", &tiling.min_y}, {"max_y", &tiling.max_y}};
    for (auto& bound : bounds) {
      if (!stream->write_le32(bound.value)) {
        std::fprintf(stderr, "ERROR: writing header->vlr_lastiling->%s %g\n", bound.name, *bound.value);
        return false;
      }
    }
  }
  if (h.vlr_lasoriginal) {
    const LASvlrOriginal& original = *h.vlr_lasoriginal;
    // 176 bytes: the 64-bit point count, 15 counts by return and the six doubles of the box, that
    // is 8 + 120 + 48.
    if (!write_record_header(*stream, "Pelotrax", 20, 176, "counters and bbox of original")) return false;
    if (!stream->write_le64(&original.number_of_point_records)) {
      std::fprintf(stderr, "ERROR: writing header->vlr_lasoriginal->number_of_point_records %u\n",
                   static_cast<unsigned>(original.number_of_point_records));
      return false;
    }
    for (unsigned i = 0; i < 15; i++) {
      if (!stream->write_le64(&original.number_of_points_by_return[i])) {
        std::fprintf(stderr, "ERROR: writing header->vlr_lasoriginal->number_of_points_by_return[%u] %u\n", i,
                     static_cast<unsigned>(original.number_of_points_by_return[i]));
        return false;
      }
    }
    struct { const char* name; const double* value; } bounds[] = {
        {"min_x", &original.min_x}, {"max_x", &original.max_x}, {"min_y", &original.min_y},
        {"max_y", &original.max_y}, {"min_z", &original.min_z}, {"max_z", &original.max_z}};
    for (auto& bound : bounds) {
      if (!stream->write_le64(bound.value)) {
        std::fprintf(stderr, "ERROR: writing header->vlr_lasoriginal->%s %g\n", bound.name, *bound.value);
        return false;
      }
    }
  }
  return true;
}

bool LASwriterLAS::put_point(const LASpoint& point) {
  // points_done counts the point even when the write fails; close compares it with point_count.
  points_done++;
  return point_writer->write(point.item_pointers.data());
}

const std::vector<LASitem>* LASwriterLAS::record_items() const {
  // Null when the point writer cannot take stored records as bytes; callers then pass points one
  // at a time.
  return point_writer && point_writer->takes_records() ? &point_writer->record_items() : nullptr;
}

bool LASwriterLAS::put_records(const std::uint8_t* records, std::uint32_t count) {
  points_done += count;
  return point_writer->write_records(records, count);
}

bool LASwriterLAS::chunk() { return point_writer && point_writer->chunk(); }

// Rewrites the header in place at fixed offsets from header_start. These are the legacy count at
// 107 followed by five return counts, the box at 179, the waveform start at 227, the start and
// count of the extended records at 235, and the extended counts at 247.
bool LASwriterLAS::patch_header(const LASheader* header, bool use_inventory, bool update_extra_bytes) {
  if (header == nullptr) {
    std::fprintf(stderr, "ERROR: header pointer is zero\n");
    return false;
  }
  if (stream == nullptr) {
    std::fprintf(stderr, "ERROR: stream pointer is zero\n");
    return false;
  }
  if (!stream->can_seek()) {
    std::fprintf(stderr, "WARNING: stream not seekable. cannot update header.\n");
    return false;
  }
  const LASheader& h = *header;
  const int point_type = h.point_data_format & 0x3F;
  const bool new_type = point_type >= 6;
  auto write32 = [&](std::uint32_t value, const char* message, int index) {
    if (stream->write_le32(&value)) return true;
    std::fprintf(stderr, message, index);
    return false;
  };
  auto write64 = [&](const void* value, const char* message, int index) {
    if (stream->write_le64(value)) return true;
    std::fprintf(stderr, message, index);
    return false;
  };
  stream->seek(header_start + 107);
  // With the inventory, counts and box come from the points written. The inventory counts by
  // return number, so the header's first count, for return 1, is its entry 1, and entry 0 holds
  // points with return number 0. In this branch the waveform and extended-record fields are left
  // as written.
  if (use_inventory) {
    const std::int64_t count = inventory.number_of_point_records;
    std::uint32_t legacy = legacy_count(count, new_type, h.version_minor);
    if (!new_type && count > 0xFFFFFFFFLL && h.version_minor < 4) {
      std::fprintf(stderr, "WARNING: too many points in LAS %d.%d file. limit is %u.\n", h.version_major,
                   h.version_minor, 0xFFFFFFFFu);
    }
    if (!write32(legacy, "ERROR: updating inventory.number_of_point_records\n", 0)) return false;
    point_count = count;
    for (int i = 0; i < 5; i++) {
      legacy = legacy_count(inventory.number_of_points_by_return[i + 1], new_type, h.version_minor);
      if (!write32(legacy, "ERROR: updating inventory.number_of_points_by_return[%d]\n", i)) return false;
    }
    stream->seek(header_start + 179);
    // The integer box is turned back into coordinates with the quantizer kept by configure, in
    // header order, max before min for each axis.
    const double box[6] = {
        quantizer.dequantize_x(inventory.max_X), quantizer.dequantize_x(inventory.min_X),
        quantizer.dequantize_y(inventory.max_Y), quantizer.dequantize_y(inventory.min_Y),
        quantizer.dequantize_z(inventory.max_Z), quantizer.dequantize_z(inventory.min_Z)};
    const char* const names[6] = {"max_X", "min_X", "max_Y", "min_Y", "max_Z", "min_Z"};
    for (int i = 0; i < 6; i++) {
      if (!stream->write_le64(&box[i])) {
        std::fprintf(stderr, "ERROR: updating inventory.%s\n", names[i]);
        return false;
      }
    }
    if (h.version_minor >= 4) {
      stream->seek(header_start + 247);
      if (!write64(&inventory.number_of_point_records, "ERROR: updating header->extended_number_of_point_records\n", 0))
        return false;
      for (int i = 0; i < 15; i++) {
        if (!write64(&inventory.number_of_points_by_return[i + 1],
                     "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i))
          return false;
      }
    }
  } else {
    // New point types write 0 into every legacy counter.
    if (!write32(new_type ? 0 : h.number_of_point_records, "ERROR: updating header->number_of_point_records\n", 0))
      return false;
    point_count = h.number_of_point_records;
    for (int i = 0; i < 5; i++) {
      if (!write32(new_type ? 0 : h.number_of_points_by_return[i],
                   "ERROR: updating header->number_of_points_by_return[%d]\n", i))
        return false;
    }
    stream->seek(header_start + 179);
    const double box[6] = {h.max_x, h.min_x, h.max_y, h.min_y, h.max_z, h.min_z};
    const char* const names[6] = {"max_x", "min_x", "max_y", "min_y", "max_z", "min_z"};
    for (int i = 0; i < 6; i++) {
      if (!stream->write_le64(&box[i])) {
        std::fprintf(stderr, "ERROR: updating header->%s\n", names[i]);
        return false;
      }
    }
    if (h.version_minor > 2) {
      const std::uint64_t zero = 0;
      if (h.start_of_waveform_data_packet_record != 0) {
        std::fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". writing 0 instead.\n",
                     static_cast<std::int64_t>(h.start_of_waveform_data_packet_record));
        if (!write64(&zero, "ERROR: updating start_of_waveform_data_packet_record\n", 0)) return false;
      } else if (!write64(&h.start_of_waveform_data_packet_record,
                          "ERROR: updating header->start_of_waveform_data_packet_record\n", 0)) {
        return false;
      }
    }
    if (h.version_minor >= 4) {
      stream->seek(header_start + 235);
      if (!write64(&h.start_of_first_extended_variable_length_record,
                   "ERROR: updating header->start_of_first_extended_variable_length_record\n", 0))
        return false;
      if (!write32(h.number_of_extended_variable_length_records,
                   "ERROR: updating header->number_of_extended_variable_length_records\n", 0))
        return false;
      const std::uint64_t extended_count =
          h.number_of_point_records != 0 ? h.number_of_point_records : h.extended_number_of_point_records;
      if (!write64(&extended_count, "ERROR: updating header->extended_number_of_point_records\n", 0)) return false;
      for (int i = 0; i < 15; i++) {
        const std::uint64_t count = i < 5 && h.number_of_points_by_return[i] != 0 ? h.number_of_points_by_return[i]
                                                                                  : h.extended_number_of_points_by_return[i];
        if (!write64(&count, "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i)) return false;
      }
    }
  }
  // Every rewrite ends back at the end of the stream, where the next write goes.
  stream->seek_from_end();
  if (update_extra_bytes && h.attribute_count() > 0) {
    // The extra-bytes record is found by adding 54 plus the body of each user record written
    // before it to the end of the header. Headless key directories were not written, so they add
    // nothing. The body starts 54 bytes into the record.
    std::int64_t position = header_start + written_header_size;
    const LASvariableRecord* found = nullptr;
    int found_index = 0;
    for (std::size_t i = 0; i < h.vlrs.size(); i++) {
      if (las_user_id_equals(h.vlrs[i].user_id, "LASF_Spec") && h.vlrs[i].record_id == 4) {
        found = &h.vlrs[i];
        found_index = static_cast<int>(i);
        break;
      }
      if (!is_headless_key_directory(h.vlrs[i])) position += 54 + h.vlrs[i].record_length_after_header;
    }
    if (found == nullptr) {
      std::fprintf(stderr, "WARNING: could not find extra bytes VLR for update\n");
    } else {
      stream->seek(position + 54);
      if (!stream->write_bytes(found->data.data(), found->data.size())) {
        std::fprintf(stderr, "ERROR: writing %d bytes of data from header->vlrs[%d].data\n",
                     found->record_length_after_header, found_index);
        return false;
      }
      stream->seek_from_end();
    }
  }
  return true;
}

bool LASwriterLAS::write_evlrs() {
  // Each extended record header takes 60 bytes (2, 16, 2, 8 and 32). Where the records really
  // start is compared with the start the header was written with, and field 235 is rewritten when
  // the stream can seek.
  const std::int64_t position = stream->tell();
  for (std::size_t i = 0; i < evlrs->size(); i++) {
    const LASextendedVariableRecord& evlr = (*evlrs)[i];
    const int index = static_cast<int>(i);
    if (!stream->write_le16(&evlr.reserved)) {
      std::fprintf(stderr, "ERROR: writing evlrs[%d].reserved\n", index);
      return false;
    }
    if (!stream->write_bytes(evlr.user_id, 16)) {
      std::fprintf(stderr, "ERROR: writing evlrs[%d].user_id\n", index);
      return false;
    }
    if (!stream->write_le16(&evlr.record_id)) {
      std::fprintf(stderr, "ERROR: writing evlrs[%d].record_id\n", index);
      return false;
    }
    if (!stream->write_le64(&evlr.record_length_after_header)) {
      std::fprintf(stderr, "ERROR: writing evlrs[%d].record_length_after_header\n", index);
      return false;
    }
    if (!stream->write_bytes(evlr.description, 32)) {
      std::fprintf(stderr, "ERROR: writing evlrs[%d].description\n", index);
      return false;
    }
    if (evlr.record_length_after_header != 0) {
      if (evlr.data.size() < evlr.record_length_after_header) {
        std::fprintf(stderr, "ERROR: there should be %u bytes of data in evlrs[%d].data\n",
                     static_cast<unsigned>(evlr.record_length_after_header), index);
        return false;
      }
      if (!stream->write_bytes(evlr.data.data(), evlr.record_length_after_header)) {
        std::fprintf(stderr, "ERROR: writing %u bytes of data from evlrs[%d].data\n",
                     static_cast<unsigned>(evlr.record_length_after_header), index);
        return false;
      }
    }
  }
  if (position != start_of_first_extended_variable_length_record && stream->can_seek()) {
    stream->seek(header_start + 235);
    stream->write_le64(&position);
    stream->seek_from_end();
  }
  return true;
}

std::int64_t LASwriterLAS::close(bool update_point_count) {
  std::int64_t bytes = 0;
  if (stream) {
    // A header that announced 0 points and asked for the count to be corrected gives no warning.
    // One that announced 100 points of which 90 came gives the warning and, below, is patched to
    // 90.
    if (points_done != point_count && (point_count != 0 || !update_point_count)) {
      std::fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", points_done,
                   point_count);
    }
    // The points are ended before the extended records, which follow them in the file.
    if (point_writer) point_writer->done();
    point_writer.reset();
    bool written = true;
    if (is_las_1_4 && evlrs && number_of_extended_variable_length_records > 0 && !evlrs->empty()) {
      written = write_evlrs();
    }
    if (written && update_point_count && points_done != point_count) {
      if (stream->can_seek()) {
        // legacy_count only checks whether the version is below 4, so 3 stands for every older
        // version.
        const std::uint32_t legacy = legacy_count(points_done, is_new_point_type, is_las_1_4 ? 4 : 3);
        stream->seek(header_start + 107);
        stream->write_le32(&legacy);
        if (is_las_1_4) {
          stream->seek(header_start + 247);
          stream->write_le64(&points_done);
        }
        stream->seek_from_end();
      } else {
        std::fprintf(stderr, "WARNING: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n",
                     point_count, points_done);
      }
    }
    // The byte count runs from header_start, giving the size of this output within the stream.
    bytes = written ? stream->tell() - header_start : 0;
    if (!written) failed = true;
    // Bytes still in the block buffer must reach the file, or the output is
    // silently short; a write that failed earlier (a full disk in the middle
    // of the points) is reported here too.
    // Over an existing file, its signature is written only where every
    // other byte was: a failed output is left without one.
    auto* file_stream = dynamic_cast<ByteStreamOutFile*>(stream);
    if (file_stream && !(failed ? file_stream->flush() : file_stream->finish())) {
      std::fprintf(stderr, "ERROR: cannot write the buffered bytes of the output\n");
      std::fprintf(stderr, "       '%s': %s\n", target_name.c_str(), std::strerror(file_stream->error()));
      failed = true;
    }
    if (owns_stream) delete stream;
    stream = nullptr;
    // The spool is copied to its target only when everything else succeeded, so a failed output
    // never reaches the target.
    if (spool_target && !failed && !pass_spool_on()) failed = true;
  }
  if (spool_target) {
    // The spool is closed below, as `file`; the target is closed here when
    // this writer opened it.
    if (closes_spool_target) close_file(spool_target);
    spool_target = nullptr;
    closes_spool_target = false;
  }
  point_writer.reset();
  if (file) {
    close_file(file);
    file = nullptr;
  }
  if (failed) bytes = 0;
  // After close, point_count holds what was written and points_done starts again at 0.
  point_count = points_done;
  points_done = 0;
  return bytes;
}

}  // namespace tinrise

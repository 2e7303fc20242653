// Writes LAS 1.0 to 1.4 files, uncompressed or compressed: the header with the
// records kept outside the VLR list, the points through the point writer
// engine, then the EVLRs and the corrected point counts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "las/core/pakmor.h"
#include "las/io/las_writer.h"

namespace tinrise {

class ByteStreamOut;
class LASpointWriter;

class LASwriterLAS final : public LASwriter {
 public:
  LASwriterLAS();
  ~LASwriterLAS() override;

  bool open(const char* file_name, const LASheader* header, std::uint16_t compressor = 0,
            int requested_version = 0, int chunk_size = -1, int io_buffer_size = 65536);
  bool open(std::FILE* file, const LASheader* header, std::uint16_t compressor = 0, int requested_version = 0,
            int chunk_size = -1);
  // Writes to nothing, which tells a caller the size of the output.
  bool open(const LASheader* header, std::uint16_t compressor = 0, int requested_version = 0, int chunk_size = -1);
  // Takes the stream (owned when owns_stream is left true).
  bool open(ByteStreamOut* stream, const LASheader* header, std::uint16_t compressor = 0, int requested_version = 0,
            int chunk_size = -1);

  bool put_point(const LASpoint& point) override;
  // The items of the records this writer takes as their stored bytes
  // (uncompressed output, or compressed output encoded on threads); null
  // when it takes only points.
  const std::vector<LASitem>* record_items() const;
  // put_point for `count` points given as their stored records, one after
  // the other; only where record_items() is not null.
  bool put_records(const std::uint8_t* records, std::uint32_t count);
  bool chunk() override;
  bool patch_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  std::int64_t close(bool update_point_count = true) override;

  bool owns_stream = true;
  // Output that cannot seek (a pipe, a terminal) is written to an unnamed
  // temporary file first and passed on at close, so that patch_header can
  // still correct its header. Set before open; for runs whose counts or box
  // are known only once every point is written.
  bool spool_unseekable = false;
  // The threads that encode the chunks of compressed output; set before open.
  unsigned encoding_threads = 1;

  bool has_failed() const override { return failed; }

 private:
  // Checks the header and sets up the point engine, writing nothing.
  bool configure(const LASheader& header, std::uint16_t compressor, int requested_version, int chunk_size);
  // Writes the header to `stream` and starts the point engine.
  bool begin(const LASheader& header);
  bool write_header(const LASheader& header, int point_type, std::uint16_t compressor);
  bool write_private_records(const LASheader& header);
  bool write_evlrs();
  // The temporary file to write instead of `handle` when it must be spooled,
  // else `handle` itself.
  std::FILE* spool_if_unseekable(std::FILE* handle);
  // Closes a file of this output; a failure (the first one) is reported and
  // makes the output failed.
  void close_file(std::FILE* handle);
  // Passes the spooled bytes on to spool_target. False after a message.
  bool pass_spool_on();

  std::FILE* file = nullptr;
  std::FILE* spool_target = nullptr;  // where the spooled bytes go at close
  bool closes_spool_target = false;   // spool_target was opened by this writer
  ByteStreamOut* stream = nullptr;
  std::unique_ptr<LASpointWriter> point_writer;
  std::optional<Pakmor> written_config;  // the compressor record this writer created
  std::int64_t header_start = 0;
  std::string target_name = "output";  // named in the messages of a failed write
  std::uint16_t written_record_length = 0;
  std::uint16_t written_header_size = 0;
  bool failed = false;
  bool is_las_1_4 = false;
  bool is_new_point_type = false;
  std::int64_t start_of_first_extended_variable_length_record = 0;
  std::uint32_t number_of_extended_variable_length_records = 0;
  const std::vector<LASextendedVariableRecord>* evlrs = nullptr;
};

}  // namespace tinrise

// Reads LAS 1.0 to 1.4 files, uncompressed or compressed: parses the header
// and all records with their checks and hands the point records to the point
// reader engine. The variants re-scale or re-offset coordinates on the fly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "compress/las_point_reader.h"
#include "las/io/las_reader.h"
#include "las/io/las_rescaler.h"
#include "options/process/record_plan.h"

namespace tinrise {

class LASreaderLAS : public LASreader {
 public:
  LASreaderLAS();
  ~LASreaderLAS() override;

  bool open(const char* file_name, int io_buffer_size = 262144, bool peek_only = false,
            std::uint32_t decompress_selective = LASpointReader::decompress_all);
  bool open(std::FILE* file, bool peek_only = false, std::uint32_t decompress_selective = LASpointReader::decompress_all);
  // Takes the stream (owned when owns_stream is left true).
  virtual bool open(ByteStreamIn* stream, bool peek_only = false,
                    std::uint32_t decompress_selective = LASpointReader::decompress_all);

  int format_code() const override;
  bool seek(std::int64_t index) override;
  ByteStreamIn* source_stream() const override { return stream; }
  void close(bool close_stream = true) override;

  // Whether next_point() delivers every stored record unchanged, so that
  // read_record_bytes may take its place: no filter, transform or area
  // query, no re-scaling.
  bool hands_out_records() const;
  // next_point() for such a reader, giving the record as its stored bytes
  // (the point's size of them) instead of filling the point: the same
  // records, failures and messages.
  bool read_record_bytes(std::uint8_t* record);

  // True once every point was read and the end checked without a message:
  // reading the file again would deliver the same records and print nothing.
  bool read_ended_quietly() const { return end_checked && read_quietly && !failed; }
  // Before the first point: the threads that decode the chunks of a
  // compressed file decode every field, even where this reader was opened to
  // decode only some, so that its records can be kept for a later pass.
  void decode_every_field_in_parallel() {
    if (point_reader) point_reader->decode_every_field_in_parallel();
  }
  // True while every record read so far had every field decoded.
  bool delivered_every_field() const { return !point_reader || point_reader->delivered_every_field(); }

  bool owns_stream = true;
  // Off while the same file is opened again with the index it had kept.
  bool reads_embedded_index = true;
  // Threads that decode the chunks of a compressed file (1: the reading
  // thread alone), set before opening.
  unsigned decoding_threads = 1;

 protected:
  bool read_record() override;
  // Uncompressed records are decided a buffered run at a time by the
  // filter's record plan, so dropped ones are never copied (LAS 1.4 records
  // on the legacy bytes they give), and the kept records of point types 0 to
  // 5 are changed together when the transform can change stored records.
  // Other points are decided one by one by the plan when there is one.
  bool read_processed_record() override;
  void end_pending_reads() override;
  // The rest of read_processed_record once the decided run is delivered.
  [[gnu::noinline]] bool read_processed_after_batch();

  // False in variants whose points are not the stored records unchanged.
  bool points_are_records = true;
  // The axes (bit 0 x, 1 y, 2 z) whose scale factor in the file is zero:
  // their integers are read as 0 under a usable factor.
  std::uint8_t zero_scaled_axes = 0;
  // Whether the points delivered are the stored records unchanged.
  bool delivers_records() const { return points_are_records && zero_scaled_axes == 0; }

 private:
  // With a record plan, runs of buffered records are decided at once; where
  // records cannot be taken that way (compressed, rescaled) the plan still
  // decides each point without asking every condition in turn.
  enum class PlanState : std::uint8_t { unknown, batches, points, none };
  // Sets point_count for a header count no file can hold, with a warning.
  void limit_damaged_point_count();
  // Works out how records can be decided and changed.
  void make_plan();
  // Decides the next run of buffered records; false when not one whole
  // record is buffered. Kept out of line so that delivering a decided record
  // stays a small function.
  [[gnu::noinline]] bool decide_batch();
  // Ends the decided run at the records passed so far: the stream moves over
  // them, and the drop counts of the others are taken back.
  [[gnu::noinline]] void forget_batch();
  // Ends the decided run after its first `passed` records.
  void end_batch(std::uint32_t passed);

  // The messages and outcome of a read that failed, and of the end of the points.
  bool stop_reading();
  void end_reading();
  bool read_header_fields();
  bool read_version_parts();
  bool read_vlrs(std::uint32_t& vlr_bytes);
  bool read_evlrs();
  bool create_point_reader(std::uint32_t decompress_selective);
  // False, after its message, for a scale factor that gives no coordinates;
  // a zero one is replaced (see zero_scaled_axes).
  bool settle_scale_factors();
  // Cuts the extra-bytes descriptors to those that describe the bytes the
  // records hold, with a warning, and keeps one record that holds just them.
  void settle_extra_bytes_records();
  // Attaches the index that a compressed file may carry among its special
  // extended records.
  void read_embedded_index();

  std::FILE* file = nullptr;
  ByteStreamIn* stream = nullptr;
  std::unique_ptr<LASpointReader> point_reader;
  bool end_checked = false;
  bool read_quietly = true;  // no read since opening printed a message

  PlanState plan_state = PlanState::unknown;
  LASrecordPlan plan;
  LAScoordinateQuantizer planned_quantizer;
  std::uint32_t record_size = 0;
  bool changes_records = false;   // the transform changes the batch's copies
  bool legacy_records = false;    // LAS 1.4 records, decided on their legacy bytes
  std::vector<std::uint8_t> changed_records;  // the run changed, or its legacy bytes
  const std::uint8_t* batch_records = nullptr;  // the decided run, or its changed copy
  std::int64_t batch_start = 0;                // points_done when it was decided
  std::uint32_t batch_size = 0;      // records decided
  std::uint32_t batch_next = 0;      // kept records of them delivered
  std::uint32_t batch_kept = 0;
  std::array<std::uint16_t, LASrecordPlan::batch> kept_records{};
  std::array<std::uint32_t, LASrecordPlan::batch> drop_masks{};  // the lowest bit is the condition that counted
};

// Re-expresses the integer coordinates of a LAS file in new scale factors
// and/or offsets while reading. A scale factor of 0 keeps the file's; the
// automatic offset rounds the box centre down to a multiple of 10^7 units.
class LASreaderLASrescaled : public LASreaderLAS {
 public:
  using Settings = LASrescaleSettings;

  explicit LASreaderLASrescaled(const Settings& settings) : rescaler(settings) { points_are_records = false; }
  bool open(ByteStreamIn* stream, bool peek_only = false,
            std::uint32_t decompress_selective = LASpointReader::decompress_all) override;
  using LASreaderLAS::open;

 protected:
  bool read_record() override;

 private:
  LAScoordinateRescaler rescaler;
};

}  // namespace tinrise

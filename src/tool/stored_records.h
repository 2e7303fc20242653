// Point records handled as stored: where the passes of a run that only puts
// the height into the user data take x, y, z and the class straight from the
// record bytes, and the spill that keeps the records of a compressed input's
// first read for the height pass, so that the input is decoded once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "las/core/las_item.h"
#include "las/core/las_quantizer.h"
#include "tool/height_options.h"

namespace tinrise {

// Whether a run changes nothing of a point but its user data byte, so that
// records can go from input to output as stored.
bool heights_only_in_user_data(const HeightOptions& options);

// Where a point lies and its class, as reading the record into a point gives
// them: the low five bits of a legacy record's class byte, a LAS 1.4
// record's class when below 32.
struct RecordPlace {
  double x, y, z;
  std::uint32_t classification;
};

// Whether records of these items start with the core record_place reads (a
// legacy POINT10 or a LAS 1.4 POINT14 item of its stored size), and which.
inline bool records_start_with_core(const std::vector<LASitem>& items, bool& extended) {
  if (items.empty()) return false;
  extended = items[0].type == LASitem::POINT14;
  return items[0].size == (extended ? 30 : 20) && (extended || items[0].type == LASitem::POINT10);
}

inline RecordPlace record_place(const std::uint8_t* record, bool extended, const LAScoordinateQuantizer& quantizer) {
  std::int32_t xyz[3];
  std::memcpy(xyz, record, sizeof(xyz));
  const std::uint32_t classification = extended ? (record[16] < 32 ? record[16] : 0) : (record[15] & 31u);
  return {quantizer.dequantize_x(xyz[0]), quantizer.dequantize_y(xyz[1]), quantizer.dequantize_z(xyz[2]),
          classification};
}

// The records of one read, in an unnamed temporary file (in $TMPDIR, else
// /tmp) that vanishes when it is closed or the process ends. Any failure to
// write or read it gives the spill up silently: the caller then reads the
// input again, as it would without one.
class RecordSpill {
 public:
  RecordSpill() = default;
  ~RecordSpill() { discard(); }
  RecordSpill(const RecordSpill&) = delete;
  RecordSpill& operator=(const RecordSpill&) = delete;

  // Starts an empty spill for `count` records of `record_size` bytes; false
  // when no temporary file can be made, or when they would take more than a
  // quarter of the room left in its folder (the output needs room too).
  bool open(std::uint32_t record_size, std::uint64_t count);
  void append(const std::uint8_t* records, std::size_t count);
  // Ends the writing; the records are then read from the first one.
  void finish();
  // The next `count` records; false (the spill given up) when they cannot be read.
  bool read(std::uint8_t* records, std::size_t count);
  void discard();

  // Holds every record written, ready to be read.
  bool ready() const { return file_ != nullptr && finished_; }
  std::uint64_t records() const { return records_; }
  std::uint32_t record_size() const { return record_size_; }

 private:
  std::FILE* file_ = nullptr;
  std::uint32_t record_size_ = 0;
  std::uint64_t records_ = 0;
  bool finished_ = false;
};

}  // namespace tinrise

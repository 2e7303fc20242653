// Reads the points of ESRI shapefiles (the main file only): point, point Z,
// point M and the three multipoint types; every point of every record in
// turn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/las_reader_vendor.h"

namespace tinrise {

class LASreaderSHP : public LASreaderVendor {
 public:
  LASreaderSHP() = default;
  ~LASreaderSHP() override;

  bool open(const char* file_name) override;
  int format_code() const override { return 7; }
  bool seek(std::int64_t index) override;
  void close(bool close_stream = true) override;

  int shape_type() const { return type; }

 protected:
  bool read_record() override;

 private:
  bool fail_open();
  // Reads the next record with points into `content`; false at the end of
  // the records or after a message.
  bool next_record();
  void rewind_records();

  std::FILE* file = nullptr;
  std::string file_name;
  int type = 0;
  std::int64_t file_size = 0;
  std::int64_t record_offset = 100;  // of the next record header
  std::vector<std::uint8_t> content;  // of the current record, reused
  std::int32_t record_number = 0;
  std::int32_t record_points = 0;     // points in the current record
  std::int32_t record_next = 0;       // next of them to deliver
  std::size_t xy_at = 0, z_at = 0;    // where the coordinates start in `content`
  bool has_z = false;
  LAScoordinateQuantizer file_quantizer;  // before any re-scaling
};

}  // namespace tinrise

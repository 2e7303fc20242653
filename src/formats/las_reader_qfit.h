// Reads NASA QFIT airborne altimeter files: fixed records of 10, 12 or 14
// 32-bit words in either byte order, longitude / latitude in micro-degrees
// and elevation in millimetres, with scan azimuth, pitch and roll kept as
// extra-bytes attributes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/las_reader_vendor.h"

namespace tinrise {

class LASreaderQFIT : public LASreaderVendor {
 public:
  LASreaderQFIT() = default;
  ~LASreaderQFIT() override;

  bool open(const char* file_name) override;

  int format_code() const override { return 4; }
  bool seek(std::int64_t index) override;
  void close(bool close_stream = true) override;

  bool big_endian() const { return swap_words; }
  int record_length() const { return length; }

 protected:
  bool read_record() override;

 private:
  bool fail_open();
  bool add_attributes();
  // Reads the record at the file position into `point`; false at a short read.
  bool read_point();

  std::FILE* file = nullptr;
  std::string file_name;
  bool swap_words = false;
  int length = 0;              // bytes of a record
  std::int64_t point_start = 0;
  bool first_reading = true;   // the box grows while the file is read for the first time
  std::uint8_t record[56] = {};
};

}  // namespace tinrise

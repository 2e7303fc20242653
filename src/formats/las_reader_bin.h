// Reads Terrasolid BIN point files: a 56-byte header with the origin and the
// units per metre, then fixed 16- or 20-byte points, each optionally followed
// by a time and a colour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/las_reader_vendor.h"

namespace tinrise {

class LASreaderBIN : public LASreaderVendor {
 public:
  LASreaderBIN() = default;
  ~LASreaderBIN() override;

  bool open(const char* file_name) override;

  int format_code() const override { return 3; }
  bool seek(std::int64_t index) override;
  void close(bool close_stream = true) override;

  int version() const { return file_version; }

 protected:
  bool read_record() override;

 private:
  bool fail_open();
  // Reads the record at the file position into `point`; prints what it
  // could not read unless `quiet`.
  bool read_point(bool quiet);

  std::FILE* file = nullptr;
  int file_version = 0;
  int point_size = 20;   // 20 for version 20020715, else 16
  int record_size = 20;  // with the time and the colour
  bool has_time = false, has_colour = false;
  std::uint8_t record[28] = {};
};

}  // namespace tinrise

// Writes Terrasolid BIN point files: the header carries units per metre and
// an origin chosen from the LAS quantization, points are 16 or 20 bytes
// with a time and a colour when the point type has them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "las/io/las_writer.h"

namespace tinrise {

class LASwriterBIN final : public LASwriter {
 public:
  LASwriterBIN() = default;
  ~LASwriterBIN() override;

  // The version text "ts16" asks for 20-byte points, anything else for the
  // 16-byte ones.
  bool open(const char* file_name, const LASheader* header, const char* version = "ts8");
  // Writes to a handle the caller keeps (standard output).
  bool open(std::FILE* file, const LASheader* header, const char* version = "ts8");

  bool put_point(const LASpoint& point) override;
  bool chunk() override { return false; }
  bool patch_header(const LASheader*, bool = false, bool = false) override { return true; }
  std::int64_t close(bool update_point_count = true) override;
  bool has_failed() const override { return write_failed; }

 private:
  bool start(const LASheader* header, const char* version);
  std::int32_t to_units(std::int32_t value, int axis) const;

  std::FILE* file = nullptr;
  bool owns_file = false;
  bool write_failed = false;
  bool twenty_bytes = false;
  bool has_time = false, has_colour = false;
  std::int64_t announced = 0;
  std::int64_t bytes_written = 0;
  double units = 1.0;
  double scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0}, origin[3] = {0, 0, 0};
};

}  // namespace tinrise

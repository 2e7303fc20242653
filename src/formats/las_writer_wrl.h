// Writes points as a VRML point set (coordinates, and colours when the points
// have them) that a VRML viewer shows directly. Coordinates are printed as
// the text writer prints them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/text_numbers.h"
#include "formats/text_output.h"
#include "las/io/las_writer.h"

namespace tinrise {

class LASwriterWRL final : public LASwriter {
 public:
  LASwriterWRL();
  ~LASwriterWRL() override;

  // Colours are written when the point type has them and the parse string is
  // absent or contains "RGB".
  bool open(const char* file_name, const LASheader* header, const char* parse_string = nullptr);
  bool open(std::FILE* file, const LASheader* header, const char* parse_string = nullptr);

  bool put_point(const LASpoint& point) override;
  bool chunk() override { return false; }
  bool patch_header(const LASheader*, bool = false, bool = false) override { return true; }
  std::int64_t close(bool update_point_count = true) override;
  bool has_failed() const override { return output.has_failed() || colour_failed; }

 private:
  bool configure(const LASheader* header, const char* parse_string);
  void write_start();

  TextOutput output;
  const LASheader* header = nullptr;
  bool with_colours = false;
  bool colour_failed = false;
  CoordinateFormat coordinate_format[3];
  std::vector<std::uint8_t> colours;  // three bytes per point
  std::size_t colour_bytes = 0;
};

}  // namespace tinrise

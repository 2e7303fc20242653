// Writes points as lines of text, one field per symbol of a parse string,
// optionally as a PTS or PTX scanner file whose header lines come from the
// records a text reader left in the header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/pts_ptx_records.h"
#include "formats/text_numbers.h"
#include "formats/text_output.h"
#include "las/io/las_writer.h"

namespace tinrise {

class LASwriterTXT final : public LASwriter {
 public:
  LASwriterTXT();
  ~LASwriterTXT() override;

  void set_pts(bool value) { opts = value; }
  void set_ptx(bool value) { optx = value; }
  void set_scale_rgb(float value) { scale_rgb = value; }

  // No parse string chooses one from the point type; "original" takes the one
  // stored in a PTS or PTX record. The separator is a name ("comma", "tab",
  // ...), none is a blank.
  bool open(const char* file_name, const LASheader* header, const char* parse_string = nullptr,
            const char* separator = nullptr);
  bool open(std::FILE* file, const LASheader* header, const char* parse_string = nullptr,
            const char* separator = nullptr);

  bool put_point(const LASpoint& point) override;
  bool chunk() override { return false; }
  bool patch_header(const LASheader*, bool = false, bool = false) override { return true; }
  std::int64_t close(bool update_point_count = true) override;
  bool has_failed() const override { return output.has_failed(); }

 private:
  struct FieldStep {
    char symbol;             // '0' stands for any attribute
    std::int32_t attribute;
  };
  enum class HeaderKind { none, pts, ptx };

  // Decides the parse string, separator and header lines without writing.
  bool configure(const LASheader* header, const char* parse, const char* separator_name);
  bool compile();
  void write_header_lines();
  void write_count_line();
  char* write_attribute(char* out, const LASpoint& point, int index) const;
  char* write_wave_packet(char* out, const LASpoint& point) const;

  TextOutput output;
  const LASheader* header = nullptr;
  std::string parse_string;
  std::string separator_text;
  bool opts = false, optx = false;
  float scale_rgb = 1.0f;
  char separator = ' ';
  HeaderKind header_kind = HeaderKind::none;
  PTXinfo ptx_info;
  std::vector<FieldStep> steps;
  CoordinateFormat coordinate_format[3];
  std::vector<int> attribute_decimals;  // -1: as many digits as the value needs
  // Where the PTS count line sits, to correct it when another number of
  // points was written.
  std::int64_t count_line_offset = -1;
  int count_width = 0;
  std::int64_t announced_count = 0;
};

}  // namespace tinrise

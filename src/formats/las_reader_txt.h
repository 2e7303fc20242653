// Reads points from lines of text: a parse string names what each field of a
// line is, the reader builds the header itself (from a first pass over the
// whole file when asked, else from the points as they come). PTS and PTX
// scanner files, and archives read through a decompressor, are text too.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/pts_ptx_records.h"
#include "formats/text_input.h"
#include "las/io/las_reader.h"

namespace tinrise {

class LASreaderTXT final : public LASreader {
 public:
  LASreaderTXT();
  ~LASreaderTXT() override;

  void set_translate_intensity(float value) { translate_intensity = value; }
  void set_scale_intensity(float value) { scale_intensity = value; }
  void set_translate_scan_angle(float value) { translate_scan_angle = value; }
  void set_scale_scan_angle(float value) { scale_scan_angle = value; }
  // Three values, or null to choose them from the points. A scale factor of
  // 0 is chosen too.
  void set_scale_factor(const double* scale_factor);
  void set_offset(const double* offset);
  void set_pts(bool value);
  void set_ptx(bool value);
  // Describes the extra-bytes attribute that the parse string's digit (or
  // "(n)") of the same index fills; no name is "attribute <index>". False
  // when 32 are described already.
  bool add_attribute(int data_type, const char* name, const char* description = nullptr, double scale = 1.0,
                     double offset = 0.0, double pre_scale = 1.0, double pre_offset = 0.0, double no_data = 2e307);

  // A point type of 0 is chosen from the parse string; no parse string is "xyz".
  bool open(const char* file_name, std::uint8_t point_type = 0, const char* parse_string = nullptr,
            int skip_lines = 0, bool populate_header = false);
  // Reads from a handle the caller keeps; the name (may be null) serves the
  // first pass and the creation date.
  bool open(std::FILE* file, const char* file_name = nullptr, std::uint8_t point_type = 0,
            const char* parse_string = nullptr, int skip_lines = 0, bool populate_header = false);
  // Reads the same file again from its first point; the header stays.
  bool reopen(const char* file_name);

  int format_code() const override { return 6; }
  bool inside_tile(float ll_x, float ll_y, float size) override;
  bool inside_circle(double center_x, double center_y, double radius) override;
  bool inside_rectangle(double min_x, double min_y, double max_x, double max_y) override;
  bool seek(std::int64_t index) override;
  ByteStreamIn* source_stream() const override { return nullptr; }
  void close(bool close_stream = true) override;

  bool is_piped() const { return input.is_piped(); }
  // Whether the header's box is that of every point: after the first pass
  // that populates the header, or once a whole read ended. Before that it
  // holds only the first point.
  bool box_is_known() const { return header_populated || header_done; }

 protected:
  bool read_record() override;

 private:
  enum class Field : std::uint8_t {
    x, y, z, gps_time, intensity, scan_angle, return_number, number_of_returns, classification, user_data,
    point_source_ID, edge_of_flight_line, scan_direction, withheld, keypoint, synthetic, overlap,
    scanner_channel, echo_encoding, red, green, blue, nir, hex_rgb, hex_intensity, attribute, skip,
  };
  struct FieldStep {
    Field field;
    std::int32_t attribute;  // for Field::attribute
  };
  struct AttributeRequest {
    int data_type;
    std::string name, description;
    double scale, offset, pre_scale, pre_offset, no_data;
  };

  bool fail_open();
  bool prepare_attributes();
  // Turns a parse string into the steps of a line; false after the messages.
  bool compile_parse_string(const char* text, std::vector<FieldStep>& list) const;
  bool choose_point_type(std::uint8_t requested);
  bool parse_line(char* line, std::size_t length, const std::vector<FieldStep>& list, bool warn);
  bool parse_attribute(const char* cursor, const char* end, int index, bool warn);
  static bool usable_line(const TextInput::Line& line);
  void warn_unparsed(const TextInput::Line& line) const;
  // Reads to the first line that parses, warning (when asked) about those
  // that do not; false after the error message.
  bool read_first_line(const std::vector<FieldStep>& list, bool warn);
  bool read_first_point();
  // The next line that parses, warning about the others; false at the end.
  bool next_parsed_line();
  // The same without warnings (the first pass).
  bool next_line_parsing(const std::vector<FieldStep>& list);
  // Skips skip_lines lines, then reads the PTS or PTX header (at open) or
  // skips as many lines as it had (when reading again).
  bool skip_leading_lines(bool read_header);
  bool read_pts_count();
  bool read_ptx_header();
  void add_info_record(std::uint16_t record_id);
  bool populate_from_first_pass();
  void choose_scale_and_offset();
  void quantize_bounding_box();
  void set_point_count(std::int64_t count);
  void start_bounding_box();
  void update_bounding_box();
  // Puts the box read into the header (or aside, under an area query).
  void store_bounding_box();
  void widen_unknown_box();
  double attribute_value(int index) const;
  void update_attribute_ranges();
  void store_attribute_ranges();
  void count_return();
  void store_return_counts();
  // Integer coordinates for the parsed point; false when they do not fit.
  bool quantize_point();
  void end_of_points();
  void restart_counts();

  std::uint8_t point_type = 0;
  float translate_intensity = 0.0f, scale_intensity = 1.0f;
  float translate_scan_angle = 0.0f, scale_scan_angle = 1.0f;
  std::optional<std::array<double, 3>> scale_factor;
  std::optional<std::array<double, 3>> offset;
  std::string parse_string;
  int skip_lines = 0;
  bool header_populated = false;
  bool ipts = false, iptx = false;
  TextInput input;
  std::string file_name;
  std::vector<AttributeRequest> attribute_requests;  // at most 32
  std::vector<std::int32_t> attribute_starts;

  std::vector<FieldStep> steps;
  bool extended_point = false;
  bool first_point_pending = false;
  bool announced_count = false;  // a PTS or PTX header said how many points follow
  bool reached_end = false;
  bool header_done = false;      // the counts and box of a whole read are in the header
  int header_lines = 0;          // PTS or PTX lines before the points
  const char* current_line = nullptr;  // text of the point just parsed
  std::int64_t return_counts[15] = {};
  double box[6] = {};  // min_x, max_x, min_y, max_y, min_z, max_z of the points read
  std::vector<double> attribute_min, attribute_max;
  std::int64_t ptx_grid[2] = {0, 0};  // columns, rows
  double ptx_translation[3] = {};
  double ptx_rotation[9] = {};
  double ptx_transformation[16] = {};
};

}  // namespace tinrise

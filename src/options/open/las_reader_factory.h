// Turns the input part of a command line into input names and, per name, an
// opened point reader: name expansion, the reading options, area queries, and
// the filter and transform it lends to every reader it opens.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "las/io/las_reader.h"
#include "las/io/las_rescaler.h"
#include "options/open/las_file_box.h"

namespace tinrise {

class LASpointFilter;
class LASpointTransform;
class LASreaderTXT;
class LASreaderVendor;

// Input and output format codes shared by the openers.
enum LASformat : int {
  LAS_FORMAT_DEFAULT = 0, LAS_FORMAT_LAS = 1, LAS_FORMAT_KPZ = 2, LAS_FORMAT_BIN = 3, LAS_FORMAT_QFIT = 4,
  LAS_FORMAT_VRML = 5, LAS_FORMAT_TXT = 6, LAS_FORMAT_SHP = 7, LAS_FORMAT_ASC = 8, LAS_FORMAT_BIL = 9,
  LAS_FORMAT_FLT = 10, LAS_FORMAT_DTM = 11,
};

// Name of a format code ("las", "kpz", ...), "dtm" for 11.
const char* las_format_name(int format);
// The input format code of a file name, by its extension.
int input_format_of(const char* name);

class LASreaderFactory final {
 public:
  LASreaderFactory();
  ~LASreaderFactory();
  LASreaderFactory(const LASreaderFactory&) = delete;
  LASreaderFactory& operator=(const LASreaderFactory&) = delete;

  // Consumes and blanks the input options; false after an error message.
  bool parse(int argc, char* argv[]);
  void usage() const;

  // The next input as an opened reader (owned by the caller), or null.
  std::unique_ptr<LASreader> open(const char* other_name = nullptr, bool restart_after_other = false);
  // Input `index` opened only for its header, to learn its extent before its
  // points are read: a LAS header as stored, a text input's from one pass
  // over its lines. Null after the reader's message.
  std::unique_ptr<LASreader> peek_input(unsigned index) const;
  // Rewinds a reader this factory opened to its first point; a buffered
  // reader drops its buffer points unless keep_buffer.
  bool reopen(LASreader* reader, bool keep_buffer = false);
  // One file opened by its name's format with the reading options and its
  // spatial index, without filter, transform or area: what the readers that
  // combine files (merged, buffered) read each file with.
  std::unique_ptr<LASreader> open_file(const std::string& name);
  // The box a reader's header gives the named file.
  LASfileBox header_box(const LASreader& reader, const std::string& name) const;
  // The box of the named file: from a box index given with -neighbors_lof,
  // else from its header, read once per run and remembered. False when the
  // file cannot be opened (after the reader's messages).
  bool file_box(const std::string& name, LASfileBox& box);
  // Writes a box index of every input, one header read each, in input
  // order: the signature line, then one line a file, "min_x min_y max_x
  // max_y name". False after a message.
  bool write_box_index(const char* path);
  // The options child processes need, each followed by one blank.
  std::string echo_options() const;
  // The text input options as arguments, for child processes that read text.
  std::vector<std::string> text_arguments() const;

  bool add_input(const char* name, bool unique = false);
  bool add_input_list(const char* list_name, bool unique = false);
  bool add_neighbor(const char* name, bool unique = false);
  void remove_input(unsigned index);
  bool select_input(unsigned index);

  // Input names (from -i, a list or the command line) that matched no file.
  const std::vector<std::string>& missing_inputs() const { return unmatched_names; }
  const char* current_input_name() const;
  const char* input_name(unsigned index) const;
  unsigned input_count() const { return static_cast<unsigned>(file_names.size()); }
  int input_format(unsigned index) const;
  bool has_more_input() const { return next_input < file_names.size() || read_stdin; }
  bool uses_buffering() const { return buffer_size > 0 && (file_names.size() > 1 || !neighbor_file_names.empty()); }
  bool header_is_complete() const;
  // Whether a reader of the named file knows its counts and box at open.
  bool header_is_complete_for(const std::string& name) const;
  // Whether the named input is read as LAS or .kpz records (not as text or
  // a vendor format).
  bool reads_las_records(const std::string& name) const;
  void rewind_inputs();

  bool reads_stdin() const { return read_stdin && file_names.empty(); }
  bool has_area_query() const { return area_tile || area_circle || area_rectangle; }
  bool is_merged() const { return merged; }
  // What the fan-out repeats for each child.
  const std::string& temp_files() const { return temp_files_base; }
  float buffer() const { return buffer_size; }
  bool numbers_flightlines() const { return files_are_flightlines != 0; }

  void enable_storing() { stored = true; }
  void set_text_parse(const char* text) { parse_text = text ? text : ""; }
  void set_area_rectangle(double min_x, double min_y, double max_x, double max_y);
  void set_text_skip_lines(int lines) { skip_line_count = lines; }
  void set_populate(bool value) { populate = value; }
  // No informational lines from the readers it opens (-quiet).
  void set_quiet(bool value) { quiet = value; }
  void set_read_buffer_size(std::uint32_t size) { read_buffer_size = size; }
  // The fields that readers opened (or reopened) from now on need: bits of the
  // point reader engine's selection mask, which lets compressed LAS 1.4 points
  // skip decoding the other fields. All bits set, the default, decodes every
  // field. A filter or a transform may read any field, so while either is
  // present every field is decoded whatever is asked here.
  void set_decompress_selective(std::uint32_t mask) { item_selection = mask; }
  // Threads that decode the chunks of compressed LAS files opened from now on.
  void set_decoding_threads(unsigned threads) { decoding_threads = threads; }

  LASpointFilter* get_filter() const { return filter.get(); }
  LASpointTransform* get_transform() const { return transform.get(); }

 private:
  // The parse itself; `current` follows the option being read.
  bool parse_arguments(int argc, char* argv[], std::string& current);
  bool add_matches(std::vector<std::string>& names, const char* name, bool unique);
  void set_flightline_start(int start);
  void set_flightline_index(int index);
  bool open_single(const std::string& name, std::unique_ptr<LASreader>& reader, bool reopening);
  // The -rescale and -reoffset settings (and -auto_reoffset, which only
  // LAS input takes).
  LASrescaleSettings rescale_settings(bool with_auto_reoffset) const;
  // A reader of a vendor format (a reader kind other than LAS and text),
  // set up with the rescaling options.
  std::unique_ptr<LASreaderVendor> make_vendor_reader(int kind) const;
  // A text reader set up with the text options.
  std::unique_ptr<LASreaderTXT> make_text_reader() const;
  // Attaches the LAX index beside the file, when there is one.
  void attach_index_file(LASreader& reader, const std::string& name) const;
  void apply_area(LASreader& reader) const;
  // Clears the reader's area and sets the query again, after a rewind.
  void reapply_area(LASreader& reader) const;
  std::unique_ptr<LASreader> open_merged();
  // The named tile with every other input and neighbour as its neighbours.
  std::unique_ptr<LASreader> open_buffered(const std::string& name);

  std::uint32_t read_buffer_size = 262144;
  std::vector<std::string> file_names;
  std::vector<std::string> unmatched_names;
  std::optional<std::string> other_current_name;
  bool merged = false;
  bool stored = false;
  std::size_t next_input = 0;
  bool current_from_list = false;
  float buffer_size = 0.0f;
  std::string temp_files_base;
  std::vector<std::string> neighbor_file_names;
  // Boxes of files by name: from box indexes, and those read once.
  std::unordered_map<std::string, LASfileBox> file_boxes;
  bool comma_not_point = false;
  std::optional<std::array<double, 3>> scale_factor;
  std::optional<std::array<double, 3>> offset;
  bool auto_reoffset = false;
  int files_are_flightlines = 0;
  int flightline_index = -1;
  bool apply_file_source_ID = false;
  bool itxt = false, ipts = false, iptx = false;
  float intensity_offset = 0.0f, intensity_scale = 1.0f;
  float scan_angle_offset = 0.0f, scan_angle_scale = 1.0f;
  struct ExtraAttribute {
    int type;
    std::string name, description;
    double scale, offset, pre_scale, pre_offset, no_data;
  };
  std::vector<ExtraAttribute> attributes;  // at most 32
  std::uint8_t text_point_type = 0;
  std::string parse_text;
  int skip_line_count = 0;
  bool populate = false;
  bool quiet = false;
  bool pipe_on = false;
  bool read_stdin = false;
  bool unique = false;
  std::unique_ptr<LASpointFilter> filter;
  std::unique_ptr<LASpointTransform> transform;
  std::uint32_t item_selection = 0xFFFFFFFF;
  unsigned decoding_threads = 1;
  // Points that are kept for later passes (stored, piped on, buffered) are
  // kept whole, whatever the pass that reads them first needs.
  std::uint32_t decompress_selective() const {
    return filter || transform || stored || pipe_on || buffer_size > 0 ? 0xFFFFFFFF : item_selection;
  }
  // Hands the opened reader to the stored and piping readers as asked.
  // Wraps in the stored reader (unless `may_store` is false) and the pipe-on
  // reader as the options ask.
  std::unique_ptr<LASreader> wrap(std::unique_ptr<LASreader> reader, const char* kind, bool from_stdin,
                                  bool may_store = true);
  std::optional<std::array<float, 3>> area_tile;
  std::optional<std::array<double, 3>> area_circle;
  std::optional<std::array<double, 4>> area_rectangle;
};

}  // namespace tinrise

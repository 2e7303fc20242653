/*
 * Turns the input options of a command line into settings, then opens readers for the named
 * inputs: one file at a time, all files merged, or one tile with its neighbours buffered. Each
 * reader may be wrapped in a stored reader, a pipe-on reader or both. parse_arguments takes the
 * options it knows and blanks them in argv, then lets the point filter and the point transform
 * parse what is left. open takes the next name of file_names, advancing next_input, or a name
 * given by the caller; it chooses a reader by the name's extension and attaches index, filter,
 * transform and area query. reopen prepares a reader for another pass. file_box keeps each file's
 * header box, read once or taken from a box index, so buffered readers can pass over far
 * neighbours.
 */
#include "options/open/las_reader_factory.h"

#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "index/las_index.h"
#include "common/number_text.h"
#include "formats/las_reader_asc.h"
#include "formats/las_reader_bil.h"
#include "formats/las_reader_bin.h"
#include "formats/las_reader_dtm.h"
#include "formats/las_reader_qfit.h"
#include "formats/las_reader_shp.h"
#include "formats/las_reader_txt.h"
#include "las/core/file_identity.h"
#include "las/io/las_reader_las.h"
#include "las/io/las_reader_pipe_on.h"
#include "las/io/las_reader_stored.h"
#include "options/open/las_reader_buffered.h"
#include "options/open/las_reader_merged.h"
#include "options/open/merged_quantization.h"
#include "options/process/option_text.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"

namespace tinrise {
namespace {

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// Emptying an argument marks it as taken: the loop of parse_arguments skips empty arguments.
void blank(char* argument) { argument[0] = '\0'; }

// Matches anywhere in the name, not just at its end, and only in all-lower or all-upper case:
// "a.las.txt" counts as LAS, while "a.Las" matches neither.
bool contains(const std::string& text, const char* lower, const char* upper) {
  return text.find(lower) != std::string::npos || text.find(upper) != std::string::npos;
}

// True when `count` arguments follow the option at i: with argc 5, i 1 and count 3, 1 + 3 < 5
// holds. Otherwise it prints `message` with the option's name.
bool needs(int argc, int i, int count, const char* message, const char* option) {
  if (i + count < argc) return true;
  std::fprintf(stderr, message, option);
  return false;
}

// The reader kinds by the name's extension, tested in this order.
enum class ReaderKind { las, bin, shp, qfit, asc, bil, dtm, txt };

// Because names match anywhere and in this order, "x.bin.las" is LAS, and a name with no known
// extension is read as text.
ReaderKind reader_kind(const std::string& name) {
  if (contains(name, ".las", ".LAS") || contains(name, ".kpz", ".KPZ")) return ReaderKind::las;
  if (contains(name, ".bin", ".BIN")) return ReaderKind::bin;
  if (contains(name, ".shp", ".SHP")) return ReaderKind::shp;
  if (contains(name, ".qi", ".QI")) return ReaderKind::qfit;
  if (contains(name, ".asc", ".ASC")) return ReaderKind::asc;
  if (contains(name, ".bil", ".BIL")) return ReaderKind::bil;
  if (contains(name, ".dtm", ".DTM")) return ReaderKind::dtm;
  return ReaderKind::txt;
}

// The reader's name in the opener's messages ("lasreader<name>").
const char* reader_kind_name(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::las: return "las";
    case ReaderKind::bin: return "bin";
    case ReaderKind::shp: return "shp";
    case ReaderKind::qfit: return "qfit";
    case ReaderKind::asc: return "asc";
    case ReaderKind::bil: return "bil";
    case ReaderKind::dtm: return "dtm";
    case ReaderKind::txt: return "txt";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// The names of a list of files, one a line. Lists written on Windows end
// their lines in "\r\n" (old ones of other systems in "\r") and may begin
// with a byte order mark; editors leave blanks after a name and blank lines:
// none of that is part of a name, and a line with nothing else names no
// file. So no name holds a line end, and no message quotes one. A name in
// double quotes is taken without them, keeping the blanks it ends in. Lines
// of any length are read whole. False, after the message, when the list
// cannot be read.
// A box index: its lines "min_x min_y max_x max_y name", after the
// signature (an index written on Windows too). False, after a message, for
// a line that does not hold four numbers and a name.
bool read_box_index(const char* list_name, const std::string& text, std::vector<std::string>& names,
                    std::unordered_map<std::string, LASfileBox>& boxes) {
  std::size_t start = text.find('\n');
  int line_number = 1;
  while (start != std::string::npos && start < text.size()) {
    start++;
    line_number++;
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end;
    // Lines of only blanks and tabs are skipped.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    LASfileBox box;
    double* value[4] = {&box.min_x, &box.min_y, &box.max_x, &box.max_y};
    const char* at = line.c_str();
    bool read = true;
    // Each of the four numbers must be followed by one space or tab. The name starts just after
    // that single separator, so further blanks become part of the name, as do any blanks at its
    // end.
    for (double* v : value) {
      char* after = nullptr;
      *v = std::strtod(at, &after);
      if (after == at || (*after != ' ' && *after != '\t')) {
        read = false;
        break;
      }
      at = after + 1;
    }
    // A line whose fourth number ends it with no name after it is refused like a line with too few
    // numbers.
    if (!read || *at == '\0') {
      std::fprintf(stderr, "ERROR: line %d of the box index '%s' is not 'min_x min_y max_x max_y name'\n", line_number,
                   list_name);
      return false;
    }
    names.emplace_back(at);
    // A name listed twice appears twice in names, and its box is the one of its later line.
    boxes[names.back()] = box;
  }
  return true;
}

// The names of a list of files, one a line; a list that is a box index
// (where `boxes` takes one) gives the boxes too.
bool read_name_list(const char* list_name, std::vector<std::string>& names,
                    std::unordered_map<std::string, LASfileBox>* boxes = nullptr) {
  // Opened in binary mode so the "\r" of the list's line ends reaches the parser unchanged.
  std::FILE* list = std::fopen(list_name, "rb");
  if (list == nullptr) {
    std::fprintf(stderr, "ERROR: cannot open '%s'\n", list_name);
    return false;
  }
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), list)) > 0;) text.append(chunk, got);
  // The error number is taken before fclose can change errno. EIO stands in when the stream's
  // error came with no errno.
  const int error = std::ferror(list) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(list);
  if (error != 0) {
    std::fprintf(stderr, "ERROR: cannot read '%s': %s\n", list_name, std::strerror(error));
    return false;
  }
  // A UTF-8 byte order mark is skipped; the signature check and the name lines start after it.
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // The signature is looked for only when the caller passes a map for the boxes.
  if (boxes && text.compare(start, std::strlen(box_index_signature), box_index_signature) == 0) {
    return read_box_index(list_name, text, names, *boxes);
  }
  while (start < text.size()) {
    // A line ends at either '\r' or '\n', so the "\r\n" of a Windows line gives an empty line
    // between them, which adds no name.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::size_t last = end;
    while (last > start && (text[last - 1] == ' ' || text[last - 1] == '\t')) last--;
    // The quotes are removed after trimming, so `"my tile.las "` followed by blanks gives `my
    // tile.las ` with its own trailing blank. A line of only `""` gives nothing.
    if (last - start >= 2 && text[start] == '"' && text[last - 1] == '"') {
      start++;
      last--;
    }
    if (last > start) names.emplace_back(text, start, last - start);
    start = end + 1;
  }
  return true;
}

template <std::size_t count>
void print_lines(const char* const (&lines)[count]) {
  for (const char* line : lines) std::fputs(line, stderr);
}

// The filter's and the transform's summaries show their common options; -h
// names the rest of what they take after each of them.
const char* const more_filter_names[] = {
    "More filter options\n",
    "  -keep_z_above 11.125 (as -drop_z_below)\n",
    "  -keep_z_below 130.725 (as -drop_z_above)\n",
    "  -clip_z_below 11.125 (old name of -drop_z_below)\n",
    "  -clip_z_above 130.725 (old name of -drop_z_above)\n",
    "  -keep_XY 63000000 483400000 63100000 483600000 (stored integers: min_X min_Y max_X max_Y)\n",
    "  -keep_X 63150050 63150100 (min_X max_X)\n",
    "  -drop_X 63150050 63150100 (min_X max_X)\n",
    "  -keep_Y 483450025 483455025 (min_Y max_Y)\n",
    "  -drop_Y 483450025 483455025 (min_Y max_Y)\n",
    "  -keep_Z 1112 13072 (min_Z max_Z)\n",
    "  -drop_Z 1112 13072 (min_Z max_Z)\n",
    "  -drop_X_below 63000050 (min_X)\n",
    "  -drop_X_above 63050050 (max_X)\n",
    "  -drop_Y_below 483450025 (min_Y)\n",
    "  -drop_Y_above 483600075 (max_Y)\n",
    "  -drop_Z_below 1112 (min_Z)\n",
    "  -drop_Z_above 13072 (max_Z)\n",
    "  -keep_Z_above 1112 (as -drop_Z_below)\n",
    "  -keep_Z_below 13072 (as -drop_Z_above)\n",
    "  -keep_quintuple\n",
    "  -drop_quintuple\n",
    "  -keep_return_mask 3 (bit k keeps return number k)\n",
    "  -keep_scanner_channel 1\n",
    "  -drop_scanner_channel 2\n",
    "  -keep_intensity_above 20\n",
    "  -keep_intensity_below 380\n",
    "  -keep_classification 1 3 7 (as -keep_class)\n",
    "  -drop_classification 4 2 (as -drop_class)\n",
    "  -keep_extended_classification 43 (as -keep_extended_class)\n",
    "  -drop_extended_classification 129 135 (as -drop_extended_class)\n",
    "  -drop_classification_mask 12 (bit k drops class k)\n",
    "  -drop_extended_classification_mask 0 0 0 0 0 0 0 12 (mask7 to mask0)\n",
    "  -keep_gpstime 11.125 130.725 (as -keep_gps_time)\n",
    "  -drop_gpstime_below 11.125 (as -drop_gps_time_below)\n",
    "  -drop_gpstime_above 130.725 (as -drop_gps_time_above)\n",
    "  -drop_gpstime_between 22.0 48.0 (as -drop_gps_time_between)\n",
    "  -keep_NDVI_blue_is_NIR 0.2 0.7\n",
    "  -keep_attribute_below 0 5.0 (index value)\n",
    "  -drop_attribute_above 1 1.5 (index value)\n",
    "  -keep_attribute_between 0 1.0 5.0 (index min max)\n",
    "  -drop_attribute_between 0 1.0 5.0 (index min max)\n",
    "  -thin_with_time 0.0001 (as -thin_pulses_with_time)\n",
    "  -filter_or\n",
};

const char* const more_transform_names[] = {
    "More transform options\n",
    "  -translate_y -2.5\n",
    "  -translate_z 0.5\n",
    "  -scale_x 0.3048\n",
    "  -scale_y 0.3048\n",
    "  -scale_xyz 0.3048 0.3048 0.3048\n",
    "  -translate_then_scale_x -0.5 1.001\n",
    "  -translate_then_scale_z -0.5 1.001\n",
    "  -rotate_xz 15.0 620000 100 (angle + origin)\n",
    "  -clamp_z_above 72.5\n",
    "  -clamp_intensity_below 10\n",
    "  -translate_raw_x 20\n",
    "  -translate_raw_y 20\n",
    "  -set_extended_number_of_returns 15\n",
    "  -set_extended_overlap_flag 1\n",
    "  -set_extended_scanner_channel 2 (as -set_scanner_channel)\n",
    "  -copy_classification_into_user_data\n",
    "  -flip_waveform_direction\n",
    "  -scale_rgb 2 4 2 (as -scale_RGB)\n",
    "  -scale_rgb_down (as -scale_RGB_down)\n",
    "  -scale_rgb_up (as -scale_RGB_up)\n",
    "  -switch_G_B\n",
    "  -filtered_transform (the filter options choose the points to transform; none is dropped)\n",
};

}  // namespace

// Codes 0 and 1 both give "las", and any code outside 0 to 11 gives "txt".
const char* las_format_name(int format) {
  static const char* const names[] = {"las", "las", "kpz", "bin", "qi", "wrl", "txt", "shp", "asc", "bil", "flt", "dtm"};
  return format >= 0 && format <= 11 ? names[format] : "txt";
}

LASreaderFactory::LASreaderFactory() = default;
LASreaderFactory::~LASreaderFactory() = default;

bool LASreaderFactory::parse(int argc, char* argv[]) {
  // parse_arguments sets `current` to each argument before handling it; the lambda lets
  // parse_reporting_bad_numbers run it with that same string.
  return parse_reporting_bad_numbers([&](std::string& current) { return parse_arguments(argc, argv, current); });
}

// argv[0] is skipped and options not known here are left in place for the filter and the
// transform. The checks on neighbours come after the loop, so options may come in any order.
bool LASreaderFactory::parse_arguments(int argc, char* argv[], std::string& current) {
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    if (arg[0] == '\0') continue;
    current = arg;
    // -h prints every summary and returns true at once: later arguments are not parsed and no
    // filter or transform is made.
    if (is(arg, "-h")) {
      LASpointFilter().usage();
      print_lines(more_filter_names);
      LASpointTransform().usage();
      print_lines(more_transform_names);
      usage();
      return true;
    } else if (is(arg, "-i")) {
      // -i takes every following argument up to the first one that starts with '-' or is empty,
      // and needs at least one.
      if (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "ERROR: '%s' needs at least 1 argument: file_name or wild_card\n", arg);
        return false;
      }
      blank(arg);
      while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
        // `unique` is read as each name is added, so -unique applies only to -i names that come
        // after it.
        add_input(argv[i + 1], unique);
        blank(argv[++i]);
      }
    } else if (is(arg, "-unique")) {
      unique = true;
      blank(arg);
    } else if (std::strncmp(arg, "-inside", 7) == 0) {
      if (is(arg, "-inside_tile")) {
        if (!needs(argc, i, 3, "ERROR: '%s' needs 3 arguments: ll_x, ll_y, size\n", arg)) return false;
        // The tile's corner and size are stored as floats.
        area_tile = std::array<float, 3>{static_cast<float>(argument_real(argv[i + 1])),
                                         static_cast<float>(argument_real(argv[i + 2])),
                                         static_cast<float>(argument_real(argv[i + 3]))};
        // k starts at 0, so the option is blanked along with its three arguments.
        for (int k = 0; k <= 3; k++) blank(argv[i + k]);
        i += 3;
      } else if (is(arg, "-inside_circle")) {
        if (!needs(argc, i, 3, "ERROR: '%s' needs 3 arguments: center_x, center_y, radius\n", arg)) return false;
        area_circle = std::array<double, 3>{argument_real(argv[i + 1]), argument_real(argv[i + 2]), argument_real(argv[i + 3])};
        for (int k = 0; k <= 3; k++) blank(argv[i + k]);
        i += 3;
      } else if (is(arg, "-inside") || is(arg, "-inside_rectangle")) {
        if (!needs(argc, i, 4, "ERROR: '%s' needs 4 arguments: min_x, min_y, max_x, max_y\n", arg)) return false;
        set_area_rectangle(argument_real(argv[i + 1]), argument_real(argv[i + 2]), argument_real(argv[i + 3]),
                           argument_real(argv[i + 4]));
        for (int k = 0; k <= 4; k++) blank(argv[i + k]);
        i += 4;
      } else {
        std::fprintf(stderr, "ERROR: unknown '-inside' option '%s'\n", arg);
        return false;
      }
    } else if (is(arg, "-comma_not_point")) {
      comma_not_point = true;
      blank(arg);
    } else if (is(arg, "-stdin")) {
      read_stdin = true;
      blank(arg);
    } else if (is(arg, "-lof")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: list_of_files\n", arg)) return false;
      // A list that cannot be read prints both the reader's message and this one. Its names are
      // added with only_new false, whatever -unique says.
      if (!add_input_list(argv[i + 1], false)) {
        std::fprintf(stderr, "ERROR: cannot load list of files '%s'\n", argv[i + 1]);
        return false;
      }
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-rescale")) {
      if (!needs(argc, i, 3, "ERROR: '%s' needs 3 arguments: rescale_x rescale_y rescale_z\n", arg)) return false;
      scale_factor = std::array<double, 3>{argument_real(argv[i + 1]), argument_real(argv[i + 2]), argument_real(argv[i + 3])};
      for (int k = 0; k <= 3; k++) blank(argv[i + k]);
      i += 3;
    } else if (is(arg, "-rescale_xy")) {
      if (!needs(argc, i, 2, "ERROR: '%s' needs 2 argument: rescale_x rescale_y\n", arg)) return false;
      // A later -rescale option replaces the whole triple. Zero marks an axis the option leaves
      // out, and echo_options reads it that way.
      scale_factor = std::array<double, 3>{argument_real(argv[i + 1]), argument_real(argv[i + 2]), 0.0};
      for (int k = 0; k <= 2; k++) blank(argv[i + k]);
      i += 2;
    } else if (is(arg, "-rescale_z")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: scale\n", arg)) return false;
      scale_factor = std::array<double, 3>{0.0, 0.0, argument_real(argv[i + 1])};
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-reoffset")) {
      if (!needs(argc, i, 3, "ERROR: '%s' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z\n", arg)) return false;
      offset = std::array<double, 3>{argument_real(argv[i + 1]), argument_real(argv[i + 2]), argument_real(argv[i + 3])};
      for (int k = 0; k <= 3; k++) blank(argv[i + k]);
      i += 3;
    } else if (is(arg, "-auto_reoffset")) {
      auto_reoffset = true;
      blank(arg);
    } else if (is(arg, "-files_are_flightlines") || is(arg, "-faf")) {
      blank(arg);
      // The start is taken only when the next argument begins with a digit from 1 to 9: "-faf 7"
      // starts at 7, while a bare "-faf" starts at 1 and leaves the next argument alone.
      if (i + 1 < argc && argv[i + 1][0] >= '1' && argv[i + 1][0] <= '9') {
        set_flightline_start(argument_int(argv[i + 1]));
        blank(argv[++i]);
      } else {
        set_flightline_start(1);
      }
    } else if (is(arg, "-faf_index")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: index\n", arg)) return false;
      set_flightline_index(argument_int(argv[i + 1]));
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-apply_file_source_ID")) {
      apply_file_source_ID = true;
      blank(arg);
    } else if (is(arg, "-itranslate_intensity") || is(arg, "-itranslate_scan_angle")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: offset\n", arg)) return false;
      (is(arg, "-itranslate_intensity") ? intensity_offset : scan_angle_offset) =
          static_cast<float>(argument_real(argv[i + 1]));
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-iscale_intensity") || is(arg, "-iscale_scan_angle")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: scale\n", arg)) return false;
      (is(arg, "-iscale_intensity") ? intensity_scale : scan_angle_scale) = static_cast<float>(argument_real(argv[i + 1]));
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-iadd_extra") || is(arg, "-iadd_attribute")) {
      if (!needs(argc, i, 3, "ERROR: '%s' needs 3 arguments: data_type name description\n", arg)) return false;
      // The three required arguments are taken and blanked before the optional numbers are looked
      // at.
      ExtraAttribute attribute{argument_int(argv[i + 1]), argv[i + 2], argv[i + 3], 1.0, 0.0, 1.0, 0.0, 2e307};
      for (int k = 0; k <= 3; k++) blank(argv[i + k]);
      i += 3;
      // Optional numbers are taken greedily, each only after the one before it.
      auto zero_text = [](const char* text) { return is(text, "0") || is(text, "0.0"); };
      double* optional[5] = {&attribute.scale, &attribute.offset, &attribute.pre_scale, &attribute.pre_offset,
                             &attribute.no_data};
      const bool zero_allowed[5] = {false, true, false, true, true};
      // Each following argument that reads as a number is taken for the next field in turn. A zero
      // is taken only when written "0" or "0.0", and only for offset, pre_offset and no_data. So
      // "-iadd_extra 5 h m 0.01 0 ..." takes scale 0.01 and offset 0, while a zero scale ends the
      // list and stays in argv.
      for (int k = 0; k < 5 && i + 1 < argc; k++) {
        double value = 0.0;
        if (!read_real_text(argv[i + 1], value)) break;
        if (value == 0.0 && !(zero_allowed[k] && zero_text(argv[i + 1]))) break;
        *optional[k] = value;
        blank(argv[++i]);
      }
      // Arguments past the 32nd attribute are already blanked, so they are dropped with only the
      // warning.
      if (attributes.size() < 32) {
        attributes.push_back(attribute);
      } else {
        std::fprintf(stderr, "WARNING: at most 32 attributes can be added. ignoring '%s'\n", attribute.name.c_str());
      }
    } else if (is(arg, "-iparse")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: string\n", arg)) return false;
      parse_text = argv[i + 1];
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-iskip")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: number_of_lines\n", arg)) return false;
      skip_line_count = argument_int(argv[i + 1]);
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-merged")) {
      merged = true;
      blank(arg);
    } else if (is(arg, "-stored")) {
      stored = true;
      blank(arg);
    } else if (is(arg, "-buffered")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: size\n", arg)) return false;
      buffer_size = static_cast<float>(argument_real(argv[i + 1]));
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-temp_files")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: base name\n", arg)) return false;
      temp_files_base = argv[i + 1];
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-neighbors")) {
      // Like -i, -neighbors takes every following argument up to the first option, expanding each
      // as a pattern.
      if (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "ERROR: '%s' needs at least 1 argument: file_name or wild_card\n", arg);
        return false;
      }
      blank(arg);
      while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
        add_neighbor(argv[i + 1], false);
        blank(argv[++i]);
      }
    } else if (is(arg, "-neighbors_lof")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs at least 1 argument: file_name\n", arg)) return false;
      std::vector<std::string> names;
      // Passing file_boxes lets a box index fill the box cache. Its names are added exactly as
      // listed, without pattern expansion or removal of repeats.
      if (!read_name_list(argv[i + 1], names, &file_boxes)) return false;
      neighbor_file_names.insert(neighbor_file_names.end(), names.begin(), names.end());
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-pipe_on")) {
      pipe_on = true;
      blank(arg);
    } else if (is(arg, "-populate")) {
      populate = true;
      blank(arg);
    } else if (is(arg, "-io_ibuffer")) {
      if (!needs(argc, i, 1, "ERROR: '%s' needs 1 argument: size\n", arg)) return false;
      read_buffer_size = static_cast<std::uint32_t>(argument_int(argv[i + 1]));
      blank(arg);
      blank(argv[++i]);
    } else if (is(arg, "-do_not_populate")) {
      populate = false;
      blank(arg);
    } else if (is(arg, "-ipts")) {
      // -ipts and -iptx imply -itxt. make_text_reader and text_arguments both let PTS win over
      // PTX.
      itxt = ipts = true;
      blank(arg);
    } else if (is(arg, "-iptx")) {
      itxt = iptx = true;
      blank(arg);
    } else if (is(arg, "-itxt")) {
      itxt = true;
      blank(arg);
    }
  }

  // Neighbours are refused with more than one input or without a nonzero -buffered size, however
  // the options were ordered.
  if (!neighbor_file_names.empty()) {
    if (file_names.size() > 1) {
      std::fprintf(stderr, "ERROR: neighbors only supported for one buffered input file, not for %d\n",
                   static_cast<int>(file_names.size()));
      return false;
    }
    if (buffer_size == 0.0f) {
      std::fprintf(stderr, "ERROR: neighbors only make sense when used with '-buffered 50' or similar\n");
      return false;
    }
  }

  // The filter parses the arguments left unblanked. One with no condition is dropped, so readers
  // are given no filter at all.
  filter = std::make_unique<LASpointFilter>();
  if (!filter->parse(argc, argv)) {
    filter.reset();
    return false;
  }
  if (filter->condition_count() == 0) filter.reset();

  transform = std::make_unique<LASpointTransform>();
  if (!transform->parse(argc, argv)) {
    transform.reset();
    return false;
  }
  if (transform->operation_count() == 0) {
    transform.reset();
  } else if (transform->is_filtered()) {
    // The filter options now choose the points to transform instead of
    // dropping points.
    transform->attach_filter(std::move(filter));
  }
  // File numbering and file source IDs work through the transform's point source, so a transform
  // is made if the options asked for none. The 0 is replaced for each single input in open.
  if (files_are_flightlines != 0 || apply_file_source_ID) {
    if (!transform) transform = std::make_unique<LASpointTransform>();
    transform->update_point_source(0);
  }
  return true;
}

void LASreaderFactory::usage() const {
  static const char* const lines[] = {
      "Supported LAS Inputs\n",
      "  -i lidar.las\n",
      "  -i lidar.kpz\n",
      // (the two literals of a line below are one text)
      "  -i lidar1.las lidar2.las lidar3.las"
      " -merged\n",
      "  -i *.las"
      " - merged\n",
      "  -i flight0??.kpz flight1??.kpz\n",
      "  -i terrasolid.bin\n",
      "  -i esri.shp\n",
      "  -i nasa.qi\n",
      "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)\n",
      "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024\n",
      "  -lof file_list.txt\n",
      "  -stdin (pipe from stdin)\n",
      "  -rescale 0.01 0.01 0.001\n",
      "  -rescale_xy 0.01 0.01\n",
      "  -rescale_z 0.01\n",
      "  -reoffset 600000 4000000 0\n",
      "Fast AOI Queries for LAS/KPZ with spatial indexing LAX files\n",
      "  -inside min_x min_y max_x max_y\n",
      "  -inside_tile ll_x ll_y size\n",
      "  -inside_circle center_x center_y radius\n",
      // The summary above shows the common options; the rest follow, so
      // that -h names every option.
      "  -inside_rectangle 630000 4834000 631000 4836000 (as -inside)\n",
      "More input options\n",
      "  -unique (a name given again is read once)\n",
      "  -buffered 25 (each input's TIN with the points of the other inputs within this distance)\n",
      "  -neighbors tile_west.las tile_east.las (the neighbours of one buffered input)\n",
      "  -neighbors_lof neighbors.txt (its neighbours from a list of files, one a line)\n",
      "  -temp_files tmp (the folder of the list of files of -cores and -buffered)\n",
      "  -stored (read once and kept in memory for the passes that read again)\n",
      "  -pipe_on (the points read are passed on to stdout as LAS)\n",
      "  -populate (counts and bounding box of text input from a first pass)\n",
      "  -do_not_populate\n",
      "  -io_ibuffer 262144 (read buffer in bytes)\n",
      "  -auto_reoffset (offsets chosen from the input's bounding box)\n",
      "  -files_are_flightlines (point source ID = number of the file, from 1)\n",
      "  -faf 7 (as -files_are_flightlines, from 7)\n",
      "  -faf_index 3 (this input is number 3 of the numbering)\n",
      "  -apply_file_source_ID (point source ID = file source ID)\n",
      "  -comma_not_point (ASCII grids with decimal commas)\n",
      "  -itxt (text input whatever the name)\n",
      "  -ipts (text input as PTS)\n",
      "  -iptx (text input as PTX)\n",
      "  -iscale_intensity 2 (text input)\n",
      "  -itranslate_scan_angle -5 (text input)\n",
      "  -iscale_scan_angle 0.5 (text input)\n",
      "  -iadd_extra 5 height meters 0.01 (data_type name description [scale [offset [pre_scale [pre_offset "
      "[no_data]]]]])\n",
      "  -iadd_attribute 5 height meters 0.01 (as -iadd_extra)\n",
  };
  print_lines(lines);
}

// The value is kept even when it is too large; only a warning is printed. Each setter checks
// against the other's current value, so the check covers whichever comes second. For example,
// start 65530 with index 10 passes the first check and warns at the second.
void LASreaderFactory::set_flightline_start(int start) {
  files_are_flightlines = start;
  if (start >= 65536) {
    std::fprintf(stderr, "WARNING: files_are_flightlines start value %d is too large\n", start);
  } else if (start + flightline_index > 65535) {
    std::fprintf(stderr, "WARNING: files_are_flightlines start value %d plus index %d is too large\n", start,
                 flightline_index);
  }
}

// The index is stored one lower than given, so "-faf_index 3" stores 2.
void LASreaderFactory::set_flightline_index(int index) {
  flightline_index = index - 1;
  if (index >= 65536) {
    std::fprintf(stderr, "WARNING: files_are_flightlines_index index value %d is too large\n", index);
  } else if (index + files_are_flightlines > 65535) {
    std::fprintf(stderr, "WARNING: files_are_flightlines start value %d plus index %d is too large\n",
                 files_are_flightlines, index);
  }
}

void LASreaderFactory::set_area_rectangle(double min_x, double min_y, double max_x, double max_y) {
  area_rectangle = std::array<double, 4>{min_x, min_y, max_x, max_y};
}

// Returns whether anything was added; only the unmatched input names are remembered. glob with
// flags 0 returns its matches sorted. With only_new, each match is compared with every name
// already held, and a match already there is skipped.
bool LASreaderFactory::add_matches(std::vector<std::string>& names, const char* name, bool only_new) {
  glob_t matches{};
  // A name that exists is taken as it is, even when it holds characters a
  // pattern would read otherwise ("tile[1].las"); other names are patterns,
  // and one that matches no directory entry adds nothing.
  const bool literal = path_kind(name) != PathKind::absent;
  // A glob failure, including a pattern that matches nothing, adds no name.
  if (!literal && glob(name, 0, nullptr, &matches) != 0) {
    globfree(&matches);
    if (&names == &file_names) unmatched_names.emplace_back(name);
    return false;
  }
  bool added = false;
  const std::size_t match_count = literal ? 1 : matches.gl_pathc;
  for (std::size_t k = 0; k < match_count; k++) {
    const std::string match = literal ? name : matches.gl_pathv[k];
    if (only_new) {
      bool known = false;
      for (const std::string& existing : names) known = known || existing == match;
      if (known) continue;
    }
    names.push_back(match);
    added = true;
  }
  globfree(&matches);
  return added;
}

bool LASreaderFactory::add_input(const char* name, bool only_new) { return add_matches(file_names, name, only_new); }

bool LASreaderFactory::add_neighbor(const char* name, bool only_new) {
  return add_matches(neighbor_file_names, name, only_new);
}

// Each line goes through add_input, so a line may be a pattern, and a line that matches nothing
// does not make the list fail.
bool LASreaderFactory::add_input_list(const char* list_name, bool only_new) {
  std::vector<std::string> names;
  if (!read_name_list(list_name, names)) return false;
  for (const std::string& name : names) add_input(name.c_str(), only_new);
  return true;
}

// next_input keeps pointing at the same next file: with next_input 3, removing index 1 makes it 2.
void LASreaderFactory::remove_input(unsigned index) {
  if (index >= file_names.size()) return;
  file_names.erase(file_names.begin() + index);
  if (next_input > index) next_input--;
}

// The next open without a name takes this file.
bool LASreaderFactory::select_input(unsigned index) {
  if (index >= file_names.size()) return false;
  next_input = index;
  current_from_list = true;
  other_current_name.reset();
  return true;
}

// A name given to open wins. Before any file is taken from the list, the name is the first one;
// after that it is the one just before next_input, which open has already moved past.
const char* LASreaderFactory::current_input_name() const {
  if (other_current_name) return other_current_name->c_str();
  if (file_names.empty()) return nullptr;
  if (!current_from_list) return file_names[0].c_str();
  return file_names[next_input == 0 ? 0 : next_input - 1].c_str();
}

const char* LASreaderFactory::input_name(unsigned index) const {
  return index < file_names.size() ? file_names[index].c_str() : nullptr;
}

int LASreaderFactory::input_format(unsigned index) const {
  if (index >= file_names.size()) return LAS_FORMAT_DEFAULT;
  return input_format_of(file_names[index].c_str());
}

// Unlike reader_kind, it tells LAS from KPZ. It checks the same substrings in the same order, and
// a null name is text.
int input_format_of(const char* text) {
  const std::string name = text ? text : "";
  if (contains(name, ".las", ".LAS")) return LAS_FORMAT_LAS;
  if (contains(name, ".kpz", ".KPZ")) return LAS_FORMAT_KPZ;
  if (contains(name, ".bin", ".BIN")) return LAS_FORMAT_BIN;
  if (contains(name, ".shp", ".SHP")) return LAS_FORMAT_SHP;
  if (contains(name, ".qi", ".QI")) return LAS_FORMAT_QFIT;
  if (contains(name, ".asc", ".ASC")) return LAS_FORMAT_ASC;
  if (contains(name, ".bil", ".BIL")) return LAS_FORMAT_BIL;
  if (contains(name, ".dtm", ".DTM")) return LAS_FORMAT_DTM;
  return LAS_FORMAT_TXT;
}

// With -populate every input counts as having a complete header; otherwise only a current LAS or
// KPZ name does, and no current name means false.
bool LASreaderFactory::header_is_complete() const {
  const char* name = current_input_name();
  if (populate) return true;
  return name != nullptr && header_is_complete_for(name);
}

bool LASreaderFactory::reads_las_records(const std::string& name) const {
  return !itxt && reader_kind(name) == ReaderKind::las;
}

bool LASreaderFactory::header_is_complete_for(const std::string& name) const {
  return populate || contains(name, ".las", ".LAS") || contains(name, ".kpz", ".KPZ");
}

void LASreaderFactory::rewind_inputs() {
  next_input = 0;
  current_from_list = false;
  other_current_name.reset();
}

void LASreaderFactory::apply_area(LASreader& reader) const {
  // The LAS reader takes one query: the rectangle before the tile before the circle.
  if (area_rectangle) {
    const auto& r = *area_rectangle;
    reader.inside_rectangle(r[0], r[1], r[2], r[3]);
  } else if (area_tile) {
    const auto& t = *area_tile;
    reader.inside_tile(t[0], t[1], t[2]);
  } else if (area_circle) {
    const auto& c = *area_circle;
    reader.inside_circle(c[0], c[1], c[2]);
  }
}

// Each text setting is passed only when it differs from its neutral value. Scale and offset go as
// null when they were not given.
std::unique_ptr<LASreaderTXT> LASreaderFactory::make_text_reader() const {
  auto text = std::make_unique<LASreaderTXT>();
  if (ipts) {
    text->set_pts(true);
  } else if (iptx) {
    text->set_ptx(true);
  }
  if (intensity_offset != 0.0f) text->set_translate_intensity(intensity_offset);
  if (intensity_scale != 1.0f) text->set_scale_intensity(intensity_scale);
  if (scan_angle_offset != 0.0f) text->set_translate_scan_angle(scan_angle_offset);
  if (scan_angle_scale != 1.0f) text->set_scale_scan_angle(scan_angle_scale);
  text->set_scale_factor(scale_factor ? scale_factor->data() : nullptr);
  text->set_offset(offset ? offset->data() : nullptr);
  for (const ExtraAttribute& a : attributes) {
    text->add_attribute(a.type, a.name.c_str(), a.description.c_str(), a.scale, a.offset, a.pre_scale, a.pre_offset,
                        a.no_data);
  }
  return text;
}

// A given offset is used as it is. Without one, reoffsetting is automatic only when -auto_reoffset
// was given and the caller allows it. Vendor and stdin readers pass false, so -auto_reoffset
// reaches only LAS files opened by open_single.
LASrescaleSettings LASreaderFactory::rescale_settings(bool with_auto_reoffset) const {
  LASrescaleSettings settings;
  if (scale_factor) {
    settings.rescale = true;
    for (int k = 0; k < 3; k++) settings.scale[k] = (*scale_factor)[k];
  }
  if (offset || (with_auto_reoffset && auto_reoffset)) {
    settings.reoffset = true;
    settings.auto_reoffset = !offset;
    if (offset) {
      for (int k = 0; k < 3; k++) settings.offset[k] = (*offset)[k];
    }
  }
  return settings;
}

std::unique_ptr<LASreaderVendor> LASreaderFactory::make_vendor_reader(int kind_code) const {
  std::unique_ptr<LASreaderVendor> reader;
  // kind_code is a ReaderKind as an int. The las and txt codes would fall to the default DTM
  // reader; the callers in this file pass only the other kinds.
  switch (static_cast<ReaderKind>(kind_code)) {
    case ReaderKind::bin: reader = std::make_unique<LASreaderBIN>(); break;
    case ReaderKind::shp: reader = std::make_unique<LASreaderSHP>(); break;
    case ReaderKind::qfit: reader = std::make_unique<LASreaderQFIT>(); break;
    case ReaderKind::asc: {
      auto asc = std::make_unique<LASreaderASC>();
      asc->set_comma_not_point(comma_not_point);
      reader = std::move(asc);
      break;
    }
    case ReaderKind::bil: reader = std::make_unique<LASreaderBIL>(); break;
    default: reader = std::make_unique<LASreaderDTM>(); break;
  }
  // The variants: -rescale and -reoffset re-express the file's coordinates.
  if (scale_factor || offset) reader->set_rescaling(rescale_settings(false));
  return reader;
}

// Opens the input at index without touching next_input, filter, transform, area or index. It
// returns null with no message on failure. The text reader gets true where open_single passes
// populate.
std::unique_ptr<LASreader> LASreaderFactory::peek_input(unsigned index) const {
  if (index >= file_names.size()) return nullptr;
  const std::string& name = file_names[index];
  const ReaderKind kind = reader_kind(name);
  if (kind == ReaderKind::las) {
    auto las = std::make_unique<LASreaderLAS>();
    if (!las->open(name.c_str(), 262144, true)) return nullptr;
    return las;
  }
  if (kind == ReaderKind::txt) {
    std::unique_ptr<LASreaderTXT> text = make_text_reader();
    if (!text->open(name.c_str(), text_point_type, parse_text.empty() ? nullptr : parse_text.c_str(), skip_line_count,
                    true)) {
      return nullptr;
    }
    return text;
  }
  std::unique_ptr<LASreaderVendor> vendor = make_vendor_reader(static_cast<int>(kind));
  if (!vendor->open(name.c_str())) return nullptr;
  return vendor;
}

void LASreaderFactory::attach_index_file(LASreader& reader, const std::string& name) const {
  // LAS, compressed LAS, BIN and QFIT readers take the index beside their
  // file, and a merged reader attaches one to each file it opens. A LAX
  // file found here replaces an index the file carried inside. Only area queries use an index: without
  // one, reading and checking a large index would be time lost.
  if (!has_area_query()) return;
  // Nothing is attached when load_las_index gives no index.
  if (std::unique_ptr<LASindex> index = load_las_index(name.c_str())) reader.attach_index(std::move(index));
}

// `reader` is both input and output. A text reader is kept only when reopening it; a vendor reader
// is always made anew. An existing LAS reader of either kind is opened again in place, and any
// other reader is replaced. The rescaling options are read only when a LAS reader is created.
bool LASreaderFactory::open_single(const std::string& name, std::unique_ptr<LASreader>& reader, bool reopening) {
  const ReaderKind kind = reader_kind(name);
  if (kind == ReaderKind::txt) {
    auto* text = reader ? dynamic_cast<LASreaderTXT*>(reader.get()) : nullptr;
    if (reopening && text) {
      if (text->reopen(name.c_str())) return true;
      std::fprintf(stderr, "ERROR: cannot reopen lasreadertxt with file name '%s'\n", name.c_str());
      return false;
    }
    std::unique_ptr<LASreaderTXT> fresh = make_text_reader();
    if (!fresh->open(name.c_str(), text_point_type, parse_text.empty() ? nullptr : parse_text.c_str(),
                     skip_line_count, populate)) {
      std::fprintf(stderr, "ERROR: cannot open lasreadertxt with file name '%s'\n", name.c_str());
      return false;
    }
    reader = std::move(fresh);
    return true;
  }
  if (kind != ReaderKind::las) {
    std::unique_ptr<LASreaderVendor> fresh = make_vendor_reader(static_cast<int>(kind));
    if (!fresh->open(name.c_str())) {
      std::fprintf(stderr, reopening ? "ERROR: cannot reopen lasreader%s with file name '%s'\n"
                                     : "ERROR: cannot open lasreader%s with file name '%s'\n",
                   reader_kind_name(kind), name.c_str());
      return false;
    }
    reader = std::move(fresh);
    return true;
  }
  LASreaderLAS* las = reader ? dynamic_cast<LASreaderLAS*>(reader.get()) : nullptr;
  if (las == nullptr) {
    if (scale_factor || offset || auto_reoffset) {
      reader = std::make_unique<LASreaderLASrescaled>(rescale_settings(true));
    } else {
      reader = std::make_unique<LASreaderLAS>();
    }
    // A rescaled LAS reader is used through the LASreaderLAS interface, as the static_cast
    // requires.
    las = static_cast<LASreaderLAS*>(reader.get());
  }
  las->decoding_threads = decoding_threads;
  if (!las->open(name.c_str(), static_cast<int>(read_buffer_size), false, decompress_selective())) {
    std::fprintf(stderr, reopening ? "ERROR: cannot reopen lasreaderlas with file name '%s'\n"
                                   : "ERROR: cannot open lasreaderlas with file name '%s'\n",
                 name.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<LASreader> LASreaderFactory::open(const char* other_name, bool restart_after_other) {
  // The filter and the transform are reset on every open, so their state from the previous file
  // does not carry over.
  if (filter) filter->reset();
  if (transform) transform->reset();

  std::unique_ptr<LASreader> reader;
  if (file_names.empty() && other_name == nullptr) {
    // Standard input is read only once: read_stdin is cleared, and the header is counted from the
    // points because populate is forced on.
    if (!read_stdin) return nullptr;
    read_stdin = false;
    populate = true;
    if (itxt) {
      std::unique_ptr<LASreaderTXT> text = make_text_reader();
      if (!text->open(stdin, nullptr, text_point_type, parse_text.empty() ? nullptr : parse_text.c_str(),
                      skip_line_count, false)) {
        std::fprintf(stderr, "ERROR: cannot open lasreadertxt with file name '%s'\n", "stdin");
        return nullptr;
      }
      reader = std::move(text);
    } else if (scale_factor || offset) {
      reader = std::make_unique<LASreaderLASrescaled>(rescale_settings(false));
    } else {
      reader = std::make_unique<LASreaderLAS>();
    }
    // Without -itxt the reader made just above is a LAS reader of one of the two kinds, so the
    // cast holds.
    if (!itxt && !static_cast<LASreaderLAS*>(reader.get())->open(stdin, false, decompress_selective())) {
      std::fprintf(stderr, "ERROR: cannot open lasreaderlas from stdin \n");
      return nullptr;
    }
  } else {
    read_stdin = false;
    // Once every listed name has been taken, open returns null, which ends the caller's loop over
    // the inputs.
    if (next_input == file_names.size() && other_name == nullptr) return nullptr;
    // With -merged and more than one name, a single reader covers every input.
    if (merged && file_names.size() > 1) return open_merged();
    std::string name;
    if (other_name) {
      name = other_name;
      other_current_name = name;
      // A name given here does not advance the list; restart_after_other sends the next open back
      // to the list's first name.
      if (restart_after_other) next_input = 0;
    } else {
      other_current_name.reset();
      current_from_list = true;
      name = file_names[next_input++];
    }
    if (files_are_flightlines != 0 && transform) {
      // next_input has already moved past this file, so the first listed file adds 1.
      transform->update_point_source(
          static_cast<std::uint16_t>(files_are_flightlines + flightline_index + static_cast<int>(next_input)));
    }
    // The buffered reader attaches its own filter, transform and area; the steps below are for a
    // single file.
    if (uses_buffering()) return open_buffered(name);
    if (!open_single(name, reader, false)) return nullptr;
    // BIN and QFIT files take their index file as LAS files do.
    const ReaderKind kind = reader_kind(name);
    if (kind == ReaderKind::las || kind == ReaderKind::bin || kind == ReaderKind::qfit) attach_index_file(*reader, name);
    if (files_are_flightlines != 0) {
      // The header's file source ID carries the same number that the transform puts into each
      // point.
      reader->header.file_source_ID =
          static_cast<std::uint16_t>(files_are_flightlines + flightline_index + static_cast<int>(next_input));
    } else if (apply_file_source_ID && transform) {
      transform->update_point_source(reader->header.file_source_ID);
    }
  }
  if (filter) reader->attach_filter(filter.get());
  if (transform) reader->attach_transform(transform.get());
  apply_area(*reader);
  const bool from_stdin = other_name == nullptr && file_names.empty();
  // The kind only names the reader in messages from wrap.
  const char* kind = from_stdin ? (itxt ? "txt" : "las") : merge_kind_reader(merge_kind(current_input_name()));
  return wrap(std::move(reader), kind, from_stdin);
}

// The stored reader goes inside the pipe-on reader, so piped points come from memory on every
// pass. On a failure the reader passed in is destroyed and null is returned.
std::unique_ptr<LASreader> LASreaderFactory::wrap(std::unique_ptr<LASreader> reader, const char* kind,
                                                  bool from_stdin, bool may_store) {
  if (stored && may_store) {
    auto stored_reader = std::make_unique<LASreaderStored>();
    if (!stored_reader->open(std::move(reader))) {
      std::fprintf(stderr, "ERROR: could not open lasreaderstored with lasreader%s\n", kind);
      return nullptr;
    }
    reader = std::move(stored_reader);
  }
  if (pipe_on) {
    auto pipe_reader = std::make_unique<LASreaderPipeOn>();
    if (!pipe_reader->open(std::move(reader))) {
      std::fprintf(stderr, "ERROR: cannot open lasreaderpipeon with lasreader%s%s\n", kind,
                   from_stdin && std::strcmp(kind, "las") == 0 ? " from stdin" : "");
      return nullptr;
    }
    reader = std::move(pipe_reader);
  }
  return reader;
}

std::unique_ptr<LASreader> LASreaderFactory::open_merged() {
  auto merged_reader = std::make_unique<LASreaderMerged>(*this);
  merged_reader->set_scale_factor(scale_factor ? scale_factor->data() : nullptr);
  merged_reader->set_offset(offset ? offset->data() : nullptr);
  for (const std::string& name : file_names) merged_reader->add_file_name(name.c_str());
  // next_input moves to the end, so the next open returns null: one merged reader stands for the
  // whole list.
  next_input = file_names.size();
  current_from_list = true;
  other_current_name.reset();
  if (!merged_reader->open()) {
    std::fprintf(stderr, "ERROR: cannot open lasreadermerged with %d file names\n", static_cast<int>(file_names.size()));
    return nullptr;
  }
  // Merged files are numbered from start + index + 1.
  if (files_are_flightlines != 0) merged_reader->set_files_are_flightlines(files_are_flightlines + flightline_index + 1);
  if (apply_file_source_ID) merged_reader->set_apply_file_source_ID(true);
  // Here the filter, transform and area are attached to the merged reader itself.
  if (filter) merged_reader->attach_filter(filter.get());
  if (transform) merged_reader->attach_transform(transform.get());
  apply_area(*merged_reader);
  return wrap(std::move(merged_reader), "merged", false);
}

std::unique_ptr<LASreader> LASreaderFactory::open_buffered(const std::string& name) {
  auto buffered_reader = std::make_unique<LASreaderBuffered>(*this);
  buffered_reader->set_buffer_size(buffer_size);
  buffered_reader->set_quiet(quiet);
  buffered_reader->set_file_name(name.c_str());
  // Every other input and every -neighbors name is a neighbour; only the exact same string as the
  // tile's name is left out.
  for (const std::string& other : file_names) {
    if (other != name) buffered_reader->add_neighbor_file_name(other.c_str());
  }
  for (const std::string& other : neighbor_file_names) {
    if (other != name) buffered_reader->add_neighbor_file_name(other.c_str());
  }
  // These must come before open, because open hands them on to the tile and to the neighbours'
  // reader.
  if (filter) buffered_reader->attach_filter(filter.get());
  if (transform) buffered_reader->attach_transform(transform.get());
  if (!buffered_reader->open()) {
    std::fprintf(stderr, "ERROR: cannot open lasreaderbuffered with %d file names\n",
                 static_cast<int>(file_names.size() + neighbor_file_names.size()));
    return nullptr;
  }
  // The area is set on the buffered reader after open, so the widened header is in place and the
  // tile is not filtered by the area twice.
  apply_area(*buffered_reader);
  // A buffered tile is not stored: a stored copy would hold its buffer
  // points, which only the first pass may see. Its tile is read again from
  // its file instead.
  return wrap(std::move(buffered_reader), "buffered", false, false);
}

LASfileBox LASreaderFactory::header_box(const LASreader& reader, const std::string& name) const {
  const LASheader& h = reader.header;
  // A file whose header is known complete and has no points gives the box that meets nothing. A
  // text header read without -populate may show no points while the file has some, so its header
  // box is used instead.
  if (reader.point_count == 0 && header_is_complete_for(name)) return LASfileBox::none();
  return {h.min_x, h.min_y, h.max_x, h.max_y};
}

bool LASreaderFactory::file_box(const std::string& name, LASfileBox& box) {
  // A box from a box index, or from an earlier call, is used without opening the file. A failure
  // is not cached, so the file is tried again on the next call.
  const auto known = file_boxes.find(name);
  if (known != file_boxes.end()) {
    box = known->second;
    return true;
  }
  std::unique_ptr<LASreader> reader;
  // Only the header is needed; the reader is released when this call returns.
  if (!open_single(name, reader, false)) return false;
  box = header_box(*reader, name);
  file_boxes.emplace(name, box);
  return true;
}

// Each line is four numbers in %.17g, which reads back to the same double, then one space and the
// name, matching what read_box_index expects. Boxes already known, from a box index or an earlier
// call, are reused.
bool LASreaderFactory::write_box_index(const char* path) {
  std::string text = std::string(box_index_signature) + "\n";
  for (const std::string& name : file_names) {
    LASfileBox box;
    if (!file_box(name, box)) {
      std::fprintf(stderr, "ERROR: cannot read the header of '%s' for the box index\n", name.c_str());
      return false;
    }
    char numbers[128];
    std::snprintf(numbers, sizeof(numbers), "%.17g %.17g %.17g %.17g ", box.min_x, box.min_y, box.max_x, box.max_y);
    text += numbers + name + "\n";
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: cannot create the box index '%s': %s\n", path, std::strerror(errno));
    return false;
  }
  // The text is written in one go, and a failed write or close removes the partial file.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "ERROR: cannot write the box index '%s'\n", path);
    std::remove(path);
    return false;
  }
  return true;
}

// Opens a file with its index but with no filter, transform or area; a LASreaderBuffered calls it
// for its tile.
std::unique_ptr<LASreader> LASreaderFactory::open_file(const std::string& name) {
  std::unique_ptr<LASreader> reader;
  if (!open_single(name, reader, false)) return nullptr;
  const int format = input_format_of(name.c_str());
  if (format == LAS_FORMAT_LAS || format == LAS_FORMAT_KPZ || format == LAS_FORMAT_BIN || format == LAS_FORMAT_QFIT) {
    attach_index_file(*reader, name);
  }
  return reader;
}

bool LASreaderFactory::reopen(LASreader* reader, bool keep_buffer) {
  (void)keep_buffer;
  if (reader == nullptr) {
    std::fprintf(stderr, "ERROR: pointer to LASreader is NULL\n");
    return false;
  }
  // The reader is closed and the filter and transform are reset before any kind is reopened.
  reader->close();
  if (filter) filter->reset();
  if (transform) transform->reset();
  if (auto* pipe = dynamic_cast<LASreaderPipeOn*>(reader)) {
    // Later passes read through without writing the points again.
    pipe->points_done = 0;
    // The pipe-on reader's count is zeroed and its inner reader is reopened below.
    reader = pipe->get_reader();
  }
  // A stored reader replays from memory even with no names in the list, and no area is reapplied
  // to it.
  if (auto* stored_reader = dynamic_cast<LASreaderStored*>(reader)) {
    if (!stored_reader->reopen()) {
      std::fprintf(stderr, "ERROR: could not reopen lasreaderstored for stored input\n");
      return false;
    }
    return true;
  }
  if (file_names.empty()) {
    std::fprintf(stderr, "ERROR: no lasreader input specified\n");
    return false;
  }
  if (auto* merged_reader = dynamic_cast<LASreaderMerged*>(reader)) {
    if (!merged_reader->reopen()) {
      std::fprintf(stderr, "ERROR: cannot reopen lasreadermerged\n");
      return false;
    }
    reapply_area(*reader);
    return true;
  }
  if (auto* buffered_reader = dynamic_cast<LASreaderBuffered*>(reader)) {
    if (!buffered_reader->reopen()) {
      std::fprintf(stderr, "ERROR: cannot reopen lasreaderbuffered\n");
      return false;
    }
    // Unless the caller keeps the buffer, later passes see only the tile's own points under its
    // own header.
    if (!keep_buffer) buffered_reader->remove_buffer();
    reapply_area(*reader);
    return true;
  }
  // The file reopened is the current one: a name given to open, or the one last taken from the
  // list.
  const char* name = current_input_name();
  if (name == nullptr) return false;
  if (auto* text = dynamic_cast<LASreaderTXT*>(reader)) {
    if (!text->reopen(name)) {
      std::fprintf(stderr, "ERROR: cannot reopen lasreadertxt with file name '%s'\n", name);
      return false;
    }
  }
  std::unique_ptr<LASindex> kept_index;
  if (auto* las = dynamic_cast<LASreaderLAS*>(reader)) {
    // The same file comes back with the index it had: read and checked once,
    // and a refused one is not warned about again.
    kept_index = reader->take_index();
    las->reads_embedded_index = false;
    las->decoding_threads = decoding_threads;
    const bool opened = las->open(name, static_cast<int>(read_buffer_size), false, decompress_selective());
    las->reads_embedded_index = true;
    if (!opened) {
      std::fprintf(stderr, "ERROR: cannot reopen lasreaderlas with file name '%s'\n", name);
      return false;
    }
  } else if (auto* vendor = dynamic_cast<LASreaderVendor*>(reader)) {
    kept_index = reader->take_index();
    if (!vendor->reopen(name)) {
      std::fprintf(stderr, "ERROR: cannot reopen lasreader%s with file name '%s'\n",
                   reader_kind_name(reader_kind(name)), name);
      return false;
    }
  } else if (dynamic_cast<LASreaderTXT*>(reader) == nullptr) {
    std::fprintf(stderr, "ERROR: cannot reopen lasreaderlas with file name '%s'\n", name);
    return false;
  }
  if (kept_index) reader->attach_index(std::move(kept_index));
  reapply_area(*reader);
  return true;
}

// The old query is cleared before the area is set again on the reopened header; without an area
// query nothing is touched.
void LASreaderFactory::reapply_area(LASreader& reader) const {
  if (!has_area_query()) return;
  reader.inside_clear();
  apply_area(reader);
}

// The text-input settings as arguments that parse_arguments reads back to the same values.
std::vector<std::string> LASreaderFactory::text_arguments() const {
  std::vector<std::string> arguments;
  // %.17g writes each double with the digits needed to read back the same value. A float setting
  // is widened first, and argument_real followed by a float cast gives back the same float.
  auto number = [](double value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return std::string(text);
  };
  // One flag is enough, since -ipts and -iptx also set -itxt.
  if (ipts) {
    arguments.emplace_back("-ipts");
  } else if (iptx) {
    arguments.emplace_back("-iptx");
  } else if (itxt) {
    arguments.emplace_back("-itxt");
  }
  if (!parse_text.empty()) arguments.insert(arguments.end(), {"-iparse", parse_text});
  if (skip_line_count != 0) arguments.insert(arguments.end(), {"-iskip", std::to_string(skip_line_count)});
  if (intensity_offset != 0.0f) arguments.insert(arguments.end(), {"-itranslate_intensity", number(intensity_offset)});
  if (intensity_scale != 1.0f) arguments.insert(arguments.end(), {"-iscale_intensity", number(intensity_scale)});
  if (scan_angle_offset != 0.0f) {
    arguments.insert(arguments.end(), {"-itranslate_scan_angle", number(scan_angle_offset)});
  }
  if (scan_angle_scale != 1.0f) arguments.insert(arguments.end(), {"-iscale_scan_angle", number(scan_angle_scale)});
  for (const ExtraAttribute& a : attributes) {
    // All five numbers: each is read back only after the one before it.
    arguments.insert(arguments.end(), {"-iadd_attribute", std::to_string(a.type), a.name, a.description,
                                       number(a.scale), number(a.offset), number(a.pre_scale), number(a.pre_offset),
                                       number(a.no_data)});
  }
  return arguments;
}

std::string LASreaderFactory::echo_options() const {
  // Every number is written with the digits it takes to read back as the
  // same number: a child must query exactly the parent's area.
  std::string text;
  char part[64];
  // Only one area is echoed, looked for in the order tile, circle, rectangle.
  if (area_tile) {
    append_option(text, "inside_tile");
    for (float value : *area_tile) append_real32(text, value);
  } else if (area_circle) {
    append_option(text, "inside_circle");
    for (double value : *area_circle) append_time(text, value);  // "%lf", digits added only when needed
  } else if (area_rectangle) {
    append_option(text, "inside_rectangle");
    for (double value : *area_rectangle) append_time(text, value);
  }
  if (stored) append_option(text, "stored");
  // A start of 1 is written as a bare -faf, which parse_arguments reads as 1.
  if (files_are_flightlines == 1) {
    append_option(text, "faf");
  } else if (files_are_flightlines != 0) {
    append_option(text, "faf");
    append_int(text, files_are_flightlines);
  }
  if (apply_file_source_ID) append_option(text, "apply_file_source_ID");
  if (scale_factor) {
    const auto& s = *scale_factor;
    // The form follows the zeros parse_arguments leaves: {0.01, 0.01, 0.001} gives -rescale, {0,
    // 0, 0.01} gives -rescale_z, and {0.01, 0.01, 0} gives -rescale_xy.
    if (s[2] != 0.0 && (s[0] != 0.0 || s[1] != 0.0)) {
      append_option(text, "rescale");
      for (double value : s) append_real(text, value);
    } else if (s[2] != 0.0) {
      append_option(text, "rescale_z");
      append_real(text, s[2]);
    } else if (s[0] != 0.0 && s[1] != 0.0) {
      append_option(text, "rescale_xy");
      append_real(text, s[0]);
      append_real(text, s[1]);
    }
  }
  // A given offset is echoed in place of -auto_reoffset.
  if (offset) {
    append_option(text, "reoffset");
    for (double value : *offset) append_real(text, value);
  } else if (auto_reoffset) {
    append_option(text, "auto_reoffset");
  }
  if (populate) append_option(text, "populate");
  // The read buffer size is echoed only when it differs from 262144.
  if (read_buffer_size != 262144) {
    std::snprintf(part, sizeof(part), "-io_ibuffer %d ", static_cast<int>(read_buffer_size));
    text += part;
  }
  // The base name is quoted so that one with blanks stays a single argument.
  if (!temp_files_base.empty()) text += "-temp_files \"" + temp_files_base + "\" ";
  return text;
}

}  // namespace tinrise

/*
 * Parses the tool's own options, once the projection, reader and writer parsers have run over
 * argv, and prints the help, version and usage texts. prepare_arguments runs first over all
 * arguments: it turns a leading 0x96 byte into '-', rewrites --help and --version in place, notes
 * -quiet early and, only when some argument starts with "-olay", joins the whole command line into
 * options.command_line. parse_height_options then walks argv once and fills HeightOptions. Along
 * the way it blanks some consumed arguments in place by zeroing their first byte, and it skips
 * empty ones. It returns 0 after -h or -version, 1 after an error message, or continue_run.
 */
#include "tool/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/number_text.h"
#include "options/open/las_reader_factory.h"
#include "tool/height_run.h"

namespace tinrise {
namespace {

// Longest command line kept for the layer writer; a longer one is cut to this many characters, not
// rejected.
constexpr std::size_t max_command_line = 4095;

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// Classes after -class and -ignore_class: the first argument always, further
// ones while they begin with a digit from 1 to 9 (so "0" ends the list).
// Returns the index of the last class taken, or -1 after a message.
int parse_class_list(int argc, char* argv[], int i, std::uint32_t& mask) {
  // The option is kept before i advances, so messages name the option rather than the class
  // argument being read.
  const char* option = argv[i];
  do {
    i++;
    std::int64_t classification = 0;
    if (!option_integer(option, argv[i], classification)) return -1;
    // Masking the value to its low five bits keeps the shift below 32; class 2 sets bit 2 (value
    // 4), and the bits add to whatever the mask already holds.
    mask |= 1u << (static_cast<unsigned>(classification) & 31u);
  } while (i + 1 < argc && argv[i + 1][0] >= '1' && argv[i + 1][0] <= '9');
  // Returning the last consumed index lets the outer loop's i++ step past the list.
  return i;
}

// Parses through option_real as a double and narrows to float; on failure value is left untouched
// and false is returned.
bool option_float(const char* option, const char* text, float& value) {
  double wide = 0.0;
  if (!option_real(option, text, wide)) return false;
  value = static_cast<float>(wide);
  return true;
}

// Inclusive range 0 to 31; anything else prints the message naming the option.
bool class_in_range(const char* option, int classification) {
  if (classification >= 0 && classification <= 31) return true;
  std::fprintf(stderr, "ERROR: '%s' had classification %d but it to be between 0 and 31\n", option, classification);
  return false;
}

// True when argv holds `needed` arguments after index i. For i = 3, needed = 2 and argc = 6,
// argv[4] and argv[5] exist and 5 < 6 holds. `message` is a printf format with one %s, for the
// option.
bool has_arguments(int argc, int i, int needed, const char* message, const char* option) {
  if (i + needed < argc) return true;
  std::fprintf(stderr, message, option);
  return false;
}

// The option groups -h prints before the version line.
void print_option_summary() {
  // The projection parser prints no summary of its own; the tool's own loop
  // takes the rest. Every option either takes, one line each.
  static const char* const lines[] = {
      "Projection of the points (written into the output header as GeoTIFF keys)\n",
      "  -utm 32north (zone: also 55south, 10n, 56s, 17U or 49L)\n",
      "  -epsg 32632 (EPSG code)\n",
      "  -sp83 OH_N (state plane zone on NAD83)\n",
      "  -sp27 OH_N (state plane zone on NAD27)\n",
      "  -lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666 (false_easting false_northing unit lat_origin "
      "long_meridian std_parallel_1 std_parallel_2)\n",
      "  -tm 500000 0 meter 0 -93 0.99996 (false_easting false_northing unit lat_origin long_meridian "
      "scale_factor)\n",
      "  -transverse_mercator 500000 0 meter 0 -93 0.99996 (as -tm)\n",
      "  -aeac 609601.22 0 meter 33.75 -79 34.33333 36.16666 (false_easting false_northing unit lat_center "
      "long_center std_parallel_1 std_parallel_2)\n",
      "  -latlong (latitude and longitude)\n",
      "  -longlat (longitude and latitude)\n",
      "  -ecef (earth-centered earth-fixed)\n",
      "  -wgs84 (datum; the default)\n",
      "  -wgs72 (datum)\n",
      "  -nad27 (datum)\n",
      "  -nad83 (datum)\n",
      "  -nad83_2011 (datum)\n",
      "  -nad83_harn (datum)\n",
      "  -nad83_csrs (datum)\n",
      "  -gda94 (datum)\n",
      "  -etrs89 (datum)\n",
      "  -grs80 (ellipsoid)\n",
      "  -ellipsoid 23 (ellipsoid by id; a wrong id lists them)\n",
      "  -meter (unit of x and y; the default)\n",
      "  -feet (unit of x and y)\n",
      "  -survey_feet (unit of x and y)\n",
      "  -surveyfeet (as -survey_feet)\n",
      "  -elevation_meter (unit of z; the default)\n",
      "  -elevation_feet (unit of z)\n",
      "  -elevation_survey_feet (unit of z)\n",
      "  -elevation_surveyfeet (as -elevation_survey_feet)\n",
      "  -vertical_wgs84 (vertical datum)\n",
      "  -vertical_navd88 (vertical datum)\n",
      "  -vertical_navd88_geoid12b (with its geoid model)\n",
      "  -vertical_navd88_geoid12a\n",
      "  -vertical_navd88_geoid12\n",
      "  -vertical_navd88_geoid09\n",
      "  -vertical_navd88_geoid06\n",
      "  -vertical_navd88_geoid03\n",
      "  -vertical_navd88_geoid99\n",
      "  -vertical_navd88_geoid96\n",
      "  -vertical_ngvd29 (vertical datum)\n",
      "  -vertical_navd29 (as -vertical_ngvd29)\n",
      "  -vertical_cgvd2013 (vertical datum)\n",
      "  -vertical_cgvd28 (vertical datum)\n",
      "  -vertical_evrf2007 (vertical datum)\n",
      "  -vertical_dvr90 (vertical datum)\n",
      "  -vertical_nn2000 (vertical datum)\n",
      "  -vertical_nn54 (vertical datum)\n",
      "  -vertical_dhhn92 (vertical datum)\n",
      "Target projection (kept for the record: points are never reprojected)\n",
      "  -target_utm 33north (or auto)\n",
      "  -target_epsg 32633\n",
      "  -target_sp83 OH_S\n",
      "  -target_sp27 OH_S\n",
      "  -target_lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n",
      "  -target_tm 500000 0 meter 0 -93 0.99996\n",
      "  -target_aeac 609601.22 0 meter 33.75 -79 34.33333 36.16666\n",
      "  -target_latlong\n",
      "  -target_longlat\n",
      "  -target_ecef\n",
      "  -target_meter\n",
      "  -target_feet\n",
      "  -target_survey_feet\n",
      "  -target_surveyfeet\n",
      "  -target_elevation_meter\n",
      "  -target_elevation_feet\n",
      "  -target_elevation_survey_feet\n",
      "  -target_elevation_surveyfeet\n",
      "  -target_precision 0.01\n",
      "  -target_elevation_precision 0.001\n",
      "Ground, heights and what they change\n",
      "  -class 2 8 (the classes of the ground points; default: 2)\n",
      "  -classification 2 8 (as -class)\n",
      "  -ground_points ground.las (the ground of every input: all points of this file)\n",
      "  -parse xyz (the columns of a text ground file)\n",
      "  -all_ground_points (every point of the ground file, not only those around the input)\n",
      "  -store_in_user_data (the height in the user data, 0 to 255 in units of -scale_u: the default, and also "
      "beside the options below)\n",
      "  -do_not_store_in_user_data (the user data stays as it is)\n",
      "  -scale_u 100 (user data units per metre; default: 10)\n",
      "  -replace_z (the height replaces z)\n",
      "  -store_as_extra_bytes (the height as an extra-bytes attribute, in centimetres)\n",
      "  -store_precise_as_extra_bytes (the height as an extra-bytes attribute, in millimetres)\n",
      "  -drop_below 1.5 (drops points lower than this)\n",
      "  -drop_above 40 (drops points higher than this)\n",
      "  -drop_between 0.5 2.5 (drops points between these)\n",
      "  -classify_below 0.5 7 (points lower than 0.5 get class 7)\n",
      "  -classify_above 40 7 (points higher than 40 get class 7)\n",
      "  -classify_between 2 5 4 (points between 2 and 5 get class 4; any number of bands)\n",
      "  -ignore_class 6 (points of these classes keep their class)\n",
      "  -remain_buffered (outputs hold the points buffered from the neighbours too)\n",
      "  -skip_files (an input without enough ground is skipped, not copied)\n",
      "  -ilay (reads each input with the changes of its LAY file applied)\n",
      "  -ilaydir lay (the LAY files are in this folder)\n",
      "  -olay (no new point file: the changes go into a LAY file beside the input)\n",
      "  -olaydir lay (the LAY files go into this folder)\n",
      "How the run goes\n",
      "  -cores 4 (one child process per input file, this many at a time)\n",
      "  -threads 2 (threads of one process; default: the cores it may use)\n",
      "  -tile_boxes boxes.txt (only writes the box of every input, from its header, for -neighbors_lof)\n",
      "  -v (more messages)\n",
      "  -verbose (as -v)\n",
      "  -vv (even more, with the warnings of clamped heights)\n",
      "  -quiet (no line per file)\n",
      "  -progress (the progress line on; default: on a terminal)\n",
      "  -no_progress (the progress line off)\n",
      "  -wait (waits for ENTER before the run ends)\n",
      "  -gui (opens the option window)\n",
      "  -version (prints the version)\n",
      "  -h (prints this)\n",
      "  -help (as -h)\n",
  };
  // Each entry carries its own newline, since fputs adds none.
  for (const char* line : lines) std::fputs(line, stderr);
}

}  // namespace

void print_version_line() {
  std::fprintf(stderr, "Pelotrax (by support@pelotrax.example) version %d (%s)\n", tool_version, installation_label);
}

void print_usage() {
  static const char* const lines[] = {
      "usage:\n",
      "tinrise -i *.las -v\n",
      "tinrise -i *.kpz -okpz -quiet\n",
      "tinrise -i *.las -classification 2 8 -replace_z\n",
      // (the two literals of a line below are one text)
      "tinrise -i *.las"
      " -ground_points ground.las -replace_z\n",
      "tinrise -i *.las"
      " -ground_points geoid.xyz -replace_z\n",
      "tinrise -i in.las -o out.las -drop_below 1.5\n",
      "tinrise -i in.las -o out.txt -drop_above 6.5 -oparse xyzu\n",
      "tinrise -i in.las -o out.las -drop_between 0.5 2.5\n",
      "tinrise -i in.kpz -o out.kpz -classify_below -1 7\n",
      "tinrise -i in.kpz -o out.kpz -classify_above 100 10\n",
      "tinrise -i in.kpz -o out.kpz -classify_between 0.5 2 3 -classify_between 2 5 4 -ignore_class 6\n",
      "tinrise -i in.kpz -o out.kpz -replace_z\n",
      "tinrise -i in.las -o out.txt -replace_z -oparse z\n",
      "tinrise -i tiles_ground\\*.kpz -store_as_extra_bytes -odir tiles_height -okpz -cores 4\n",
      "tinrise -i tiles_ground\\*.kpz -store_precise_as_extra_bytes -odir tiles_height -okpz -cores 4\n",
      "tinrise -i in.las -o out.las -threads 2   (threads that decode, triangulate, compute heights and encode; default: the cores it may use)\n",
      "tinrise -i huge.las -o out.las -progress   (the progress line on; -no_progress: off; default: on a terminal)\n",
      "tinrise -h\n",
  };
  for (const char* line : lines) std::fputs(line, stderr);
}

void prepare_arguments(int argc, char* argv[], HeightOptions& options) {
  bool olay = false;
  for (int i = 1; i < argc; i++) {
    // The byte is compared as unsigned char because plain char may be signed, where 0x96 would
    // read as negative.
    if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
    // The spellings every other command-line program understands; the
    // replacements are shorter, so they fit where the originals were.
    if (is(argv[i], "--help")) std::strcpy(argv[i], "-h");
    // "-version" is one byte shorter than "--version", so strcpy stays within the argument's
    // storage.
    if (is(argv[i], "--version")) std::strcpy(argv[i], "-version");
    // A prefix test: "-olay", "-olaydir" and any other argument beginning with "-olay" all count.
    if (std::strncmp(argv[i], "-olay", 5) == 0) olay = true;
    // Known before the option parsers run, which print what they chose.
    if (is(argv[i], "-quiet")) options.quiet = true;
  }
  // Without -olay, options.command_line is left as it was.
  if (!olay) return;
  std::string line;
  // Starts at index 0, so the program name is included; arguments are joined with single spaces
  // and no quoting.
  for (int i = 0; i < argc; i++) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  if (line.size() > max_command_line) line.resize(max_command_line);
  options.command_line = line;
}

int parse_height_options(int argc, char* argv[], HeightOptions& options, LASreaderFactory& read_opener) {
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    // Empty arguments, such as those this loop blanks, are skipped.
    if (arg[0] == '\0') continue;
    if (is(arg, "-h") || is(arg, "-help")) {
      print_option_summary();
      print_version_line();
      print_usage();
      // Exit status 0: the run ends after the help texts.
      return 0;
    } else if (is(arg, "-v") || is(arg, "-verbose")) {
      options.verbose = true;
    } else if (is(arg, "-vv")) {
      options.verbose = options.very_verbose = true;
    } else if (is(arg, "-quiet")) {
      options.quiet = true;
    } else if (is(arg, "-progress")) {
      options.progress = ProgressSetting::on;
      // Not for child processes: the fan-out relays their messages and
      // shows its own line.
      arg[0] = '\0';
    } else if (is(arg, "-no_progress")) {
      options.progress = ProgressSetting::off;
    } else if (is(arg, "-wait")) {
      options.wait = true;
    } else if (is(arg, "-version")) {
      print_version_line();
      return 0;
    } else if (is(arg, "-gui")) {
      options.gui = true;
    } else if (is(arg, "-cores")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: number\n", arg)) return 1;
      // On a parse failure the run ends with status 1; on success both -cores and its number are
      // blanked in place below.
      if (!option_int32(arg, argv[i + 1], options.cores)) return 1;
      arg[0] = '\0';
      argv[++i][0] = '\0';
    } else if (is(arg, "-threads")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: number\n", arg)) return 1;
      if (!option_int32(arg, argv[i + 1], options.threads)) return 1;
      // Accepted range is 1 to 64 threads. Unlike -cores, the option and its number stay in argv;
      // only i advances.
      if (options.threads < 1 || options.threads > 64) {
        std::fprintf(stderr, "ERROR: '%s' needs a number of threads from 1 to 64, not %d\n", arg, options.threads);
        return 1;
      }
      i++;
    } else if (is(arg, "-ground_points")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: file_name\n", arg)) return 1;
      options.ground_points_file = argv[++i];
    } else if (is(arg, "-all_ground_points")) {
      options.all_ground_points = true;
    } else if (is(arg, "-tile_boxes")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: file_name\n", arg)) return 1;
      options.tile_boxes_file = argv[++i];
    } else if (is(arg, "-parse")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: <parse string>\n", arg)) return 1;
      options.ground_parse_string = argv[++i];
    } else if (is(arg, "-class") || is(arg, "-classification")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs at least 1 argument: classification\n", arg)) return 1;
      // parse_class_list returns the index of the last class, or -1; repeated -class options
      // accumulate bits. A mask still 0 after parsing gets class 2 from the driver.
      i = parse_class_list(argc, argv, i, options.ground_classification_mask);
      if (i < 0) return 1;
    } else if (is(arg, "-ignore_class")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 at least argument: classification\n", arg)) return 1;
      // Same list parsing as -class, but the bits go into the ignore mask.
      i = parse_class_list(argc, argv, i, options.ignore_classification_mask);
      if (i < 0) return 1;
    } else if (is(arg, "-drop_below") || is(arg, "-drop_above")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: value\n", arg)) return 1;
      // One branch serves both options: the ternary picks the field by the option's name. arg
      // still points to the option because ++i changes only the index.
      if (!option_float(arg, argv[++i], is(arg, "-drop_below") ? options.drop_below : options.drop_above)) return 1;
      // drop_below, drop_above and drop_between can all be given together; each one sets the same
      // drop flag.
      options.drop = true;
    } else if (is(arg, "-drop_between")) {
      if (!has_arguments(argc, i, 2, "ERROR: '%s' needs 2 arguments: min max\n", arg)) return 1;
      if (!option_float(arg, argv[i + 1], options.drop_between_min)) return 1;
      if (!option_float(arg, argv[i + 2], options.drop_between_max)) return 1;
      options.drop = true;
      i += 2;
    } else if (is(arg, "-classify_below") || is(arg, "-classify_above")) {
      if (!has_arguments(argc, i, 2, "ERROR: '%s' needs 2 arguments: value classification\n", arg)) return 1;
      float value = 0.0f;
      std::int32_t classification = 0;
      // Short-circuit order: the classification is parsed only when the value parsed.
      if (!option_float(arg, argv[i + 1], value) || !option_int32(arg, argv[i + 2], classification)) return 1;
      if (!class_in_range(arg, classification)) return 1;
      // Only one below and one above rule exist, so a later -classify_below or -classify_above
      // replaces the earlier value and class.
      if (is(arg, "-classify_below")) {
        options.classify_below_value = value;
        options.classify_below_class = classification;
      } else {
        options.classify_above_value = value;
        options.classify_above_class = classification;
      }
      options.classify = true;
      i += 2;
    } else if (is(arg, "-classify_between")) {
      if (!has_arguments(argc, i, 3, "ERROR: '%s' needs 3 arguments: min max classification\n", arg)) return 1;
      float min = 0.0f, max = 0.0f;
      std::int32_t classification = 0;
      if (!option_float(arg, argv[i + 1], min) || !option_float(arg, argv[i + 2], max) ||
          !option_int32(arg, argv[i + 3], classification)) {
        return 1;
      }
      if (min > max) {
        std::fprintf(stderr, "ERROR: '%s' had min %g larger than max %g\n", arg, min, max);
        return 1;
      }
      if (!class_in_range(arg, classification)) return 1;
      // Bands accumulate in command-line order; min equal to max is accepted.
      options.classify_between.push_back({min, max, classification});
      options.classify = true;
      i += 3;
    } else if (is(arg, "-store_in_user_data")) {
      // Only recorded here; it is applied after the loop, so it wins over any option that clears
      // store_in_user_data, wherever it appears.
      options.force_user_data = true;
    } else if (is(arg, "-do_not_store_in_user_data")) {
      options.store_in_user_data = false;
    } else if (is(arg, "-replace_z")) {
      // -replace_z and the extra-bytes options turn off the default user-data store unless
      // -store_in_user_data is also given.
      options.store_in_user_data = false;
      options.replace_z = true;
    } else if (is(arg, "-store_as_extra_bytes")) {
      options.store_in_user_data = false;
      options.store_as_extra_bytes = true;
    } else if (is(arg, "-store_precise_as_extra_bytes")) {
      options.store_in_user_data = false;
      options.store_as_extra_bytes = true;
      // The precise variant implies the plain extra-bytes store and adds the precision flag.
      options.store_precise = true;
    } else if (is(arg, "-scale_u")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: value\n", arg)) return 1;
      if (!option_float(arg, argv[++i], options.scale_u)) return 1;
    } else if (is(arg, "-remain_buffered")) {
      options.remain_buffered = true;
    } else if (is(arg, "-skip_files")) {
      options.skip_files = true;
    } else if (std::strncmp(arg, "-ilay", 5) == 0) {
      if (is(arg, "-ilaydir")) {
        if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: directory name\n", arg)) return 1;
        options.ilay_directory = argv[++i];
      } else if (i + 1 < argc) {
        const char* next = argv[i + 1];
        const char* digit = next[0] == '-' ? next + 1 : next;
        if (*digit >= '0' && *digit <= '9') i++;
      }
      options.ilay = true;
    } else if (std::strncmp(arg, "-olay", 5) == 0) {
      // Only "-olaydir" takes a directory argument; every other "-olay…" spelling just sets
      // options.olay.
      if (is(arg, "-olaydir")) {
        if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: directory name\n", arg)) return 1;
        options.olay_directory = argv[++i];
      }
      options.olay = true;
    } else if (arg[0] != '-' && read_opener.input_count() == 0) {
      read_opener.add_input(arg);
      // Consumed like every option: child processes get their input by -i.
      arg[0] = '\0';
    } else {
      std::fprintf(stderr, "ERROR: cannot understand argument '%s'\n", arg);
      return 1;
    }
  }
  // Applying the forced user-data store last makes its effect independent of argument order.
  if (options.force_user_data) options.store_in_user_data = true;
  // No exit status yet: the driver goes on with the run.
  return continue_run;
}

}  // namespace tinrise

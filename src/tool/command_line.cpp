#include "tool/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/number_text.h"
#include "options/open/las_reader_factory.h"
#include "tool/height_run.h"

namespace tinrise {
namespace {

constexpr std::size_t max_command_line = 4095;

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// Classes after -class and -ignore_class: the first argument always, further
// ones while they begin with a digit from 1 to 9 (so "0" ends the list).
// Returns the index of the last class taken, or -1 after a message.
int parse_class_list(int argc, char* argv[], int i, std::uint32_t& mask) {
  const char* option = argv[i];
  do {
    i++;
    std::int64_t classification = 0;
    if (!option_integer(option, argv[i], classification)) return -1;
    mask |= 1u << (static_cast<unsigned>(classification) & 31u);
  } while (i + 1 < argc && argv[i + 1][0] >= '1' && argv[i + 1][0] <= '9');
  return i;
}

bool option_float(const char* option, const char* text, float& value) {
  double wide = 0.0;
  if (!option_real(option, text, wide)) return false;
  value = static_cast<float>(wide);
  return true;
}

bool class_in_range(const char* option, int classification) {
  if (classification >= 0 && classification <= 31) return true;
  std::fprintf(stderr, "ERROR: '%s' had classification %d but it to be between 0 and 31\n", option, classification);
  return false;
}

bool has_arguments(int argc, int i, int needed, const char* message, const char* option) {
  if (i + needed < argc) return true;
  std::fprintf(stderr, message, option);
  return false;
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
      "tinrise -i in.las -o out.las -threads 2   (threads that decode, triangulate and compute heights; default: the cores it may use)\n",
      "tinrise -i huge.las -o out.las -progress   (the progress line on; -no_progress: off; default: on a terminal)\n",
      "tinrise -h\n",
  };
  for (const char* line : lines) std::fputs(line, stderr);
}

void prepare_arguments(int argc, char* argv[], HeightOptions& options) {
  bool olay = false;
  for (int i = 1; i < argc; i++) {
    if (static_cast<unsigned char>(argv[i][0]) == 0x96) argv[i][0] = '-';
    // The spellings every other command-line program understands; the
    // replacements are shorter, so they fit where the originals were.
    if (is(argv[i], "--help")) std::strcpy(argv[i], "-h");
    if (is(argv[i], "--version")) std::strcpy(argv[i], "-version");
    if (std::strncmp(argv[i], "-olay", 5) == 0) olay = true;
    // Known before the option parsers run, which print what they chose.
    if (is(argv[i], "-quiet")) options.quiet = true;
  }
  if (!olay) return;
  std::string line;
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
    if (arg[0] == '\0') continue;
    if (is(arg, "-h") || is(arg, "-help")) {
      print_version_line();
      print_usage();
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
      if (!option_int32(arg, argv[i + 1], options.cores)) return 1;
      arg[0] = '\0';
      argv[++i][0] = '\0';
    } else if (is(arg, "-threads")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: number\n", arg)) return 1;
      if (!option_int32(arg, argv[i + 1], options.threads)) return 1;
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
    } else if (is(arg, "-parse")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: <parse string>\n", arg)) return 1;
      options.ground_parse_string = argv[++i];
    } else if (is(arg, "-class") || is(arg, "-classification")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs at least 1 argument: classification\n", arg)) return 1;
      i = parse_class_list(argc, argv, i, options.ground_classification_mask);
      if (i < 0) return 1;
    } else if (is(arg, "-ignore_class")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 at least argument: classification\n", arg)) return 1;
      i = parse_class_list(argc, argv, i, options.ignore_classification_mask);
      if (i < 0) return 1;
    } else if (is(arg, "-drop_below") || is(arg, "-drop_above")) {
      if (!has_arguments(argc, i, 1, "ERROR: '%s' needs 1 argument: value\n", arg)) return 1;
      if (!option_float(arg, argv[++i], is(arg, "-drop_below") ? options.drop_below : options.drop_above)) return 1;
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
      if (!option_float(arg, argv[i + 1], value) || !option_int32(arg, argv[i + 2], classification)) return 1;
      if (!class_in_range(arg, classification)) return 1;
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
      options.classify_between.push_back({min, max, classification});
      options.classify = true;
      i += 3;
    } else if (is(arg, "-store_in_user_data")) {
      options.force_user_data = true;
    } else if (is(arg, "-do_not_store_in_user_data")) {
      options.store_in_user_data = false;
    } else if (is(arg, "-replace_z")) {
      options.store_in_user_data = false;
      options.replace_z = true;
    } else if (is(arg, "-store_as_extra_bytes")) {
      options.store_in_user_data = false;
      options.store_as_extra_bytes = true;
    } else if (is(arg, "-store_precise_as_extra_bytes")) {
      options.store_in_user_data = false;
      options.store_as_extra_bytes = true;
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
  if (options.force_user_data) options.store_in_user_data = true;
  return continue_run;
}

}  // namespace tinrise

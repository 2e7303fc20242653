#include "tool/driver.h"

#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/random.h"
#include "geo/geo_projection_parser.h"
#include "gui/option_window.h"
#include "las/core/file_identity.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "tool/command_line.h"
#include "tool/ground_pass.h"
#include "tool/height_options.h"
#include "tool/height_pass.h"
#include "tool/height_run.h"
#include "tool/input_layers.h"
#include "tool/run_clock.h"
#include "tool/run_on_cores.h"

namespace tinrise {
namespace {

// The one way out of a run: with -wait the user sees the result first.
int finish(int status, const HeightOptions& options) {
  if (options.wait) {
    std::fprintf(stderr, "<press ENTER>\n");
    std::getc(stdin);
  }
  return status;
}

void print_lay_warning() {
  std::fprintf(stderr, "WARNING: do not expect LAY files to work across different versions\n");
  std::fprintf(stderr, "         of Pelotrax. the layer feature of Pelotrax is still in development and\n");
  std::fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
  std::fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
}

// Every file the run names must be there before the first one is processed:
// a batch that silently skips a misspelt tile reports success for work it
// never did.
bool check_inputs_exist(const LASreaderFactory& read_opener, const HeightOptions& options) {
  for (const std::string& name : read_opener.missing_inputs()) {
    std::fprintf(stderr, "ERROR: cannot find '%s'\n", name.c_str());
    return false;
  }
  for (unsigned k = 0; k < read_opener.input_count(); k++) {
    const char* name = read_opener.input_name(k);
    if (path_kind(name) == PathKind::directory) {
      std::fprintf(stderr, "ERROR: cannot read '%s': %s\n", name, std::strerror(EISDIR));
      return false;
    }
  }
  if (!options.ground_points_file.empty()) {
    const char* name = options.ground_points_file.c_str();
    glob_t matches{};
    const bool found = path_kind(name) != PathKind::absent || glob(name, 0, nullptr, &matches) == 0;
    globfree(&matches);
    if (!found) {
      std::fprintf(stderr, "ERROR: cannot find '%s'\n", name);
      return false;
    }
    if (path_kind(name) == PathKind::directory) {
      std::fprintf(stderr, "ERROR: cannot read '%s': %s\n", name, std::strerror(EISDIR));
      return false;
    }
  }
  return true;
}

// Whether the named output is one of the files the run reads, by identity:
// "a.las", "./a.las" and "$PWD/a.las" are one file.
bool output_is_an_input(const LASreaderFactory& read_opener, const LASwriterFactory& write_opener,
                        const HeightOptions& options) {
  const char* output_name = write_opener.output_name();
  if (output_name == nullptr) return false;
  const std::optional<FileIdentity> output = identify_file(output_name);
  auto same = [&](const char* input) {
    if (std::strcmp(input, output_name) == 0) return true;
    const std::optional<FileIdentity> identity = identify_file(input);
    return output && identity && *identity == *output;
  };
  for (unsigned k = 0; k < read_opener.input_count(); k++) {
    if (same(read_opener.input_name(k))) return true;
  }
  return !options.ground_points_file.empty() && same(options.ground_points_file.c_str());
}

}  // namespace

int run_tool(int argc, char* argv[]) {
  HeightOptions options;
  if (argc <= 1) return run_option_window({});
  prepare_arguments(argc, argv, options);

  GeoProjectionParser projection;
  LASreaderFactory read_opener;
  LASwriterFactory write_opener;
  projection.set_quiet(options.quiet);
  read_opener.set_quiet(options.quiet);
  if (!projection.parse(argc, argv)) return finish(1, options);
  if (!read_opener.parse(argc, argv)) return finish(1, options);
  if (!write_opener.parse(argc, argv)) return finish(1, options);

  const int parsed = parse_height_options(argc, argv, options, read_opener);
  if (parsed != continue_run) return finish(parsed, options);

  if (options.ilay || options.olay) {
    print_lay_warning();
    if (options.ilay && read_opener.uses_buffering()) {
      std::fprintf(stderr, "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n");
      return finish(1, options);
    }
    if (options.ilay && read_opener.reads_stdin()) {
      std::fprintf(stderr, "ERROR: cannot use '-ilay' for piped input\n");
      return finish(1, options);
    }
    if (read_opener.is_merged() && read_opener.input_count() > 1) {
      std::fprintf(stderr, "ERROR: on-the-fly merging and '%s' cannot currently be combined.\n",
                   options.ilay ? "-ilay" : "-olay");
      return finish(1, options);
    }
    // A LAY file lies beside its point file, and records changes of LAS
    // records: piped input has no place for it, and text or vendor input no
    // records it could be applied to again.
    if (options.olay && read_opener.reads_stdin()) {
      std::fprintf(stderr, "ERROR: cannot use '-olay' for piped input\n");
      return finish(1, options);
    }
    for (unsigned k = 0; options.olay && k < read_opener.input_count(); k++) {
      if (!read_opener.reads_las_records(read_opener.input_name(k))) {
        std::fprintf(stderr, "ERROR: cannot use '-olay' for '%s': LAY files record changes of LAS and .kpz files only\n",
                     read_opener.input_name(k));
        return finish(1, options);
      }
    }
    if (options.olay && read_opener.has_area_query()) {
      std::fprintf(stderr, "ERROR: inside queries and '-olay' cannot currently be combined.\n");
      return finish(1, options);
    }
    // A LAY file changes existing point fields only: no layer kind adds an
    // attribute to the point records, so the heights would be lost.
    if (options.olay && options.store_as_extra_bytes) {
      std::fprintf(stderr, "ERROR: '%s' and '-olay' cannot be combined: LAY files cannot add extra-bytes attributes\n",
                   options.store_precise ? "-store_precise_as_extra_bytes" : "-store_as_extra_bytes");
      return finish(1, options);
    }
  }

  if (options.gui) {
    std::vector<std::string> names;
    for (unsigned k = 0; k < read_opener.input_count(); k++) names.emplace_back(read_opener.input_name(k));
    return finish(run_option_window(names), options);
  }

  if (!check_inputs_exist(read_opener, options)) return finish(1, options);
  // A box index of the inputs, for the runs of each tile with its
  // neighbours: one header read per file, nothing else.
  if (!options.tile_boxes_file.empty()) {
    if (read_opener.input_count() == 0) {
      std::fprintf(stderr, "ERROR: no input specified\n");
      return finish(1, options);
    }
    return finish(read_opener.write_box_index(options.tile_boxes_file.c_str()) ? 0 : 1, options);
  }
  // Neighbours are read from their files around each input file.
  if (read_opener.reads_stdin() && read_opener.uses_buffering()) {
    std::fprintf(stderr, "ERROR: cannot use '-buffered' for piped input\n");
    return finish(1, options);
  }

  if (options.cores > 1) {
    if (read_opener.input_count() < 2) {
      std::fprintf(stderr, "WARNING: only %u input files. ignoring '-cores %d' ...\n", read_opener.input_count(),
                   options.cores);
    } else if (read_opener.is_merged()) {
      std::fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", options.cores);
    } else if (const char* reason = single_output_reason(write_opener)) {
      std::fprintf(stderr, "WARNING: %s. ignoring '-cores %d' ...\n", reason, options.cores);
    } else {
      return finish(run_on_cores(argc, argv, projection, read_opener, write_opener, options.cores, options.verbose,
                                 progress_wanted(options.progress, options.quiet)),
                    options);
    }
  }

  if (!read_opener.has_more_input()) {
    std::fprintf(stderr, "ERROR: no input specified\n");
    return finish(1, options);
  }

  if (output_is_an_input(read_opener, write_opener, options)) {
    std::fprintf(stderr, "ERROR: input and output file name are identical\n");
    print_usage();
    return finish(1, options);
  }
  for (unsigned k = 0; k < read_opener.input_count(); k++) write_opener.protect_input(read_opener.input_name(k));
  if (!options.ground_points_file.empty()) write_opener.protect_input(options.ground_points_file.c_str());

  HeightRun run{options, read_opener, write_opener};
  run.progress.set_enabled(progress_wanted(options.progress, options.quiet));
  if (projection.has_source_projection()) {
    run.has_geo_keys = projection.get_geo_keys(run.geo_keys, run.geo_doubles);
  }
  const double run_start = options.quiet ? 0.0 : process_seconds();

  if (!options.ground_points_file.empty()) {
    if (!build_ground_from_file(run)) return finish(1, options);
  } else if (options.ground_classification_mask == 0) {
    options.ground_classification_mask = 1u << 2;
  }
  // Heights need the input more than once (ground, then every point), which
  // standard input can give only when its points are kept.
  if (read_opener.reads_stdin()) read_opener.enable_storing();

  // Each file starts from the same place in the random sequence, so that its
  // result does not depend on the files before it in the run: one process
  // then writes what a child process of the fan-out writes for that file.
  const std::uint32_t file_random_state = random_state();
  read_opener.set_decoding_threads(static_cast<unsigned>(height_pass_threads(options)));
  write_opener.set_encoding_threads(static_cast<unsigned>(height_pass_threads(options)));
  while (read_opener.has_more_input()) {
    random_seed(file_random_state);
    if (options.verbose) run.file_clock = run.timing_mark = process_seconds();
    // Ground from the input: its ground read decodes only what the ground needs.
    read_opener.set_decompress_selective(run.ground.from_file || options.ilay ? all_fields : ground_pass_fields);
    std::unique_ptr<LASreader> reader = read_opener.open();
    if (!reader) {
      std::fprintf(stderr, "ERROR: could not open lasreader\n");
      return finish(1, options);
    }
    if (options.ilay && !wrap_in_layers(run, reader, false)) return finish(1, options);
    if (run.ground.from_file) {
      check_ground_overlap(run, *reader);
    } else {
      const GroundOutcome outcome = build_ground_from_input(run, reader);
      if (outcome == GroundOutcome::failed) return finish(1, options);
      if (outcome == GroundOutcome::copied_or_skipped) {
        write_opener.set_output_name(nullptr);
        continue;
      }
    }
    const std::string input_name = read_opener.current_input_name() ? read_opener.current_input_name() : "";
    if (!run_height_pass(run, reader)) return finish(1, options);
    if (!options.quiet) {
      const char* shown = options.olay ? input_name.c_str() : write_opener.output_name();
      std::fprintf(stderr, "done with '%s'. total time %g sec.\n", shown ? shown : "piped file",
                   process_seconds() - (options.verbose ? run.file_clock : 0.0));
    }
    write_opener.set_output_name(nullptr);
  }
  if (!options.quiet && read_opener.input_count() > 1 && !read_opener.is_merged()) {
    std::fprintf(stderr, "done with all files. total time for %u files %g sec.\n", read_opener.input_count(),
                 process_seconds() - run_start);
  }
  return finish(0, options);
}

}  // namespace tinrise

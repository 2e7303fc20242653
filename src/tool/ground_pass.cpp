#include "tool/ground_pass.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "las/core/las_quantizer.h"
#include "las/io/las_reader_las.h"
#include "layers/las_layered_reader.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "tin/tin_vertex.h"
#include "tool/input_layers.h"
#include "tool/output_file.h"
#include "tool/run_clock.h"

namespace tinrise {
namespace {

const char* const support_line = "       please contact support@pelotrax.example for assistance\n";

bool is_ground(const LASpoint& point, std::uint32_t mask) { return (mask >> point.classification) & 1u; }

TINvertex vertex_of(const LASpoint& point, const GroundSurface& ground) {
  return tin_vertex_from(point.dequantize_x(), point.dequantize_y(), point.dequantize_z(), ground.x0, ground.y0);
}

// Allocates the vertex array and the TIN for exactly n vertices.
bool prepare_triangulation(GroundSurface& ground, std::uint32_t n) {
  try {
    ground.point_buffer.assign(n, TINvertex{});
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %u points.\n", n);
    std::fputs(support_line, stderr);
    return false;
  }
  ground.vertex_count = 0;
  if (!TINclean(static_cast<int>(n), ground.point_buffer.data())) {
    std::fprintf(stderr, "ERROR: cannot alloc enough TIN triangles to triangulate %u points.\n", n);
    std::fputs(support_line, stderr);
    return false;
  }
  return true;
}

// Appends a vertex unless the buffer is full: a reader that delivers more on
// the second pass than it did on the first cannot overrun the array. A point
// that does not fit 32-bit floats (absurd scale factors or offsets) ends the
// run: the TIN cannot be built on infinite coordinates.
bool append_vertex(GroundSurface& ground, const LASpoint& point, const char* file_name) {
  if (ground.vertex_count >= static_cast<int>(ground.point_buffer.size())) return true;
  TINvertex& vertex = ground.point_buffer[ground.vertex_count];
  vertex = vertex_of(point, ground);
  if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y) || !std::isfinite(vertex.z)) {
    std::fprintf(stderr, "ERROR: ground point (%g, %g, %g) of '%s' does not fit the TIN's 32-bit floats\n",
                 point.dequantize_x(), point.dequantize_y(), point.dequantize_z(), file_name);
    return false;
  }
  ground.vertex_count++;
  return TINappend(&vertex);
}

// The lowest x and y of the points a first pass counted.
struct PointMinimum {
  double x = std::numeric_limits<double>::infinity();
  double y = std::numeric_limits<double>::infinity();
  void add(const LASpoint& point) {
    x = std::min(x, point.dequantize_x());
    y = std::min(y, point.dequantize_y());
  }
};

// The origin of the vertices: the minimum of the box, which lies at the data,
// so that the 32-bit vertices keep their precision. A box the reader warned
// about (a maximum below its minimum, or NaN, on any axis) or with an
// infinite bound may lie anywhere: the points' own minimum replaces it.
void set_origin(GroundSurface& ground, double min_x, double min_y, double max_x, double max_y,
                const LASheader& header, const PointMinimum& points) {
  const bool sound = max_x >= min_x && max_y >= min_y && header.max_z >= header.min_z && std::isfinite(min_x) &&
                     std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  ground.x0 = sound ? min_x : points.x;
  ground.y0 = sound ? min_y : points.y;
}

// The input as messages name it.
const char* input_label(const HeightRun& run) {
  const char* name = run.read_opener.current_input_name();
  return name ? name : "stdin";
}

void took(HeightRun& run, const char* format, std::uint64_t count) {
  if (!run.options.verbose) return;
  const double now = process_seconds();
  std::fprintf(stderr, format, now - run.timing_mark, count);
  run.timing_mark = now;
}

}  // namespace

bool reopen_input(HeightRun& run, std::unique_ptr<LASreader>& reader, bool remain_buffered) {
  if (reader->has_layers()) {
    // The point file is re-opened on its own and its layers loaded afresh:
    // the layers' decoders start again at the first point.
    std::unique_ptr<LASreader> inner = static_cast<LASlayeredReader&>(*reader).release_inner();
    reader.reset();
    if (!inner || !run.read_opener.reopen(inner.get(), remain_buffered)) {
      std::fprintf(stderr, "ERROR: could not re-open modified lasreader\n");
      return false;
    }
    reader = std::move(inner);
    return wrap_in_layers(run, reader, true);
  }
  if (!run.read_opener.reopen(reader.get(), remain_buffered)) {
    std::fprintf(stderr, "ERROR: could not re-open lasreader\n");
    return false;
  }
  return true;
}

bool build_ground_from_file(HeightRun& run) {
  HeightOptions& options = run.options;
  GroundSurface& ground = run.ground;
  LASreaderFactory ground_opener;
  ground_opener.add_input(options.ground_points_file.c_str(), false);
  if (!options.ground_parse_string.empty()) ground_opener.set_text_parse(options.ground_parse_string.c_str());

  if (!options.all_ground_points && (run.read_opener.input_count() == 1 || run.read_opener.is_merged())) {
    std::unique_ptr<LASreader> peek = run.read_opener.peek_input(0);
    if (!peek) {
      std::fprintf(stderr, "ERROR: could not open laspeek for bounding box\n");
      return false;
    }
    const LASheader& h = peek->header;
    const double e = 10.0 * std::max(h.max_x - h.min_x, h.max_y - h.min_y);
    ground_opener.set_area_rectangle(h.min_x - e, h.min_y - e, h.max_x + e, h.max_y + e);
    peek->close();
    run.read_opener.rewind_inputs();
  }

  std::unique_ptr<LASreader> reader = ground_opener.open();
  if (!reader) {
    std::fprintf(stderr, "ERROR: could not open ground points file\n");
    std::fprintf(stderr, "       ground points file '%s'\n", options.ground_points_file.c_str());
    return false;
  }
  if (options.verbose) {
    std::fprintf(stderr, "first pass. reading %" PRId64 " points to count ground points ... \n", reader->point_count);
  }
  std::uint64_t counted = 0;
  PointMinimum minimum;
  while (reader->next_point()) {
    counted++;
    minimum.add(reader->point);
  }
  if (reader->read_failed()) return false;
  reader->close();
  took(run, "took %g sec. counted %" PRIu64 " ground points.\n", counted);

  const char* name = options.ground_points_file.c_str();
  if (counted < 4) {
    if (counted == 0) {
      std::fprintf(stderr, "ERROR: using zero ground points from '%s'.\n", name);
    } else {
      std::fprintf(stderr, "ERROR: using only %u ground points from '%s'.\n", static_cast<unsigned>(counted), name);
    }
    if (!options.all_ground_points) std::fprintf(stderr, "       try running with option '-all_ground_points'.\n");
    return false;
  }
  if (counted < 100) {
    std::fprintf(stderr, "WARNING: using only %u ground points from '%s'.\n", static_cast<unsigned>(counted), name);
    if (!options.all_ground_points) std::fprintf(stderr, "         better run with option '-all_ground_points'.\n");
  }
  if (counted > static_cast<std::uint64_t>(INT32_MAX)) {
    std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %" PRIu64 " points.\n", counted);
    std::fputs(support_line, stderr);
    return false;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(counted);
  if (!prepare_triangulation(ground, n)) return false;
  if (options.verbose) std::fprintf(stderr, "second pass. triangulating %u ground points ...\n", n);
  if (!ground_opener.reopen(reader.get(), false)) {
    std::fprintf(stderr, "ERROR: could not re-open lasreader\n");
    return false;
  }
  // The origin comes from the ground file's own box: the area query around a
  // single input puts a box ten times the input's extent in the header.
  double min_x, min_y, max_x, max_y;
  reader->get_input_bounding_box(min_x, min_y, max_x, max_y);
  set_origin(ground, min_x, min_y, max_x, max_y, reader->header, minimum);
  ground.from_file = true;
  ground.file_name = options.ground_points_file;
  ground.min_x = reader->header.min_x;
  ground.min_y = reader->header.min_y;
  ground.max_x = reader->header.max_x;
  ground.max_y = reader->header.max_y;
  while (reader->next_point()) {
    if (!append_vertex(ground, reader->point, name)) return false;
  }
  if (reader->read_failed()) return false;
  if (!TINcomplete()) {
    if (!TINfailed()) {
      std::fprintf(stderr, "ERROR: the %u ground points of '%s' form degenerate TIN.\n",
                   static_cast<unsigned>(ground.vertex_count), name);
      if (!options.all_ground_points) std::fprintf(stderr, "       try running with option '-all_ground_points'.\n");
    }
    return false;
  }
  took(run, "took %g sec. triangulated %" PRIu64 " points.\n", static_cast<std::uint64_t>(ground.vertex_count));
  reader->close();
  options.ground_classification_mask = 0;
  return true;
}

void check_ground_overlap(HeightRun& run, const LASreader& reader) {
  if (!run.read_opener.header_is_complete()) return;
  const GroundSurface& g = run.ground;
  const LASheader& h = reader.header;
  if (g.min_x > h.max_x || g.min_y > h.max_y || g.max_x < h.min_x || g.max_y < h.min_y) {
    const char* input = input_label(run);
    std::fprintf(stderr, "WARNING: bounding boxes of '%s' and '%s' have no overlap\n", g.file_name.c_str(), input);
    std::fprintf(stderr, "         '%s' has bounding box:\n", g.file_name.c_str());
    std::fprintf(stderr, "         [%g,%g] to [%g,%g]\n", g.min_x, g.min_y, g.max_x, g.max_y);
    std::fprintf(stderr, "         '%s' has bounding box:\n", input);
    std::fprintf(stderr, "         [%g,%g] to [%g,%g]\n", h.min_x, h.min_y, h.max_x, h.max_y);
  }
}

GroundOutcome build_ground_from_input(HeightRun& run, std::unique_ptr<LASreader>& reader) {
  const HeightOptions& options = run.options;
  GroundSurface& ground = run.ground;
  const std::uint32_t mask = options.ground_classification_mask;
  if (options.verbose) {
    std::fprintf(stderr, "first pass. reading %" PRId64 " points to count ground points ... \n", reader->point_count);
  }
  std::uint64_t counted = 0;
  PointMinimum minimum;
  while (reader->next_point()) {
    if (is_ground(reader->point, mask)) {
      counted++;
      minimum.add(reader->point);
    }
  }
  if (reader->read_failed()) return GroundOutcome::failed;
  // Only loading the ground points goes on with the ground fields; a copy needs them all.
  const bool loading = counted >= 4 && static_cast<std::int64_t>(counted) != reader->point_count;
  reader->close();
  took(run, "took %g sec. counted %" PRIu64 " ground points.\n", counted);
  // Layers may consult any field of the points they change.
  run.read_opener.set_decompress_selective(loading && !options.ilay ? ground_pass_fields : all_fields);
  // The neighbours' points serve the TIN only: a file that is copied instead
  // is copied without them (unless -remain_buffered).
  if (!reopen_input(run, reader, loading || options.remain_buffered)) return GroundOutcome::failed;

  const bool quiet = options.quiet;
  if (counted == 0) {
    if (!quiet) std::fprintf(stderr, "zero points match classification mask %u.", mask);
    return copy_or_skip(run, reader) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
  }
  if (counted < 4) {
    if (!quiet) std::fprintf(stderr, "only %u points match classification_mask %u.", static_cast<unsigned>(counted), mask);
    return copy_or_skip(run, reader) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
  }
  if (static_cast<std::int64_t>(counted) == reader->point_count) {
    if (!quiet) std::fprintf(stderr, "all points match classification_mask %u.", mask);
    return copy_or_skip(run, reader) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
  }
  if (counted > static_cast<std::uint64_t>(INT32_MAX)) {
    std::fprintf(stderr, "ERROR: cannot alloc point_buffer for %" PRIu64 " points.\n", counted);
    std::fputs(support_line, stderr);
    return GroundOutcome::failed;
  }
  const std::uint32_t g = static_cast<std::uint32_t>(counted);
  if (!prepare_triangulation(ground, g)) return GroundOutcome::failed;
  if (options.verbose) std::fprintf(stderr, "second pass. triangulating %u ground points ...\n", g);
  const LASheader& header = reader->header;
  set_origin(ground, header.min_x, header.min_y, header.max_x, header.max_y, header, minimum);
  const char* input = input_label(run);
  while (reader->next_point()) {
    if (is_ground(reader->point, mask) && !append_vertex(ground, reader->point, input)) return GroundOutcome::failed;
  }
  if (reader->read_failed()) return GroundOutcome::failed;
  took(run, "took %g sec. triangulated %" PRIu64 " points.\n", static_cast<std::uint64_t>(ground.vertex_count));
  reader->close();
  run.read_opener.set_decompress_selective(all_fields);
  if (!reopen_input(run, reader, options.remain_buffered)) return GroundOutcome::failed;
  if (TINcomplete()) return GroundOutcome::triangulated;
  if (TINfailed()) return GroundOutcome::failed;
  if (!quiet) std::fprintf(stderr, "the %u ground points form degenerate TIN.", static_cast<unsigned>(ground.vertex_count));
  TINrelease();
  ground.point_buffer.clear();
  ground.point_buffer.shrink_to_fit();
  return copy_or_skip(run, reader) ? GroundOutcome::copied_or_skipped : GroundOutcome::failed;
}

bool copy_or_skip(HeightRun& run, std::unique_ptr<LASreader>& reader) {
  const HeightOptions& options = run.options;
  const char* input = input_label(run);
  if (options.skip_files) {
    if (!options.quiet) std::fprintf(stderr, " skipping '%s' ...\n", input);
    reader.reset();
    return true;
  }
  if (!options.quiet) std::fprintf(stderr, " copying '%s' ...\n", input);
  LASwriterFactory& write_opener = run.write_opener;
  if (!write_opener.has_output()) write_opener.derive_output_name(run.read_opener.current_input_name(), -1);
  // With -replace_z every z becomes 0. An offset of 0 says so exactly: the
  // integer nearest to -z_offset / z_scale would not fit 32 bits for an
  // offset far from 0 at a fine scale, and wrap to some other height.
  LASheader header = reader->header;
  if (options.replace_z) header.z_offset = 0.0;
  std::unique_ptr<LASwriter> writer = write_opener.open(header);
  if (!writer) {
    std::fprintf(stderr, "ERROR: could not open laswriter for '%s'\n",
                 write_opener.output_name() ? write_opener.output_name() : "stdout");
    return false;
  }
  // The header describes what was read unless z, buffering, a filter or a
  // transform change which points there are or where they lie: then it is
  // patched from an inventory of every point written.
  const bool inventory = options.replace_z || run.read_opener.uses_buffering() || run.read_opener.get_filter() ||
                         run.read_opener.get_transform();
  LASpoint& point = reader->point;
  while (reader->next_point()) {
    if (options.replace_z) point.Z = 0;
    point.user_data = 0;
    writer->put_point(point);
    if (inventory) writer->tally_point(point);
  }
  if (reader->read_failed()) {
    abandon_output(write_opener, writer);
    return false;
  }
  if (inventory) writer->patch_header(&header, true, false);
  if (!close_output(write_opener, writer)) return false;
  write_opener.set_output_name(nullptr);
  reader->close();
  reader.reset();
  return true;
}

}  // namespace tinrise

/*
 * Reads several files of one kind as one stream of points under one merged header. open() first
 * opens every file through the factory's per-file open, reads only its header, and builds the
 * merged header: the union of the file boxes, the z range of files not known to be empty, the
 * summed counts, and one warning per kind of mismatch in point type, size or attributes. Requested
 * scale factors, offsets and box fitting then set the merged quantization. read_record goes
 * through the files in order with open_next, skipping those whose box misses the area query,
 * handing each the filter, transform and area, and requantizing points whose file quantization
 * differs. open() must succeed before points are read, because open_next indexes the boxes and
 * counts it fills.
 */
#include "options/open/las_reader_merged.h"

#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "las/io/las_point_counts.h"
#include "options/open/las_reader_factory.h"
#include "options/open/merged_quantization.h"
#include "options/process/las_point_transform.h"

namespace tinrise {

LASreaderMerged::LASreaderMerged(LASreaderFactory& opener) : opener(opener) { passes_processing_on = true; }

LASreaderMerged::~LASreaderMerged() = default;

// The file is opened and closed only to check that it can be read. The first accepted name fixes
// `kind`, which starts at -1, and every later name must be of the same kind; a mismatch is refused
// with a message and the name is not added.
bool LASreaderMerged::add_file_name(const char* name) {
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is NULL\n");
    return false;
  }
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR: file '%s' cannot be opened\n", name);
    return false;
  }
  std::fclose(file);
  const int file_kind = merge_kind(name);
  if (kind >= 0 && file_kind != kind) {
    std::fprintf(stderr, "ERROR: cannot mix %s with %s. skipping '%s' ...\n", merge_kind_name(kind),
                 merge_kind_name(file_kind), name);
    return false;
  }
  kind = file_kind;
  names.emplace_back(name);
  return true;
}

// A null pointer clears the request; otherwise the x, y and z components are copied.
void LASreaderMerged::set_scale_factor(const double* scale) {
  if (scale) {
    requested_scale = std::array<double, 3>{scale[0], scale[1], scale[2]};
  } else {
    requested_scale.reset();
  }
}

// Unlike the scale, all three offsets are applied by open() when set, zero included.
void LASreaderMerged::set_offset(const double* offset) {
  if (offset) {
    requested_offset = std::array<double, 3>{offset[0], offset[1], offset[2]};
  } else {
    requested_offset.reset();
  }
}

int LASreaderMerged::format_code() const { return merge_kind_format(kind); }

bool LASreaderMerged::open() {
  if (names.empty()) {
    std::fprintf(stderr, "ERROR: no valid file names\n");
    return false;
  }
  // Clears everything a previous open built, so open() can be called again on the same names.
  header.reset();
  boxes.clear();
  counts_known.clear();
  failed = false;
  failed_name.clear();
  warned_type = warned_size = warned_attributes = false;
  std::int64_t total = 0;
  std::int64_t by_return[16] = {};
  int minor_version = 0;
  LASfileBox union_box = LASfileBox::none();
  // Opposite extremes, so the first file not known to be empty sets both values.
  double min_z = 2e307, max_z = -2e307;
  for (std::size_t k = 0; k < names.size(); k++) {
    std::unique_ptr<LASreader> sub = opener.open_file(names[k]);
    // The first file that cannot be opened ends the open, with its name left in failed_name.
    if (!sub) {
      std::fprintf(stderr, "ERROR: could not open lasreader%s for file '%s'\n", merge_kind_reader(kind),
                   names[k].c_str());
      failed_name = names[k];
      return false;
    }
    const LASheader& h = sub->header;
    const std::int64_t count = sub->point_count;
    // A file known to hold no points takes no part in the box and meets no area.
    const bool empty = count == 0 && opener.header_is_complete_for(names[k]);
    const LASfileBox box = opener.header_box(*sub, names[k]);
    boxes.push_back(box);
    // False marks a file whose header gave no counts, such as a text file read without a populated
    // header; its points are counted while it is read and added in end_file.
    counts_known.push_back(count > 0 || opener.header_is_complete_for(names[k]));
    union_box.min_x = std::min(union_box.min_x, box.min_x);
    union_box.min_y = std::min(union_box.min_y, box.min_y);
    union_box.max_x = std::max(union_box.max_x, box.max_x);
    union_box.max_y = std::max(union_box.max_y, box.max_y);
    if (!empty) {
      min_z = std::min(min_z, h.min_z);
      max_z = std::max(max_z, h.max_z);
    }
    // The first file's header is the template for the merged header; each later file is only
    // compared with it, and each mismatch warning is given at most once per open.
    if (k == 0) {
      header = h;
      minor_version = h.version_minor;
      if (h.vlr_lastiling && (h.vlr_lastiling->implicit_levels & (1u << 30))) {
        std::fprintf(stderr, "WARNING: first file is a buffered tile. maybe remove buffers first?\n");
      }
    } else {
      if (h.point_data_format != header.point_data_format && !warned_type) {
        std::fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", header.point_data_format,
                     h.point_data_format);
        warned_type = true;
      }
      if (h.point_data_record_length != header.point_data_record_length && !warned_size) {
        std::fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", header.point_data_record_length,
                     h.point_data_record_length);
        warned_size = true;
      }
      if (!warned_attributes) {
        if (h.attribute_count() != header.attribute_count()) {
          std::fprintf(stderr, "WARNING: files have different number of attributes: %d vs %d\n",
                       header.attribute_count(), h.attribute_count());
          warned_attributes = true;
        } else {
          for (int a = 0; a < h.attribute_count() && !warned_attributes; a++) {
            // The attribute records are compared byte for byte, so any difference between them
            // counts.
            if (std::memcmp(&h.attributes[a], &header.attributes[a], sizeof(h.attributes[a])) != 0) {
              std::fprintf(stderr, "WARNING: files have different attribute %d\n", a);
              warned_attributes = true;
            }
          }
        }
      }
    }
    total += count;
    // Counts by return 1 to 15 are summed; slot 0 is left at zero here.
    for (int r = 1; r <= 15; r++) by_return[r] += header_count_by_return(h, r);
    sub->close();
  }
  // Only a warning: for example, two files of 3,000,000,000 points give 6,000,000,000, more than
  // the 4,294,967,295 a 32-bit count holds, and the open still goes on.
  if (total > 0xFFFFFFFFLL && minor_version < 4) {
    std::fprintf(stderr,
                 "WARNING: on-the-fly merged LAS 1.%d files contain too many points (%" PRId64
                 ") for single LAS 1.%d file.\n",
                 minor_version, total, minor_version);
  }
  // Only when at least one box widened the union; otherwise the first file's header box stays.
  if (union_box.min_x <= union_box.max_x) {
    header.min_x = union_box.min_x;
    header.min_y = union_box.min_y;
    header.max_x = union_box.max_x;
    header.max_y = union_box.max_y;
    header.min_z = min_z;
    header.max_z = max_z;
  }
  set_point_counts(header, total, by_return);
  point_count = total;
  points_done = 0;

  // Example: a requested {0.01, 0, 0} sets the x scale to 0.01 and keeps the first file's y and z
  // scales.
  if (requested_scale) {
    double* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
    for (int a = 0; a < 3; a++) {
      if ((*requested_scale)[a] != 0.0) *scales[a] = (*requested_scale)[a];
    }
  }
  if (requested_offset) {
    header.x_offset = (*requested_offset)[0];
    header.y_offset = (*requested_offset)[1];
    header.z_offset = (*requested_offset)[2];
  }
  // Fitting sees the header with the requested scale and offset already in place.
  if (fit_box) fit_box_into_32_bits(header);

  // Points take the merged header's layout; a compressor record's item list
  // describes it where the point type alone does not.
  const bool initialised = header.compressor_config
                               ? point.init(&header, header.compressor_config->items, &header)
                               : point.init(&header, header.point_data_format & 0x3F, header.point_data_record_length,
                                            &header);
  if (!initialised) return false;
  // A successful open leaves no file open; the first read opens the first file the area does not
  // miss.
  next_file = 0;
  opened_for_points = 0;
  reader.reset();
  return true;
}

// Area codes: 1 tile, 2 circle, 3 rectangle, as in apply_area. A circle is tested against its
// bounding square, so a file lying only in a corner of that square is still opened. Example for a
// tile: a file whose min_x equals tile_ur_x is skipped, one whose max_x equals tile_ll_x is kept.
bool LASreaderMerged::misses_area(const LASfileBox& box) const {
  // Tiles and circles end before their maximum, rectangles include it.
  switch (inside) {
    case 1:
      return box.min_x >= tile_ur_x || box.min_y >= tile_ur_y || box.max_x < tile_ll_x || box.max_y < tile_ll_y;
    case 2:
      return box.min_x >= circle_center_x + circle_radius || box.min_y >= circle_center_y + circle_radius ||
             box.max_x < circle_center_x - circle_radius || box.max_y < circle_center_y - circle_radius;
    case 3:
      return box.misses_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
    default:
      return false;
  }
}

// Passes the current area query to one file's reader, where an index can serve it.
void LASreaderMerged::apply_area(LASreader& sub) const {
  if (inside == 1) sub.inside_tile(tile_ll_x, tile_ll_y, tile_size);
  if (inside == 2) sub.inside_circle(circle_center_x, circle_center_y, circle_radius);
  if (inside == 3) sub.inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
}

bool LASreaderMerged::open_next() {
  while (next_file < names.size() && misses_area(boxes[next_file])) next_file++;
  if (next_file >= names.size()) return false;
  const std::string& name = names[next_file];
  // The number comes from the file's position in `names`, not from how many files were opened, so
  // skipped files keep the numbering: with start 10 the third file gets 12.
  if (transform && flightline_start != 0) {
    transform->update_point_source(static_cast<std::uint16_t>(flightline_start + static_cast<int>(next_file)));
  }
  next_file++;
  reader = opener.open_file(name);
  // A failed open ends reading as if no points were left; callers tell the two apart by
  // failed_file().
  if (!reader) {
    std::fprintf(stderr, "ERROR: could not open lasreader%s for file '%s'\n", merge_kind_reader(kind), name.c_str());
    failed_name = name;
    failed = true;
    return false;
  }
  opened_for_points++;
  // Only without flightline numbering, and after the open, since the number is read from the
  // file's header.
  if (transform && flightline_start == 0 && apply_file_source_ID) {
    transform->update_point_source(reader->header.file_source_ID);
  }
  if (filter) reader->attach_filter(filter);
  if (transform) reader->attach_transform(transform);
  apply_area(*reader);
  const LASheader& h = reader->header;
  // Exact comparison: any difference in scale or offset requantizes every point of the file.
  requantize = h.x_scale_factor != header.x_scale_factor || h.y_scale_factor != header.y_scale_factor ||
               h.z_scale_factor != header.z_scale_factor || h.x_offset != header.x_offset ||
               h.y_offset != header.y_offset || h.z_offset != header.z_offset;
  // A text file read without a populated header announces no points; they
  // are counted as it is read, the first time only.
  count_on_close = !counts_known[next_file - 1];
  counted = LASpointInventory{};
  return true;
}

// Adds the points a file without header counts delivered to the point count, the per-return counts
// and the box. counts_known is then set, so a later pass after reopen does not count the file
// again.
void LASreaderMerged::end_file() {
  if (count_on_close && counted.number_of_point_records > 0) {
    // A text file read without a populated header: its points are known now.
    point_count += counted.number_of_point_records;
    std::int64_t by_return[16];
    // Here all 16 slots are updated, slot 0 included.
    for (int r = 0; r < 16; r++) by_return[r] = header_count_by_return(header, r) + counted.number_of_points_by_return[r];
    set_point_counts(header, point_count, by_return);
    extend_box(header, counted);
  }
  if (count_on_close) counts_known[next_file - 1] = true;
  reader->close();
  reader.reset();
}

// Loops so that a file that runs out moves on to the next one; false means every file is done or
// one failed.
bool LASreaderMerged::read_record() {
  for (;;) {
    if (!reader && !open_next()) return false;
    if (reader->next_point()) {
      point = reader->point;
      // The point was first copied from the file's reader and is then requantized from that
      // reader's point into the merged header.
      if (requantize) requantize_point(point, reader->point, header);
      if (count_on_close) counted.add(point);
      points_done++;
      return true;
    }
    // Tells a read error apart from the plain end of the file.
    if (reader->read_failed()) {
      // The merged points would silently lack the rest of this file.
      failed_name = names[next_file - 1];
      failed = true;
      // The reader is dropped without end_file, so the counts of a partly read file are not added.
      reader.reset();
      return false;
    }
    end_file();
  }
}

// Keeps the header, boxes and counts_known from open(), so files already counted are not counted
// again; false only when there are no names.
bool LASreaderMerged::reopen() {
  if (reader) {
    reader->close();
    reader.reset();
  }
  next_file = 0;
  opened_for_points = 0;
  points_done = 0;
  failed = false;
  return !names.empty();
}

// The argument is ignored; only the current file's reader is closed.
void LASreaderMerged::close(bool) {
  if (reader) {
    reader->close();
    reader.reset();
  }
}

// The filter, the transform and the area go to each file's reader, where an
// index can serve the area; the merged points are not tested again.
void LASreaderMerged::attach_filter(LASpointFilter* new_filter) {
  // The base keeps the filter for files opened later, and the file being read gets it at once.
  LASreader::attach_filter(new_filter);
  if (reader) reader->attach_filter(new_filter);
}

void LASreaderMerged::attach_transform(LASpointTransform* new_transform) {
  LASreader::attach_transform(new_transform);
  if (reader) reader->attach_transform(new_transform);
}

bool LASreaderMerged::inside_clear() {
  LASreader::inside_clear();
  if (reader) reader->inside_clear();
  return true;
}

// The base records the area that misses_area tests for the files still to come; the current file
// gets it at once. Always reports success.
bool LASreaderMerged::inside_tile(float ll_x, float ll_y, float size) {
  LASreader::inside_tile(ll_x, ll_y, size);
  if (reader) apply_area(*reader);
  return true;
}

bool LASreaderMerged::inside_circle(double center_x, double center_y, double radius) {
  LASreader::inside_circle(center_x, center_y, radius);
  if (reader) apply_area(*reader);
  return true;
}

bool LASreaderMerged::inside_rectangle(double min_x, double min_y, double max_x, double max_y) {
  LASreader::inside_rectangle(min_x, min_y, max_x, max_y);
  if (reader) apply_area(*reader);
  return true;
}

}  // namespace tinrise

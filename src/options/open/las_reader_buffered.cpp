/*
 * Reads one tile and then the points of neighbouring files that lie within the buffer distance of
 * the tile's header box. open opens the tile through the factory and copies its header. When
 * neighbours are named, load_buffer keeps those whose boxes meet the widened rectangle and reads
 * their points through one merged reader into fixed-size blocks of raw records. It then grows the
 * header's box and counts to cover them. read_record gives the tile's points first and the stored
 * points after them; reopen starts the tile again and keeps the blocks, and remove_buffer drops
 * them and restores the tile's header.
 */
#include "options/open/las_reader_buffered.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "las/core/las_item_raw.h"
#include "las/io/las_point_counts.h"
#include "las/io/las_writer.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_reader_merged.h"
#include "options/open/merged_quantization.h"

namespace tinrise {

LASreaderBuffered::LASreaderBuffered(LASreaderFactory& opener) : opener(opener) {}

LASreaderBuffered::~LASreaderBuffered() = default;

// The filter and the transform are handed to every new tile reader, so reopen, which opens the
// tile again, gets them too.
bool LASreaderBuffered::open_tile() {
  tile = opener.open_file(tile_name);
  if (!tile) {
    std::fprintf(stderr, "ERROR: opening '%s'\n", tile_name.c_str());
    return false;
  }
  if (tile_filter) tile->attach_filter(tile_filter);
  if (tile_transform) tile->attach_transform(tile_transform);
  return true;
}

bool LASreaderBuffered::open() {
  if (tile_name.empty()) {
    std::fprintf(stderr, "ERROR: no input name\n");
    return false;
  }
  if (!open_tile()) return false;
  // Every counter starts at zero and the blocks are emptied, so calling open again builds the
  // buffer anew instead of adding to it.
  failed = false;
  tile_format = tile->format_code();
  // The header the caller sees starts as a copy of the tile's, and load_buffer widens it.
  // tile_header and tile_quantizer keep the tile's own values for remove_buffer and for
  // requantizing the buffer points.
  header = tile->header;
  tile_header = tile->header;
  tile_quantizer = static_cast<const LAScoordinateQuantizer&>(tile->header);
  requantize = false;
  // The point takes the tile's items, so buffer points copied in from the neighbours are stored
  // and loaded in this same item layout.
  if (!point.init(&header, tile->point.items, &header)) return false;
  point_count = tile->point_count;
  points_done = 0;
  delivered = 0;
  buffered = 0;
  blocks.clear();
  // With no neighbour names no buffer is loaded, and the header stays exactly the tile's.
  if (!neighbor_names.empty() && !load_buffer()) return false;
  return true;
}

bool LASreaderBuffered::load_buffer() {
  // The tile's box grows by buffer_size on every side: a tile from 0 to 1000 in x with buffer 25
  // gives -25 to 1025.
  const double min_x = header.min_x - buffer_size, min_y = header.min_y - buffer_size;
  const double max_x = header.max_x + buffer_size, max_y = header.max_y + buffer_size;
  // The tile's own count, counts by return and box go into vlr_lasoriginal before the header's box
  // and counts are widened to include the buffer.
  LASvlrOriginal original;
  original.number_of_point_records = point_count;
  for (int r = 1; r <= 15; r++) original.number_of_points_by_return[r - 1] = header_count_by_return(header, r);
  original.min_x = header.min_x;
  original.max_x = header.max_x;
  original.min_y = header.min_y;
  original.max_y = header.max_y;
  original.min_z = header.min_z;
  original.max_z = header.max_z;
  header.vlr_lasoriginal = original;

  // Only the neighbours whose boxes meet the rectangle are opened: their
  // boxes come from a box index, or from their headers, which the opener
  // reads once in a run however many tiles and passes ask. A tile among
  // thousands thus opens its few true neighbours, not the whole list.
  std::vector<std::string> near;
  for (const std::string& name : neighbor_names) {
    LASfileBox box;
    if (!opener.file_box(name, box)) {
      std::fprintf(stderr, "ERROR: opening neighbor '%s'\n", name.c_str());
      return false;
    }
    // Because misses_rectangle includes its edges, a neighbour whose box only touches the widened
    // rectangle is still read.
    if (!box.misses_rectangle(min_x, min_y, max_x, max_y)) near.push_back(name);
  }
  // The array is indexed by return number, so index 0 stays unused. It starts from the tile's
  // counts, and read_neighbors adds the buffer points to it.
  std::int64_t by_return[16] = {};
  for (int r = 1; r <= 15; r++) by_return[r] = header_count_by_return(header, r);
  LASpointInventory box;
  if (!near.empty() && !read_neighbors(near, min_x, min_y, max_x, max_y, by_return, box)) return false;
  // With no near neighbour, box is still empty and `buffered` is 0, so only the counts are
  // rewritten with the tile's own values.
  extend_box(header, box);
  point_count += buffered;
  set_point_counts(header, point_count, by_return);
  if (!quiet) std::fprintf(stderr, "LASreaderBuffered: adding %u buffer points.\n", static_cast<unsigned>(buffered));
  // The widened box may not fit the tile's 32-bit quantization; the result is kept so that
  // read_record re-expresses every point in the header's new quantization.
  requantize = fit_box_into_32_bits(header);
  return true;
}

bool LASreaderBuffered::read_neighbors(const std::vector<std::string>& names, double min_x, double min_y, double max_x,
                                       double max_y, std::int64_t by_return[16], LASpointInventory& box) {
  // The neighbours are read as one merged input in the tile's quantization.
  LASreaderMerged neighbors(opener);
  for (const std::string& name : names) {
    if (!neighbors.add_file_name(name.c_str())) {
      std::fprintf(stderr, "ERROR: opening neighbor '%s'\n", name.c_str());
      return false;
    }
  }
  const double scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const double offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  neighbors.set_scale_factor(scale);
  neighbors.set_offset(offset);
  neighbors.set_fit_box(false);
  if (!neighbors.open()) {
    std::fprintf(stderr, "ERROR: opening neighbor '%s'\n",
                 neighbors.failed_file().empty() ? names.front().c_str() : neighbors.failed_file().c_str());
    return false;
  }
  const LASheader& n = neighbors.header;
  // Different point formats or record lengths only bring a warning: each neighbour point is copied
  // into this reader's point, which has the tile's items.
  if (n.point_data_format != header.point_data_format) {
    std::fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", header.point_data_format,
                 n.point_data_format);
  }
  if (n.point_data_record_length != header.point_data_record_length) {
    std::fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", header.point_data_record_length,
                 n.point_data_record_length);
  }
  // Neighbour points pass through the same filter and transform as the tile's points.
  // inside_rectangle then keeps only those within the widened rectangle.
  if (tile_filter) neighbors.attach_filter(tile_filter);
  if (tile_transform) neighbors.attach_transform(tile_transform);
  neighbors.inside_rectangle(min_x, min_y, max_x, max_y);

  while (neighbors.next_point()) {
    point = neighbors.point;
    if (!store_point()) {
      std::fprintf(stderr, "ERROR: cannot allocate memory for %" PRId64 " buffer points of '%s'\n", buffered + 1,
                   tile_name.c_str());
      return false;
    }
    const int r = point.extended_form ? point.extended_return_number : point.return_number;
    // Only returns 1 to 5 are counted here, whichever form the point has.
    if (r >= 1 && r <= 5) by_return[r]++;
    box.add(point);
  }
  // next_point returns false both at the end and on a failure, so read_failed separates the two.
  if (neighbors.read_failed()) {
    std::fprintf(stderr, "ERROR: opening neighbor '%s'\n",
                 neighbors.failed_file().empty() ? names.front().c_str() : neighbors.failed_file().c_str());
    return false;
  }
  neighbors.close();
  return true;
}

// Records are kept in blocks of block_points records each. A new block is allocated when slot is
// 0, that is, at the 1st, 10001st, 20001st buffer point and so on. POINT14 items are converted
// into their record layout and every other item is copied as it is, one after another. If the
// allocation throws bad_alloc, false is returned and `buffered` does not change.
bool LASreaderBuffered::store_point() {
  const std::int64_t slot = buffered % block_points;
  if (slot == 0) {
    try {
      blocks.push_back(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(block_points * point.point_size)));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::uint8_t* record = blocks.back().get() + slot * point.point_size;
  for (std::size_t i = 0; i < point.items.size(); i++) {
    if (point.items[i].type == LASitem::POINT14) {
      point14_item_to_record(point.item_pointers[i], record);
    } else {
      std::memcpy(record, point.item_pointers[i], point.items[i].size);
    }
    record += point.items[i].size;
  }
  buffered++;
  return true;
}

void LASreaderBuffered::load_point(std::int64_t index) {
  // The block is index / block_points and the slot is the remainder: index 23456 is slot 3456 of
  // block 2.
  const std::uint8_t* record =
      blocks[static_cast<std::size_t>(index / block_points)].get() + (index % block_points) * point.point_size;
  for (std::size_t i = 0; i < point.items.size(); i++) {
    if (point.items[i].type == LASitem::POINT14) {
      point14_record_to_item(record, point.item_pointers[i]);
    } else {
      std::memcpy(point.item_pointers[i], record, point.items[i].size);
    }
    record += point.items[i].size;
  }
}

bool LASreaderBuffered::read_record() {
  // The tile is read to its end before any buffer point. At the end it is closed and released, so
  // later calls go straight to the blocks, and a read failure sets failed and stops without giving
  // buffer points.
  if (tile) {
    if (tile->next_point()) {
      point = tile->point;
      if (requantize) requantize_point(point, tile->point, header);
      points_done++;
      return true;
    }
    if (tile->read_failed()) {
      failed = true;
      return false;
    }
    tile->close();
    tile.reset();
  }
  if (delivered >= buffered) return false;
  load_point(delivered++);
  points_done++;
  // Buffer points hold integers in the tile's quantization, so each coordinate is turned into a
  // real with tile_quantizer and back into an integer with the widened header.
  if (requantize) {
    point.X = header.quantize_x(tile_quantizer.dequantize_x(point.X));
    point.Y = header.quantize_y(tile_quantizer.dequantize_y(point.Y));
    point.Z = header.quantize_z(tile_quantizer.dequantize_z(point.Z));
  }
  return true;
}

bool LASreaderBuffered::reopen() {
  // close releases the tile only. The blocks stay, and resetting delivered gives the same buffer
  // points again after the tile.
  close();
  if (!open_tile()) return false;
  points_done = 0;
  delivered = 0;
  failed = false;
  return true;
}

void LASreaderBuffered::remove_buffer() {
  blocks.clear();
  // shrink_to_fit gives back the vector's own storage as well as the blocks.
  blocks.shrink_to_fit();
  buffered = 0;
  delivered = 0;
  header = tile_header;
  // The rectangle kept aside for an area query is set to the tile's box, because the header is the
  // tile's again.
  if (inside) {
    // The area query is set again on this header; the box it keeps aside
    // is now the tile's own.
    saved_min_x = header.min_x;
    saved_min_y = header.min_y;
    saved_max_x = header.max_x;
    saved_max_y = header.max_y;
  }
  requantize = false;
  // If the tile is no longer open, the count comes from the restored header.
  point_count = tile ? tile->point_count : header_point_count(header);
}

// The flag is ignored, and the blocks are not touched.
void LASreaderBuffered::close(bool) {
  if (tile) {
    tile->close();
    tile.reset();
  }
}

// The filter is kept for the neighbours' reader and for later tiles, and it is handed to the tile
// at once if one is open. The same holds for the transform below.
void LASreaderBuffered::attach_filter(LASpointFilter* new_filter) {
  tile_filter = new_filter;
  if (tile) tile->attach_filter(new_filter);
}

void LASreaderBuffered::attach_transform(LASpointTransform* new_transform) {
  tile_transform = new_transform;
  if (tile) tile->attach_transform(new_transform);
}

}  // namespace tinrise

// The two passes over the cells of a raster: counting, then reading.
#include "formats/las_reader_raster.h"

#include <cinttypes>
#include <cstring>

#include "formats/box_quantization.h"

namespace tinrise {
namespace {

// Stdio buffer size in bytes (2.5 MiB), handed to open_cells each time the cells are opened for a
// pass.
constexpr int read_buffer = 2621440;

}  // namespace

LASreaderRaster::~LASreaderRaster() { close(); }

// Clearing cells_counted makes a later reopen run the full open again instead of reusing a header
// that no finished first pass produced.
bool LASreaderRaster::fail_open() {
  cells_counted = false;
  close();
  return false;
}

bool LASreaderRaster::read_cells_first(const char* kind, const double box[4]) {
  // The product is taken in 64 bits, so 100000 columns by 100000 rows gives 10000000000 cells
  // rather than overflowing 32 bits.
  cell_count = static_cast<std::int64_t>(ncols) * nrows;
  std::int64_t count = 0, index = 0;
  double min_z = 0.0, max_z = 0.0;
  double value;
  // The loop ends either after every cell or when read_cell fails on a short file; `index` then
  // says how many cells were read.
  for (; index < cell_count && read_cell(value); index++) {
    if (value == no_data) continue;
    // No-data cells never reach this point, so the z range covers data values only; the first data
    // value starts both ends of it.
    if (count == 0) {
      min_z = max_z = value;
    } else if (value < min_z) {
      min_z = value;
    } else if (value > max_z) {
      max_z = value;
    }
    count++;
  }
  // A short file is not an error: the counted points stand, and only the warning tells how far the
  // reading got.
  if (index < cell_count) {
    std::int64_t rows_done, cols_done;
    cells_before(index, rows_done, cols_done);
    std::fprintf(stderr, "WARNING: end-of-file after %d of %d rows and %d of %d cols. read %" PRId64 " points\n",
                 static_cast<int>(rows_done), nrows, static_cast<int>(cols_done), ncols, count);
  }
  // With no data at all the z range stays 0.0 to 0.0 and the header announces zero points.
  if (count == 0) std::fprintf(stderr, "WARNING: %s raster contains only no data values\n", kind);

  header.point_data_format = 0;
  header.point_data_record_length = 20;
  // Only counts above 4294967295 switch to the 375-byte header; the point data offset moves by the
  // same number of bytes the header grows.
  if (count > 0xFFFFFFFFLL) {
    // Counts beyond 32 bits need the LAS 1.4 header.
    header.offset_to_point_data += 375u - header.header_size;
    header.header_size = 375;
    header.version_minor = 4;
    header.number_of_point_records = 0;
  } else {
    header.number_of_point_records = static_cast<std::uint32_t>(count);
    header.number_of_points_by_return[0] = static_cast<std::uint32_t>(count);
  }
  header.extended_number_of_point_records = static_cast<std::uint64_t>(count);
  header.extended_number_of_points_by_return[0] = static_cast<std::uint64_t>(count);
  point_count = count;

  // x and y come from the grid's cell centres as the caller computed them, and z comes from the
  // range this pass found.
  double bounds[6] = {box[0], box[1], box[2], box[3], min_z, max_z};
  choose_scale_and_offset(header, bounds, nullptr, nullptr);
  // Cells far apart, or values far beyond the others (a no-data value the
  // header does not name, say), would wrap around in 32-bit integers.
  const double scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const double offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int axis = 0; axis < 3; axis++) {
    for (int side = 0; side < 2; side++) {
      // Each end of each axis is checked: at scale 0.01 and offset 0, a z of 30000000 gives
      // 3000000000, outside 32 bits, and the open fails.
      const double integer = (bounds[2 * axis + side] - offsets[axis]) / scales[axis];
      if (integer > -2147483648.5 && integer < 2147483647.5) continue;
      std::fprintf(stderr, "ERROR: %s raster '%s' spans %g to %g in %c, beyond 32-bit integers at scale factor %g\n",
                   kind, file_name.c_str(), bounds[2 * axis], bounds[2 * axis + 1], "xyz"[axis], scales[axis]);
      return false;
    }
  }
  quantize_bounding_box(header, bounds);
  header.min_x = bounds[0];
  header.max_x = bounds[1];
  header.min_y = bounds[2];
  header.max_y = bounds[3];
  header.min_z = bounds[4];
  header.max_z = bounds[5];
  // The quantization is kept before any re-scaling changes the header, so read_record turns cell
  // values into integers with the file's own scale and offset.
  file_quantizer = header;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) return false;
  // Each cell is one return of its own.
  point.return_number = 1;
  point.number_of_returns = 1;

  // Closing and reopening restarts at cells_start for the second pass, now with the large read
  // buffer.
  std::fclose(file);
  file = nullptr;
  if (!open_cells(read_buffer)) {
    std::fprintf(stderr, "ERROR: cannot reopen file '%s'\n", file_name.c_str());
    return false;
  }
  cell_index = 0;
  points_done = 0;
  cells_counted = true;
  return true;
}

// setvbuf has to come before any read on the new stream; false if either the open or the seek to
// the first cell fails.
bool LASreaderRaster::open_cells(int buffer_size) {
  file = std::fopen(file_name.c_str(), "rb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IOFBF, static_cast<std::size_t>(buffer_size));
  return std::fseek(file, cells_start, SEEK_SET) == 0;
}

bool LASreaderRaster::read_record() {
  if (file == nullptr) return false;
  double value;
  // Reading stops after point_count points even if more data cells follow, so the points delivered
  // never exceed what the header announces.
  while (points_done < point_count && cell_index < cell_count) {
    if (!read_cell(value)) break;
    // The index is taken before the increment, so cell_centre gets the position of the cell just
    // read.
    const std::int64_t index = cell_index++;
    if (value == no_data) continue;
    double x, y;
    cell_centre(index, x, y);
    point.X = file_quantizer.quantize_x(x);
    point.Y = file_quantizer.quantize_y(y);
    point.Z = file_quantizer.quantize_z(value);
    rescale_point();
    points_done++;
    return true;
  }
  return false;
}

// Before a first pass has completed, reopen has to run the whole open to build the header; after
// it, only the cells are opened again.
bool LASreaderRaster::reopen(const char* name) {
  // The header stays as the first pass made it.
  if (name == nullptr) {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (file) std::fclose(file);
  file = nullptr;
  file_name = name;
  if (!cells_counted) return open(name);
  if (!open_cells(read_buffer)) {
    std::fprintf(stderr, "ERROR: cannot reopen file '%s'\n", name);
    return false;
  }
  cell_index = 0;
  points_done = 0;
  return true;
}

// Backward seeks start again from the first cell; forward seeks read and discard points one by
// one, so any seek costs time in proportion to the points passed.
bool LASreaderRaster::seek(std::int64_t index) {
  if (file == nullptr || index < 0 || index > point_count) return false;
  if (index < points_done) {
    std::fclose(file);
    file = nullptr;
    if (!open_cells(read_buffer)) return false;
    cell_index = 0;
    points_done = 0;
  }
  while (points_done < index) {
    if (!read_record()) return false;
  }
  return true;
}

// The stream is closed whatever close_stream says.
void LASreaderRaster::close(bool close_stream) {
  (void)close_stream;
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace tinrise

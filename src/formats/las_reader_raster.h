// What the readers of elevation rasters share: every cell whose value is not
// the no-data value becomes one point at the cell's centre with the value as
// its z. A first pass over the cells counts them and finds the z range; the
// quantization is then chosen as for text points, and the cells are read
// again for the points.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/las_reader_vendor.h"

namespace tinrise {

class LASreaderRaster : public LASreaderVendor {
 public:
  ~LASreaderRaster() override;

  bool reopen(const char* file_name) override;
  bool seek(std::int64_t index) override;
  void close(bool close_stream = true) override;

  std::int32_t cols() const { return ncols; }
  std::int32_t rows() const { return nrows; }

 protected:
  // Opens the file again for reading, with a stdio buffer of `buffer_size`
  // bytes, positioned at the first cell.
  bool open_cells(int buffer_size);
  // The value of the next cell in the file's order; false at the end.
  virtual bool read_cell(double& value) = 0;
  // The centre of the cell at `index` in the file's order.
  virtual void cell_centre(std::int64_t index, double& x, double& y) const = 0;
  // The whole rows and the cells of the next row before the cell at `index`
  // (for rasters stored by columns: the cells of the next column and the
  // whole columns).
  virtual void cells_before(std::int64_t index, std::int64_t& rows, std::int64_t& cols) const {
    rows = index / ncols;
    cols = index % ncols;
  }

  // After the format's header is read: counts the cells with data, puts
  // the point count, the quantization and the box (x and y from the grid's
  // cell centres, `box` holding min_x, max_x, min_y, max_y) into the header,
  // and opens the cells again for reading. `kind` names the format in the
  // messages ("ASC", "BIL", "DTM"). False after a message.
  bool read_cells_first(const char* kind, const double box[4]);
  bool fail_open();

  std::FILE* file = nullptr;
  std::string file_name;
  std::int32_t ncols = 0, nrows = 0;
  double no_data = -9999.0;
  long cells_start = 0;  // file offset of the first cell

 private:
  bool read_record() override;

  bool cells_counted = false;    // the header is the first pass's
  std::int64_t cell_count = 0;   // ncols × nrows
  std::int64_t cell_index = 0;   // of the next cell read
  LAScoordinateQuantizer file_quantizer;  // before any re-scaling
};

}  // namespace tinrise

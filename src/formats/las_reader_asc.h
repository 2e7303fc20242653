// Reads ESRI ASCII grids: a header of keywords (ncols, nrows, the lower left
// corner or centre, cellsize, nodata_value) and then the cell values, rows
// from north to south, each from west to east.
#pragma once

#include <cstdint>

#include "formats/las_reader_raster.h"

namespace tinrise {

class LASreaderASC : public LASreaderRaster {
 public:
  LASreaderASC() = default;

  // A comma in a number is its decimal separator.
  void set_comma_not_point(bool value) { comma_not_point = value; }
  bool open(const char* file_name) override;
  int format_code() const override { return 8; }

  double lower_left_centre_x() const { return xll_centre; }
  double lower_left_centre_y() const { return yll_centre; }
  double cell_size() const { return cellsize; }

 protected:
  bool read_cell(double& value) override;
  void cell_centre(std::int64_t index, double& x, double& y) const override;

 private:
  bool read_header();
  // The next blank-separated word of the file into `word`; false at the end.
  bool next_word(char* word, int capacity);
  // The number the word holds, or `otherwise`.
  double number_of(char* word, double otherwise) const;

  bool comma_not_point = false;
  double xll_centre = 0.0, yll_centre = 0.0, cellsize = 0.0;
};

}  // namespace tinrise

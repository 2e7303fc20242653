// Reads BIL elevation rasters: the binary cells, a header file beside them
// (".hdr": size, cell layout, no-data value, position) and an optional world
// file (".blw") whose position wins over the header's.
#pragma once

#include <cstdint>
#include <string>

#include "formats/las_reader_raster.h"

namespace tinrise {

class LASreaderBIL : public LASreaderRaster {
 public:
  LASreaderBIL() = default;

  bool open(const char* file_name) override;
  int format_code() const override { return 9; }

  double upper_left_x() const { return ulxmap; }
  double upper_left_y() const { return ulymap; }
  double x_dim() const { return xdim; }
  double y_dim() const { return ydim; }

 protected:
  bool read_cell(double& value) override;
  void cell_centre(std::int64_t index, double& x, double& y) const override;

 private:
  bool read_hdr_file(const std::string& stem, const std::string& tail);
  bool read_world_file(const std::string& stem, const std::string& tail);

  std::int32_t nbands = 0, nbits = 0;
  bool float_cells = false, signed_cells = false;
  double ulxmap = 0.0, ulymap = 0.0;
  double xdim = 0.0, ydim = 0.0;
  bool have_ulx = false, have_uly = false;
  int cell_bytes = 0;
  float cell_no_data = -9999.0f;
};

}  // namespace tinrise

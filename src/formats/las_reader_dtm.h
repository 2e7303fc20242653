// Reads PLANS-PC binary DTM rasters: a 200-byte header (grid origin and
// spacing, size, cell type, units, coordinate system and datums) followed by
// the cells column by column from the west, each column from the south. The
// coordinate system becomes GeoTIFF keys in the header.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/las_reader_raster.h"

namespace tinrise {

struct LASdtmGeoKey {
  std::uint16_t key_id;
  std::uint16_t value;
};

// The GeoTIFF keys a DTM header's coordinate system, zone, units and datums
// give, in the order they are stored; codes that give none are reported.
std::vector<LASdtmGeoKey> dtm_geo_keys(int coordinate_system, int coordinate_zone, int horizontal_datum,
                                       int horizontal_units, int vertical_units, int vertical_datum);

class LASreaderDTM : public LASreaderRaster {
 public:
  LASreaderDTM() = default;

  bool open(const char* file_name) override;
  int format_code() const override { return 9; }

  double x_dim() const { return xdim; }
  double y_dim() const { return ydim; }
  int data_type() const { return cell_type; }

 protected:
  bool read_cell(double& value) override;
  void cell_centre(std::int64_t index, double& x, double& y) const override;
  void cells_before(std::int64_t index, std::int64_t& rows, std::int64_t& cols) const override {
    cols = index / nrows;
    rows = index % nrows;
  }

 private:
  double first_x = 0.0, first_y = 0.0;  // centre of the south-west cell
  double xdim = 0.0, ydim = 0.0;
  int cell_type = 0;
  int cell_bytes = 2;
};

}  // namespace tinrise

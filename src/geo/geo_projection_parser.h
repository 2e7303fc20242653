// Parses the projection options of a command line (the first parser to see
// it): the horizontal and vertical reference system of the points, for the
// source and, with the -target_ options, for a target. Answers the GeoTIFF
// keys that the height pass writes into output headers and echoes its
// options for the child processes of a multi-core run. It never changes
// coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tinrise {

struct GeoKeyEntry {
  std::uint16_t key_id;
  std::uint16_t tiff_tag_location;  // 0: value_offset is the value; 34736: an index into the doubles
  std::uint16_t count;
  std::uint16_t value_offset;
};

enum class GeoProjectionKind {
  utm = 0,
  lambert_conformal_conic = 1,
  transverse_mercator = 2,
  longitude_latitude = 3,
  latitude_longitude = 4,
  earth_centered = 5,
  albers_equal_area = 6,
  hotine_oblique_mercator = 7,
  oblique_stereographic = 8,
};

// One projection. Distances are metres, angles degrees.
struct GeoProjection {
  GeoProjectionKind kind = GeoProjectionKind::utm;
  std::uint16_t epsg_code = 0;  // set when the projection came from an EPSG code
  std::string name;             // what the user named it, for messages
  // UTM
  int utm_zone = 0;
  char utm_letter = 0;
  bool utm_northern = false;
  bool utm_auto = false;  // '-target_utm auto': the zone is chosen later
  double utm_central_meridian = 0.0;
  // Conic, cylindrical and oblique projections. Albers and oblique Mercator
  // keep their centre in the latitude of origin and the meridian.
  double false_easting_meter = 0.0;
  double false_northing_meter = 0.0;
  double latitude_of_origin = 0.0;
  double longitude_of_meridian = 0.0;
  double first_std_parallel = 0.0;
  double second_std_parallel = 0.0;
  double scale_factor = 1.0;
  double azimuth = 0.0;               // oblique Mercator
  double rectified_grid_angle = 0.0;  // oblique Mercator
};

class GeoProjectionParser final {
 public:
  GeoProjectionParser();

  // Visits arguments 1 to argc - 1, consumes and blanks its options, stops
  // with true at "-h" or "-help", and prints a message and returns false for
  // an option it cannot use.
  bool parse(int argc, char* argv[]);
  // Without the lines that say which datum, ellipsoid or projection it uses.
  void set_quiet(bool value) { quiet = value; }

  bool has_projection(bool source = true) const { return (source ? source_projection : target_projection).has_value(); }
  bool has_source_projection() const { return has_projection(true); }
  const std::optional<GeoProjection>& projection(bool source = true) const {
    return source ? source_projection : target_projection;
  }

  // Key entries (without the four-value directory header, in increasing key
  // id as GeoTIFF asks) and double parameters of the source or target
  // projection; false, with nothing, when it has none.
  bool get_geo_keys(std::vector<GeoKeyEntry>& keys, std::vector<double>& doubles, bool source = true) const;

  // The options that set the same projections, units and vertical datum
  // again, each followed by a blank.
  std::string echo() const;

  // The unit words of the source's last unit options ("meter", "feet",
  // "surveyfeet"), null when none was given.
  const char* coordinate_unit_name() const { return coordinate_unit_word; }
  const char* elevation_unit_name() const { return elevation_unit_word; }

  // Where pcs.csv and gcs.csv are read; by default serf/geo beside the
  // running executable, else (per table) share/tinrise/geo of the prefix the
  // executable is installed in. A folder set here is the only one.
  void set_table_folder(std::string folder) {
    table_folder = std::move(folder);
    installed_table_folder.clear();
  }
  const std::string& get_table_folder() const { return table_folder; }

  int datum_code() const { return datum; }
  const std::string& datum_name() const { return datum_short_name; }
  const std::string& datum_long_name_or_empty() const { return datum_long_name; }
  int ellipsoid_id() const { return ellipsoid; }
  // Metres per unit of x and y, and of z.
  double meter_per_unit(bool source = true) const { return source ? source_unit : target_unit; }
  double elevation_meter_per_unit(bool source = true) const {
    return source ? source_elevation_unit : target_elevation_unit;
  }
  int vertical_code() const { return vertical; }
  int geoid_code() const { return geoid; }
  double get_target_precision() const { return target_precision; }
  double get_target_elevation_precision() const { return target_elevation_precision; }

  // What setting an EPSG code came to; a missing table has printed its own
  // lines, any other failure a line saying why.
  enum class EpsgResult { set, unknown, no_table };
  EpsgResult set_epsg_code(int code, bool source);

  // EPSG code of a UTM projection: the stored one, else derived from the
  // datum and ellipsoid; 0 after a message when there is none.
  std::uint16_t utm_epsg_code(const GeoProjection& utm) const;

 private:
  bool quiet = false;
  bool parse_datum_option(const char* option);
  bool parse_vertical_option(const char* option);
  bool parse_unit_option(const char* option);
  int parse_utm(int argc, char* argv[], int i, bool source);
  int parse_epsg(int argc, char* argv[], int i, bool source);
  int parse_state_plane(int argc, char* argv[], int i, bool source, bool nad83);
  int parse_projection_with_parameters(int argc, char* argv[], int i, bool source, GeoProjectionKind kind);
  void set_datum(int code, const char* short_name, const char* long_name, int ellipsoid_id);
  void set_projection(bool source, GeoProjection projection);
  std::string table_path(const char* name) const;
  void print_missing_table(const char* name) const;
  EpsgResult set_epsg_from_tables(int code, bool source);

  std::optional<GeoProjection> source_projection;
  std::optional<GeoProjection> target_projection;
  int datum;
  std::string datum_short_name;
  std::string datum_long_name;
  int ellipsoid;
  double source_unit = 1.0;
  double target_unit = 1.0;
  double source_elevation_unit = 1.0;
  double target_elevation_unit = 1.0;
  const char* coordinate_unit_word = nullptr;
  const char* elevation_unit_word = nullptr;
  int vertical = 0;
  int geoid = 0;
  double target_precision = 0.0;
  double target_elevation_precision = 0.0;
  std::string table_folder;
  std::string installed_table_folder;
};

}  // namespace tinrise

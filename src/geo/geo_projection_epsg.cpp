// EPSG codes: the UTM, geographic, earth-centred and national grid codes
// known without a table, and every other code through pcs.csv and gcs.csv.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "common/number_text.h"
#include "geo/geo_epsg_table.h"
#include "geo/geo_projection_parser.h"
#include "geo/geo_reference.h"

namespace tinrise {
namespace {

// The kind of quantity a unit converts to. RowParameters::get refuses a unit whose kind differs
// from the one asked for.
enum class UnitType { length, angle, scale };

struct ParameterUnit {
  int code;
  UnitType type;
  // The raw value is multiplied by this: with a factor of 0.3048, 1000 becomes 304.8.
  double factor;  // to metres, degrees or unity
};

// EPSG units of measure a projection parameter may come in (the factors are
// EPSG's). 9110, sexagesimal degrees, is read from the digits instead.
const ParameterUnit parameter_units[] = {
    {9001, UnitType::length, 1.0},
    {9002, UnitType::length, 0.3048},
    {9003, UnitType::length, 1200.0 / 3937.0},
    {9005, UnitType::length, 0.3047972654},
    {9031, UnitType::length, 1.0000135965},
    {9036, UnitType::length, 1000.0},
    {9037, UnitType::length, 0.9143917962},
    {9039, UnitType::length, 0.201166195164},
    {9040, UnitType::length, 0.914398414616029},
    {9041, UnitType::length, 0.304799471538676},
    {9042, UnitType::length, 20.1167651215526},
    {9062, UnitType::length, 20.1167824943759},
    {9084, UnitType::length, 0.914398530744441},
    {9094, UnitType::length, 0.304799710181509},
    {9098, UnitType::length, 0.201168},
    {9301, UnitType::length, 20.116756},
    {9101, UnitType::angle, 180.0 / std::numbers::pi},
    {9102, UnitType::angle, 1.0},
    {9103, UnitType::angle, 1.0 / 60.0},
    {9104, UnitType::angle, 1.0 / 3600.0},
    {9105, UnitType::angle, 0.9},
    {9122, UnitType::angle, 1.0},
    {9201, UnitType::scale, 1.0},
};
constexpr int sexagesimal_degrees = 9110;

// DDD.MMSSsss as written in the table: degrees, two digits of minutes, two
// of seconds and their decimals. Read from the text, not the double, so that
// 41.45 is 41 degrees 45 minutes and not 41 degrees 44 minutes 59.99...
bool read_sexagesimal(const std::string& text, double& degrees) {
  // Leading spaces are skipped, and a sign is taken once.
  std::size_t p = text.find_first_not_of(' ');
  if (p == std::string::npos) return false;
  const bool negative = text[p] == '-';
  if (text[p] == '-' || text[p] == '+') p++;
  const std::size_t dot = text.find('.', p);
  const std::string whole = text.substr(p, dot == std::string::npos ? std::string::npos : dot - p);
  // Trailing spaces go only from the fraction; a value without a point keeps them in `whole`,
  // which then fails the digit check.
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == ' ') fraction.pop_back();
  // A bare sign or point gives false.
  if (whole.empty() && fraction.empty()) return false;
  // Only digits may follow the sign and point, so exponents or other text are refused.
  for (char c : whole + fraction) {
    if (c < '0' || c > '9') return false;
  }
  // Pads to four digits: "41.45" gives fraction "4500", so 45 minutes and 0 seconds, which is
  // 41.75 degrees. "-12.3015305" gives 30 minutes and 15.305 seconds, which is -12.50425 degrees.
  if (fraction.size() < 4) fraction.resize(4, '0');
  const double minutes = std::atof(fraction.substr(0, 2).c_str());
  // Digits after the first four become the seconds' decimals; with exactly four, the text is "SS."
  // and atof still reads SS.
  const double seconds = std::atof((fraction.substr(2, 2) + "." + fraction.substr(4)).c_str());
  // Minutes or seconds of 60 or more are not sexagesimal and are refused.
  if (minutes >= 60.0 || seconds >= 60.0) return false;
  // An empty whole part, as in ".3000", reads as 0 degrees.
  const double value = std::atof(whole.empty() ? "0" : whole.c_str()) + minutes / 60.0 + seconds / 3600.0;
  degrees = negative ? -value : value;
  return true;
}

// The parameters of the found pcs.csv row, by EPSG parameter code.
class RowParameters {
 public:
  explicit RowParameters(const GeoEpsgTable& table) : table(table) {}

  // The value of parameter `code` in metres, degrees or unity; false when
  // the row lacks it or gives it in a unit of another kind.
  bool get(int code, UnitType type, double& value) const {
    // Columns 1 to 7 are searched. The first one whose code matches decides: a bad unit or value
    // there returns false without looking further.
    for (char n = '1'; n <= '7'; n++) {
      char code_column[] = "PARAMETER_CODE_n", unit_column[] = "PARAMETER_UOM_n", column[] = "PARAMETER_VALUE_n";
      // sizeof minus 2 is the index of the 'n' before the terminating NUL, so for '3' the names
      // end in "_3".
      code_column[sizeof(code_column) - 2] = unit_column[sizeof(unit_column) - 2] = column[sizeof(column) - 2] = n;
      int parameter_code = 0;
      // A missing or non-numeric code column is passed over like a non-matching one.
      if (!table.integer(code_column, parameter_code) || parameter_code != code) continue;
      int unit = 0;
      if (!table.integer(unit_column, unit)) return false;
      // Sexagesimal values only serve angles and are read from the field's text, not from its
      // double.
      if (unit == sexagesimal_degrees) {
        return type == UnitType::angle && read_sexagesimal(table.text(column), value);
      }
      double raw = 0.0;
      if (!table.real(column, raw)) return false;
      // The unit must match both code and kind. A length asked for in an angle unit, or an
      // unlisted unit code, gives false.
      for (const ParameterUnit& u : parameter_units) {
        if (u.code == unit && u.type == type) {
          value = raw * u.factor;
          return true;
        }
      }
      return false;
    }
    return false;
  }

 private:
  const GeoEpsgTable& table;
};

constexpr int method_transverse_mercator = 9807;
constexpr int method_lambert_2sp = 9802;
constexpr int method_lambert_1sp = 9801;
constexpr int method_albers = 9822;
constexpr int method_oblique_mercator_a = 9812;
constexpr int method_oblique_mercator_b = 9815;
constexpr int method_oblique_stereographic = 9809;

// Reads the parameters of `method` into `p`; false when one is missing or
// unreadable. `scan_name` names the method in the failure message.
bool read_parameters(int method, const RowParameters& row, GeoProjection& p, const char*& scan_name) {
  using enum UnitType;
  // Each case sets scan_name before reading. The caller can then tell a known method with bad
  // parameters (name set, false) from an unknown one (null).
  switch (method) {
    case method_transverse_mercator:
      scan_name = "TM";
      p.kind = GeoProjectionKind::transverse_mercator;
      // && stops at the first missing parameter, leaving the later fields of `p` as they were.
      return row.get(8801, angle, p.latitude_of_origin) && row.get(8802, angle, p.longitude_of_meridian) &&
             row.get(8805, scale, p.scale_factor) && row.get(8806, length, p.false_easting_meter) &&
             row.get(8807, length, p.false_northing_meter);
    case method_lambert_2sp:
    case method_albers:
      // Both methods read the same parameter codes and differ only in kind and message name.
      scan_name = method == method_albers ? "AEAC" : "LCC(2SP)";
      p.kind =
          method == method_albers ? GeoProjectionKind::albers_equal_area : GeoProjectionKind::lambert_conformal_conic;
      return row.get(8821, angle, p.latitude_of_origin) && row.get(8822, angle, p.longitude_of_meridian) &&
             row.get(8823, angle, p.first_std_parallel) && row.get(8824, angle, p.second_std_parallel) &&
             row.get(8826, length, p.false_easting_meter) && row.get(8827, length, p.false_northing_meter);
    case method_lambert_1sp:
      scan_name = "LCC(1SP)";
      p.kind = GeoProjectionKind::lambert_conformal_conic;
      if (!row.get(8801, angle, p.latitude_of_origin) || !row.get(8802, angle, p.longitude_of_meridian) ||
          !row.get(8805, scale, p.scale_factor) || !row.get(8806, length, p.false_easting_meter) ||
          !row.get(8807, length, p.false_northing_meter)) {
        return false;
      }
      // One standard parallel: the cone touches at the latitude of origin.
      p.first_std_parallel = p.second_std_parallel = p.latitude_of_origin;
      return true;
    case method_oblique_mercator_a:
    case method_oblique_mercator_b: {
      scan_name = "HOM";
      p.kind = GeoProjectionKind::hotine_oblique_mercator;
      // The two variants read false easting and northing from different parameter codes: 8816 and
      // 8817 for one, 8806 and 8807 for the other.
      const bool at_centre = method == method_oblique_mercator_b;
      return row.get(8811, angle, p.latitude_of_origin) && row.get(8812, angle, p.longitude_of_meridian) &&
             row.get(8813, angle, p.azimuth) && row.get(8814, angle, p.rectified_grid_angle) &&
             row.get(8815, scale, p.scale_factor) && row.get(at_centre ? 8816 : 8806, length, p.false_easting_meter) &&
             row.get(at_centre ? 8817 : 8807, length, p.false_northing_meter);
    }
    case method_oblique_stereographic:
      scan_name = "OS";
      p.kind = GeoProjectionKind::oblique_stereographic;
      return row.get(8801, angle, p.latitude_of_origin) && row.get(8802, angle, p.longitude_of_meridian) &&
             row.get(8805, scale, p.scale_factor) && row.get(8806, length, p.false_easting_meter) &&
             row.get(8807, length, p.false_northing_meter);
    default:
      scan_name = nullptr;
      return false;
  }
}

// UTM codes known without the table: first code, last code, first zone,
// northern hemisphere, datum.
struct UtmRange {
  int first, last, first_zone;
  bool northern;
  int datum;
};
// As an example, 32633 falls in the first row: zone 1 + (32633 − 32601) = 33, northern, datum
// 4326, and central meridian 33 × 6 − 183 = 15.
const UtmRange utm_ranges[] = {
    {32601, 32660, 1, true, 4326},   {32701, 32760, 1, false, 4326},  {25828, 25838, 28, true, 4258},
    {26903, 26923, 3, true, 4269},   {32201, 32260, 1, true, 4322},   {32301, 32360, 1, false, 4322},
    {26703, 26723, 3, true, 4267},   {32401, 32460, 1, true, 4324},   {32501, 32560, 1, false, 4324},
    {28348, 28358, 48, false, 4283}, {3154, 3157, 7, true, 4617},     {3158, 3160, 14, true, 4617},
    {29118, 29122, 18, true, 4291},  {29177, 29185, 17, false, 4291},
};

}  // namespace

GeoProjectionParser::EpsgResult GeoProjectionParser::set_epsg_code(int code, bool source) {
  GeoProjection p;
  p.epsg_code = static_cast<std::uint16_t>(code);
  p.name = "EPSG " + std::to_string(code);
  int datum_of_code = 0;
  // The loop does not break, but the ranges listed do not overlap, so at most one row matches.
  for (const UtmRange& r : utm_ranges) {
    if (code < r.first || code > r.last) continue;
    p.kind = GeoProjectionKind::utm;
    p.utm_zone = r.first_zone + (code - r.first);
    p.utm_northern = r.northern;
    p.utm_letter = r.northern ? 'N' : 'M';
    p.utm_central_meridian = p.utm_zone * 6.0 - 183.0;
    datum_of_code = r.datum;
  }
  // Neither code lies in a UTM range, so this replaces no UTM setting.
  if (code == 21781 || code == 23700) {
    // The Swiss and Hungarian national grids are oblique Mercator
    // projections centred on their country (EPSG's published parameters).
    const bool swiss = code == 21781;
    p.kind = GeoProjectionKind::hotine_oblique_mercator;
    p.name = swiss ? "CH1903 / LV03" : "EOV / HD72 / Hungarian National Grid";
    // Degrees, minutes and seconds are turned into decimal degrees, for example 46 + 57/60 +
    // 8.66/3600 for the Swiss latitude.
    p.latitude_of_origin = swiss ? 46.0 + 57.0 / 60.0 + 8.66 / 3600.0 : 47.0 + 8.0 / 60.0 + 39.8174 / 3600.0;
    p.longitude_of_meridian = swiss ? 7.0 + 26.0 / 60.0 + 22.5 / 3600.0 : 19.0 + 2.0 / 60.0 + 54.8584 / 3600.0;
    p.azimuth = 90.0;
    p.rectified_grid_angle = 90.0;
    p.scale_factor = swiss ? 1.0 : 0.99993;
    p.false_easting_meter = swiss ? 600000.0 : 650000.0;
    p.false_northing_meter = 200000.0;
    datum_of_code = swiss ? 4149 : 4237;
  } else if (code == 4326 || code == 4978) {
    p.kind = code == 4326 ? GeoProjectionKind::longitude_latitude : GeoProjectionKind::earth_centered;
    p.name = code == 4326 ? "longitude/latitude" : "earth-centered earth-fixed";
    datum_of_code = geo_datum_wgs84;
  }
  // Any code not handled above leaves datum_of_code at 0 and is looked up in the tables.
  if (datum_of_code == 0) return set_epsg_from_tables(code, source);
  const GeoDatum* d = geo_datum(datum_of_code);
  set_datum(d->code, d->short_name, d->long_name, d->ellipsoid_id);
  // The datum is set before the projection, for the side chosen by `source`.
  set_projection(source, std::move(p));
  return EpsgResult::set;
}

GeoProjectionParser::EpsgResult GeoProjectionParser::set_epsg_from_tables(int code, bool source) {
  GeoEpsgTable pcs;
  // Each call opens pcs.csv again and scans it from the start.
  const GeoEpsgTable::Found found = pcs.find(table_path("pcs.csv"), code);
  if (found == GeoEpsgTable::Found::no_file) {
    print_missing_table("pcs.csv");
    return EpsgResult::no_table;
  }
  if (found == GeoEpsgTable::Found::no_row) {
    std::fprintf(stderr, "EPSG code %d not found in 'pcs.csv' file\n", code);
    return EpsgResult::unknown;
  }
  // Rows are quoted in messages at most this long: a damaged table may
  // hold anything.
  const int shown = 200;
  int units = 0, gcs = 0, method = 0;
  if (!pcs.integer("UOM_CODE", units) || !pcs.integer("SOURCE_GEOGCRS_CODE", gcs) ||
      !pcs.integer("COORD_OP_METHOD_CODE", method)) {
    std::fprintf(stderr, "failed to scan units, gcs, and transform from '%.*s'\n", shown, pcs.row_text().c_str());
    return EpsgResult::unknown;
  }
  double meter_per_unit = 0.0;
  // Only three length units are accepted. The 9003 factor matches the 1200/3937 given for that
  // code in parameter_units.
  if (units == 9001) meter_per_unit = 1.0;
  if (units == 9002) meter_per_unit = 0.3048;
  if (units == 9003) meter_per_unit = 0.3048006096012;
  if (meter_per_unit == 0.0) {
    std::fprintf(stderr, "units %d of EPSG code %d not implemented.\n", units, code);
    return EpsgResult::unknown;
  }

  // The geographic system: known by itself, or through gcs.csv when its
  // ellipsoid is one of ours.
  GeoDatum gcs_datum{};
  std::string gcs_short_name, gcs_long_name;
  // A datum known without a table is copied whole; otherwise gcs.csv must name an ellipsoid.
  if (const GeoDatum* known = geo_datum(gcs)) {
    gcs_datum = *known;
    gcs_short_name = known->short_name;
    gcs_long_name = known->long_name ? known->long_name : "";
  } else {
    GeoEpsgTable gcs_table;
    const GeoEpsgTable::Found gcs_found = gcs_table.find(table_path("gcs.csv"), gcs);
    if (gcs_found == GeoEpsgTable::Found::no_file) {
      print_missing_table("gcs.csv");
      return EpsgResult::no_table;
    }
    int ellipsoid_code = 0;
    // gcs_datum starts value-initialized, so a missing row or an unreadable ELLIPSOID_CODE leaves
    // ellipsoid_id at 0.
    if (gcs_found == GeoEpsgTable::Found::row && gcs_table.integer("ELLIPSOID_CODE", ellipsoid_code)) {
      gcs_datum.code = gcs;
      gcs_datum.ellipsoid_id = geo_ellipsoid_of_epsg(ellipsoid_code);
      gcs_short_name = gcs_table.text("COORD_REF_SYS_NAME");
      gcs_long_name = gcs_table.text("DATUM_NAME");
    }
    // A missing row and an ellipsoid that maps to id 0 both end here.
    if (gcs_datum.ellipsoid_id == 0) {
      std::fprintf(stderr, "GCS %d of EPSG code %d not implemented.\n", gcs, code);
      return EpsgResult::unknown;
    }
  }

  GeoProjection p;
  p.epsg_code = static_cast<std::uint16_t>(code);
  p.name = pcs.text("COORD_REF_SYS_NAME");
  const char* scan_name = nullptr;
  // scan_name stays null only for a method that read_parameters does not handle.
  const bool read = read_parameters(method, RowParameters(pcs), p, scan_name);
  if (scan_name == nullptr) {
    std::fprintf(stderr, "transform %d of EPSG code %d not implemented.\n", method, code);
    return EpsgResult::unknown;
  }
  if (!read) {
    std::fprintf(stderr, "failed to scan %s parameters from '%.*s'\n", scan_name, shown, pcs.row_text().c_str());
    return EpsgResult::unknown;
  }
  // The scale factor is read, but the cone is fixed at the latitude of origin.
  if (method == method_lambert_1sp) {
    std::fprintf(stderr, "WARNING: current implementation for Lambert Conic Conformal (1SP) ignores scale factor\n");
  }
  // An empty long name is passed as null rather than as "".
  set_datum(gcs_datum.code, gcs_short_name.c_str(), gcs_long_name.empty() ? nullptr : gcs_long_name.c_str(),
            gcs_datum.ellipsoid_id);
  (source ? source_unit : target_unit) = meter_per_unit;
  set_projection(source, std::move(p));
  return EpsgResult::set;
}

}  // namespace tinrise

// The GeoTIFF keys of a projection, the EPSG code of a UTM zone, and the
// echo of the projection options for child processes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "geo/geo_projection_parser.h"
#include "geo/geo_reference.h"

namespace tinrise {
namespace {

// GeoTIFF key ids.
constexpr std::uint16_t GTModelTypeGeoKey = 1024;
constexpr std::uint16_t GeographicTypeGeoKey = 2048;
constexpr std::uint16_t ProjectedCSTypeGeoKey = 3072;
constexpr std::uint16_t ProjCoordTransGeoKey = 3075;
constexpr std::uint16_t ProjLinearUnitsGeoKey = 3076;
constexpr std::uint16_t ProjStdParallel1GeoKey = 3078;
constexpr std::uint16_t ProjStdParallel2GeoKey = 3079;
constexpr std::uint16_t ProjNatOriginLatGeoKey = 3081;
constexpr std::uint16_t ProjFalseEastingGeoKey = 3082;
constexpr std::uint16_t ProjFalseNorthingGeoKey = 3083;
constexpr std::uint16_t ProjCenterLongGeoKey = 3088;
constexpr std::uint16_t ProjScaleAtNatOriginGeoKey = 3092;
constexpr std::uint16_t VerticalCSTypeGeoKey = 4096;
constexpr std::uint16_t VerticalUnitsGeoKey = 4099;

// Values stored under GTModelTypeGeoKey, ProjectedCSTypeGeoKey and ProjCoordTransGeoKey.
// user_defined marks a projected system that is described by its parameter keys rather than by a
// code.
constexpr std::uint16_t model_projected = 1;
constexpr std::uint16_t model_geographic = 2;
constexpr std::uint16_t model_geocentric = 3;
constexpr std::uint16_t user_defined = 32767;
constexpr std::uint16_t transform_transverse_mercator = 1;
constexpr std::uint16_t transform_lambert_conformal_conic_2sp = 8;
constexpr std::uint16_t transform_albers_equal_area = 11;
// A key entry with this location keeps its value in the doubles array, and the entry's value is
// then the index into that array, as key_double builds it.
constexpr std::uint16_t double_parameters_tag = 34736;

// Maps a meters-per-unit factor to the code stored in the linear and vertical unit keys. Exactly
// 1.0 and exactly 0.3048 each have their own code, and every other factor, survey feet included,
// falls to the third. The comparisons are exact, so only factors taken unchanged from the unit
// tables reach the first two codes.
std::uint16_t unit_code(double meter_per_unit) {
  if (meter_per_unit == 1.0) return 9001;
  if (meter_per_unit == 0.3048) return 9002;
  return 9003;
}

// Reports a zone that utm_epsg_code cannot map. south_exists tells whether the datum has any
// southern zones. A southern request on a datum without them gets the 'does not exist' wording. A
// northern request, or a southern one where southern zones exist, is reported as out of range.
void print_out_of_range(bool northern, int zone, const char* datum_name, bool south_exists) {
  if (northern || south_exists) {
    std::fprintf(stderr, "get_ProjectedCSTypeGeoKey: %s UTM zone %d for %s out-of-range\n",
                 northern ? "northern" : "southern", zone, datum_name);
  } else {
    std::fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for %s does not exist\n", zone, datum_name);
  }
}

// Shortest of "%.10g" and "%.17g" that reads back as the same double: a
// child process must derive exactly the keys of its parent.
std::string real_text(double value) {
  // Forty bytes hold the longest %.17g text of a double, with sign and exponent.
  char text[40];
  std::snprintf(text, sizeof(text), "%.10g", value);
  // Example: 0.1 prints as 0.1 under %.10g and reads back equal, so the short form stays. 1/3
  // prints as 0.3333333333, which reads back as a different double, so the %.17g form replaces it.
  if (std::strtod(text, nullptr) != value) std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// Pairs a vertical datum code with the option that sets it, so echo can turn the parser's vertical
// field back into the same option.
struct VerticalWord {
  int code;
  const char* option;
};
const VerticalWord vertical_words[] = {
    {1127, "-vertical_cgvd2013"}, {5030, "-vertical_wgs84"},  {5102, "-vertical_ngvd29"},   {5103, "-vertical_navd88"},
    {5114, "-vertical_cgvd28"},   {5206, "-vertical_dvr90"},  {5215, "-vertical_evrf2007"}, {5776, "-vertical_nn54"},
    {5783, "-vertical_dhhn92"},   {5941, "-vertical_nn2000"},
};

// Datum options whose datum changes the EPSG code of a UTM zone; echoed so
// that a child derives the code its parent derived.
struct DatumWord {
  int code;
  const char* option;
};
// The codes are distinct, so at most one entry matches a datum. A datum not listed here is not
// echoed, and the child is left at whatever datum its own parser starts with.
const DatumWord datum_words[] = {
    {4267, "-nad27"},      {4269, "-nad83"}, {6318, "-nad83_2011"}, {4152, "-nad83_harn"},
    {4617, "-nad83_csrs"}, {4283, "-gda94"}, {4258, "-etrs89"},     {4322, "-wgs72"},
};

}  // namespace

// An explicit epsg_code wins. Otherwise the datum is tried first, because datums sharing an
// ellipsoid number their zones differently; only a datum not listed falls through to the
// ellipsoid. Returns 0 after printing a message when the zone lies outside every mapped range.
std::uint16_t GeoProjectionParser::utm_epsg_code(const GeoProjection& utm) const {
  if (utm.epsg_code != 0) return utm.epsg_code;
  const int zone = utm.utm_zone;
  const bool north = utm.utm_northern;
  auto between = [zone](int first, int last) { return zone >= first && zone <= last; };
  switch (datum) {
    case 4152:
      // Example: zone 11 north on NAD83(HARN) gives 11 + 3730 = 3741.
      if (north && between(10, 19)) return static_cast<std::uint16_t>(zone + 3730);
      if (north && between(4, 5)) return static_cast<std::uint16_t>(zone + 3746);
      if (!north && zone == 2) return 2195;
      print_out_of_range(north, zone, "NAD83(HARN)", false);
      return 0;
    case 4269:
      // Example: zone 17 north gives 26917. Zones 59 and 60 use a second offset because the first
      // run stops at zone 23.
      if (north && between(1, 23)) return static_cast<std::uint16_t>(zone + 26900);
      if (north && between(59, 60)) return static_cast<std::uint16_t>(zone + 3313);
      print_out_of_range(north, zone, "NAD83", false);
      return 0;
    case 4617: {
      // Codes for northern zones 7 through 22 in order, indexed by zone - 7. Zone 7 gives the
      // first entry and zone 22 the sixteenth and last.
      static const std::uint16_t csrs[] = {3154, 3155, 3156, 3157, 2955, 2956, 2957, 3158,
                                           3159, 3160, 2958, 2959, 2960, 2961, 2962, 3761};
      if (north && between(7, 22)) return csrs[zone - 7];
      print_out_of_range(north, zone, "NAD83(CSRS)", false);
      return 0;
    }
    case 4759:
      if (north && between(1, 19)) return static_cast<std::uint16_t>(zone + 3707);
      if (north && between(59, 60)) return static_cast<std::uint16_t>(zone + 3647);
      print_out_of_range(north, zone, "NAD83(NSRS2007)", false);
      return 0;
    case 6318:
      if (north && between(1, 19)) return static_cast<std::uint16_t>(zone + 6329);
      if (north && between(59, 60)) return static_cast<std::uint16_t>(zone + 6269);
      print_out_of_range(north, zone, "NAD83(2011)", false);
      return 0;
    default:
      break;
  }
  // Reached only for a datum not handled above; from here the ellipsoid alone picks the numbering.
  switch (ellipsoid) {
    case 5:
      if (north && between(3, 22)) return static_cast<std::uint16_t>(zone + 26700);
      print_out_of_range(north, zone, "NAD27", false);
      return 0;
    case 10:
      if (north && between(18, 22)) return static_cast<std::uint16_t>(zone + 29100);
      if (!north && between(17, 25)) return static_cast<std::uint16_t>(zone + 29160);
      // SAD69 has southern zones, so a failure in either hemisphere gets the out-of-range wording.
      print_out_of_range(north, zone, "SAD69", true);
      return 0;
    case 11:
      if (north && between(3, 23)) return static_cast<std::uint16_t>(zone + 26900);
      if (north && between(28, 38)) return static_cast<std::uint16_t>(zone + 25800);
      print_out_of_range(north, zone, "NAD83", false);
      return 0;
    case 14:
      if (north && between(28, 38)) return static_cast<std::uint16_t>(zone + 23000);
      print_out_of_range(north, zone, "ED50", false);
      return 0;
    // WGS 72 and WGS 84 accept any zone with no range check. Example: zone 33 south under WGS 84
    // gives 32733.
    case geo_ellipsoid_wgs72:
      return static_cast<std::uint16_t>(zone + (north ? 32200 : 32300));
    case geo_ellipsoid_wgs84:
      return static_cast<std::uint16_t>(zone + (north ? 32600 : 32700));
    case 24:
      if (north && between(46, 53)) return static_cast<std::uint16_t>(zone + 23800);
      if (!north && between(46, 54)) return static_cast<std::uint16_t>(zone + 23840);
      print_out_of_range(north, zone, "ID74", true);
      return 0;
    default:
      std::fprintf(stderr,
                   "get_ProjectedCSTypeGeoKey: look-up for UTM zone %d and ellipsoid with id %d not implemented\n",
                   zone, ellipsoid);
      return 0;
  }
}

// Fills the GeoTIFF key entries and their double parameters for the source or the target
// projection. Both vectors are cleared first, and every false return happens before anything is
// pushed, so a false result leaves them empty. Returns false when that side has no projection,
// when a UTM zone is still 'auto', when no UTM code can be derived, or for oblique kinds without
// an EPSG code.
bool GeoProjectionParser::get_geo_keys(std::vector<GeoKeyEntry>& keys, std::vector<double>& doubles,
                                       bool source) const {
  keys.clear();
  doubles.clear();
  const std::optional<GeoProjection>& chosen = projection(source);
  if (!chosen) return false;
  const GeoProjection& p = *chosen;
  // Linear units follow the chosen side. A projection read with feet stores feet as that side's
  // unit, so the false offsets below are written back in those feet.
  const double meter_per_unit = source ? source_unit : target_unit;
  const std::uint16_t linear_units = unit_code(meter_per_unit);
  const std::uint16_t vertical_units = unit_code(source ? source_elevation_unit : target_elevation_unit);

  // A short key holds its value inline: location 0 and count 1.
  auto key = [&keys](std::uint16_t id, std::uint16_t value) { keys.push_back({id, 0, 1, value}); };
  auto key_double = [&keys, &doubles](std::uint16_t id, double value) {
    // The entry's value is the index the double will take in doubles: the first double gets 0, the
    // second 1, and so on. These indices stay valid when the keys are sorted later.
    keys.push_back({id, double_parameters_tag, 1, static_cast<std::uint16_t>(doubles.size())});
    doubles.push_back(value);
  };
  auto vertical_keys = [&]() {
    key(VerticalUnitsGeoKey, vertical_units);
    if (vertical != 0) key(VerticalCSTypeGeoKey, static_cast<std::uint16_t>(vertical));
  };

  // A UTM projection takes the code derived from its zone and datum. Any other kind keeps its
  // stored code, which may be 0.
  std::uint16_t code = p.epsg_code;
  if (p.kind == GeoProjectionKind::utm) {
    if (p.utm_auto) return false;  // the zone is not known yet
    code = utm_epsg_code(p);
    if (code == 0) {
      std::fprintf(stderr, "get_geo_keys_from_projection for generic UTM not implemented\n");
      return false;
    }
  }
  switch (p.kind) {
    case GeoProjectionKind::longitude_latitude:
    case GeoProjectionKind::latitude_longitude:
      key(GTModelTypeGeoKey, model_geographic);
      key(GeographicTypeGeoKey, geo_geographic_code(ellipsoid));
      vertical_keys();
      break;
    // Earth-centered coordinates get no vertical keys.
    case GeoProjectionKind::earth_centered:
      key(GTModelTypeGeoKey, model_geocentric);
      key(GeographicTypeGeoKey, geo_geographic_code(ellipsoid));
      break;
    default:
      // Any kind with a known code, UTM included, is described by that code plus its units alone.
      if (code != 0) {
        key(GTModelTypeGeoKey, model_projected);
        key(ProjectedCSTypeGeoKey, code);
        key(ProjLinearUnitsGeoKey, linear_units);
        vertical_keys();
        break;
      }
      if (p.kind == GeoProjectionKind::hotine_oblique_mercator || p.kind == GeoProjectionKind::oblique_stereographic) {
        return false;  // these exist only with their EPSG code
      }
      // A parametric projection without a code is marked user-defined, and its transform and
      // parameters are spelled out.
      key(GTModelTypeGeoKey, model_projected);
      key(ProjectedCSTypeGeoKey, user_defined);
      if (p.kind == GeoProjectionKind::transverse_mercator) {
        key(ProjCoordTransGeoKey, transform_transverse_mercator);
        key(ProjLinearUnitsGeoKey, linear_units);
        key_double(ProjCenterLongGeoKey, p.longitude_of_meridian);
        key_double(ProjNatOriginLatGeoKey, p.latitude_of_origin);
        key_double(ProjScaleAtNatOriginGeoKey, p.scale_factor);
      } else {
        key(ProjCoordTransGeoKey, p.kind == GeoProjectionKind::albers_equal_area
                                      ? transform_albers_equal_area
                                      : transform_lambert_conformal_conic_2sp);
        key(ProjLinearUnitsGeoKey, linear_units);
        key_double(ProjStdParallel1GeoKey, p.first_std_parallel);
        key_double(ProjStdParallel2GeoKey, p.second_std_parallel);
        key_double(ProjCenterLongGeoKey, p.longitude_of_meridian);
        key_double(ProjNatOriginLatGeoKey, p.latitude_of_origin);
      }
      // Stored offsets are in meters. Dividing by the side's unit restores the number as it was
      // given, for example 457200 m / 0.3048 = 1500000 feet.
      key_double(ProjFalseEastingGeoKey, p.false_easting_meter / meter_per_unit);
      key_double(ProjFalseNorthingGeoKey, p.false_northing_meter / meter_per_unit);
      key(GeographicTypeGeoKey, geo_geographic_code(ellipsoid));
      vertical_keys();
      break;
  }
  // GeoTIFF readers expect the entries in increasing key id; the doubles
  // keep the order in which they were added.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const GeoKeyEntry& a, const GeoKeyEntry& b) { return a.key_id < b.key_id; });
  return true;
}

// Rebuilds, each followed by a space, the options that reproduce this parser's state for a child
// process to parse. The order is source projection, datum and ellipsoid, units, vertical datum,
// then the target settings. Units and precisions are written only when they differ from 1.0 and
// 0.0.
std::string GeoProjectionParser::echo() const {
  std::string text;
  auto add = [&text](const std::string& piece) { text += piece + " "; };
  auto parameters = [](const GeoProjection& p, bool mercator) {
    std::string list = real_text(p.false_easting_meter) + " " + real_text(p.false_northing_meter) + " m " +
                       real_text(p.latitude_of_origin) + " " + real_text(p.longitude_of_meridian);
    if (mercator) return list + " " + real_text(p.scale_factor);
    return list + " " + real_text(p.first_std_parallel) + " " + real_text(p.second_std_parallel);
  };
  // A projection with an EPSG code is echoed as that code instead of its kind's own option.
  auto projection_text = [&](const GeoProjection& p, bool source) -> std::string {
    const std::string prefix = source ? "-" : "-target_";
    if (p.epsg_code != 0) return prefix + "epsg " + std::to_string(p.epsg_code);
    switch (p.kind) {
      case GeoProjectionKind::utm:
        // Only a target can be 'auto', because parse_utm accepts 'auto' for the target alone.
        if (p.utm_auto) return "-target_utm auto";
        // Source zones echo as 'n' or 's', which parse_utm_zone reads as hemispheres. Target zones
        // echo as band 'N' or 'K', and it maps those back the same way, since 'N' and above is
        // north.
        return prefix + "utm " + std::to_string(p.utm_zone) +
               (p.utm_northern ? (source ? 'n' : 'N') : (source ? 's' : 'K'));
      case GeoProjectionKind::lambert_conformal_conic:
        return prefix + "lcc " + parameters(p, false);
      case GeoProjectionKind::transverse_mercator:
        return prefix + "tm " + parameters(p, true);
      case GeoProjectionKind::longitude_latitude:
        return prefix + "longlat";
      case GeoProjectionKind::latitude_longitude:
        return prefix + "latlong";
      case GeoProjectionKind::earth_centered:
        return prefix + "ecef";
      case GeoProjectionKind::albers_equal_area:
        return prefix + "aeac " + parameters(p, false);
      default:
        return "";  // oblique projections come only with their code
    }
  };
  // Called only for factors other than 1.0. The unit tables hold just feet and survey feet besides
  // meters, and any other factor would echo as survey feet.
  auto unit_word = [](double meter_per_unit) { return meter_per_unit == 0.3048 ? "feet" : "surveyfeet"; };

  // A source given by EPSG code skips the datum and ellipsoid options.
  const bool epsg_written = source_projection && source_projection->epsg_code != 0;
  if (source_projection) add(projection_text(*source_projection, true));
  if (!epsg_written) {
    for (const DatumWord& d : datum_words) {
      if (d.code == datum) add(d.option);
    }
    // Written after the datum option because parsing a datum option resets the ellipsoid. This
    // restores an ellipsoid chosen separately, for example by -grs80 or -ellipsoid.
    add("-ellipsoid " + std::to_string(ellipsoid));
  }
  // The source coordinate unit is echoed only when a source projection exists.
  if (source_projection && source_unit != 1.0) add(std::string("-") + unit_word(source_unit));
  if (source_elevation_unit != 1.0) add(std::string("-elevation_") + unit_word(source_elevation_unit));
  for (const VerticalWord& v : vertical_words) {
    if (v.code == vertical) add(v.option);
  }
  if (target_projection) add(projection_text(*target_projection, false));
  if (target_unit != 1.0) add(std::string("-target_") + unit_word(target_unit));
  if (target_elevation_unit != 1.0) add(std::string("-target_elevation_") + unit_word(target_elevation_unit));
  if (target_precision != 0.0) add("-target_precision " + real_text(target_precision));
  if (target_elevation_precision != 0.0) add("-target_elevation_precision " + real_text(target_elevation_precision));
  return text;
}

}  // namespace tinrise

// The ellipsoids and geodetic datums the projection options name, with the
// EPSG codes that tie them to the projection tables. Used by the projection
// parser for its messages, its UTM look-ups and its geographic keys.
#pragma once

#include <cstdint>

namespace tinrise {

struct GeoEllipsoid {
  int id;
  const char* name;
  double equatorial_radius;  // metres
  double eccentricity_squared;
  double inverse_flattening;
};

// Ids 1 to 24 (0 is a placeholder); null for any other id.
const GeoEllipsoid* geo_ellipsoid(int id);
constexpr int geo_ellipsoid_count = 24;
constexpr int geo_ellipsoid_grs1980 = 11;
constexpr int geo_ellipsoid_wgs72 = 22;
constexpr int geo_ellipsoid_wgs84 = 23;

// The ellipsoid id of an EPSG ellipsoid code, 0 when none of the table has
// the same radius and flattening.
int geo_ellipsoid_of_epsg(int ellipsoid_code);

// GeographicTypeGeoKey of an ellipsoid: the EPSG geographic system that uses
// it (the geographic key follows the ellipsoid, not the datum); 0 after
// printing a message when there is none.
std::uint16_t geo_geographic_code(int ellipsoid_id);

struct GeoDatum {
  int code;  // EPSG code of the geographic coordinate system
  const char* short_name;
  const char* long_name;  // null when the datum has only a short name
  int ellipsoid_id;
};

// The datums known without the geographic table; null for other codes.
const GeoDatum* geo_datum(int code);
constexpr int geo_datum_wgs84 = 4326;

}  // namespace tinrise

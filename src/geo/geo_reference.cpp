/*
 * Holds fixed tables of ellipsoids, EPSG ellipsoid codes, geographic codes per ellipsoid and
 * datums, and answers look-ups over them. geo_ellipsoid indexes the ellipsoid array directly by
 * id, while the other three scan their tables and return the first match, or 0 or null on a miss;
 * only geo_geographic_code prints a message when nothing matches.
 */
#include "geo/geo_reference.h"

#include <cstdio>

namespace tinrise {
namespace {

// With f = 1 / inverse flattening, e² = 2f − f²; for GRS 1980, f ≈ 0.0033528 gives 0.0067056 −
// 0.0000112 ≈ 0.0066944. Being constexpr, it can be evaluated when the table is initialised.
constexpr double eccentricity_squared(double inverse_flattening) {
  const double f = 1.0 / inverse_flattening;
  return 2.0 * f - f * f;
}

#define TINRISE_ELLIPSOID(id, name, radius, inverse_flattening) \
  { id, name, radius, eccentricity_squared(inverse_flattening), inverse_flattening }

// Sized one past geo_ellipsoid_count so that the array index equals the id. The placeholder is
// written out literally instead of through the macro, which keeps its zero inverse flattening away
// from the 1 / inverse division.
const GeoEllipsoid ellipsoids[geo_ellipsoid_count + 1] = {
    {0, "Placeholder", 0.0, 0.0, 0.0},
    TINRISE_ELLIPSOID(1, "Airy", 6377563.396, 299.3249646),
    TINRISE_ELLIPSOID(2, "Australian National", 6378160.0, 298.25),
    TINRISE_ELLIPSOID(3, "Bessel 1841", 6377397.155, 299.1528128),
    TINRISE_ELLIPSOID(4, "Bessel 1841 (Namibia) ", 6377483.865, 299.1528128),
    TINRISE_ELLIPSOID(5, "Clarke 1866", 6378206.4, 294.9786982),
    TINRISE_ELLIPSOID(6, "Clarke 1880", 6378249.145, 293.465),
    TINRISE_ELLIPSOID(7, "Everest 1830", 6377276.345, 300.8017),
    TINRISE_ELLIPSOID(8, "Fischer 1960 (Mercury) ", 6378166.0, 298.3),
    TINRISE_ELLIPSOID(9, "Fischer 1968", 6378150.0, 298.3),
    TINRISE_ELLIPSOID(10, "GRS 1967", 6378160.0, 298.247167427),
    TINRISE_ELLIPSOID(11, "GRS 1980", 6378137.0, 298.257222101),
    TINRISE_ELLIPSOID(12, "Helmert 1906", 6378200.0, 298.3),
    TINRISE_ELLIPSOID(13, "Hough", 6378270.0, 297.0),
    TINRISE_ELLIPSOID(14, "International", 6378388.0, 297.0),
    TINRISE_ELLIPSOID(15, "Krassovsky", 6378245.0, 298.3),
    TINRISE_ELLIPSOID(16, "Modified Airy", 6377340.189, 299.3249646),
    TINRISE_ELLIPSOID(17, "Modified Everest", 6377304.063, 300.8017),
    TINRISE_ELLIPSOID(18, "Modified Fischer 1960", 6378155.0, 298.3),
    TINRISE_ELLIPSOID(19, "South American 1969", 6378160.0, 298.25),
    TINRISE_ELLIPSOID(20, "WGS 60", 6378165.0, 298.3),
    TINRISE_ELLIPSOID(21, "WGS 66", 6378145.0, 298.25),
    TINRISE_ELLIPSOID(22, "WGS-72", 6378135.0, 298.26),
    TINRISE_ELLIPSOID(23, "WGS-84", 6378137.0, 298.257223563),
    TINRISE_ELLIPSOID(24, "Indonesian National 1974", 6378160.0, 298.247),
};

#undef TINRISE_ELLIPSOID

// EPSG ellipsoid code -> id. Only codes whose radius and flattening are
// those of the table entry; other ellipsoids stay unknown rather than be
// silently replaced by a neighbour.
struct EpsgEllipsoid {
  int code;
  int id;
};
// Several codes may share an id, as 7004 and 7046 both give 3; ids 8, 9, 18 and 20 appear nowhere,
// so no EPSG code leads to them.
const EpsgEllipsoid epsg_ellipsoids[] = {
    {7001, 1},  {7003, 2},  {7004, 3},  {7046, 3},  {7006, 4},  {7008, 5},  {7012, 6},
    {7015, 7},  {7036, 10}, {7019, 11}, {7020, 12}, {7053, 13}, {7022, 14}, {7024, 15},
    {7002, 16}, {7018, 17}, {7050, 19}, {7025, 21}, {7043, 22}, {7030, 23}, {7021, 24},
};

struct GeographicCode {
  int ellipsoid_id;
  std::uint16_t code;
};
// Ellipsoids without an entry here, such as ids 7 to 10, make geo_geographic_code print and return
// 0. Because the key follows the ellipsoid, every GRS 1980 datum in the datum table, ETRS89 or
// GDA94 included, is given 4269.
const GeographicCode geographic_codes[] = {
    {1, 4001},  {2, 4003},  {3, 4004},  {4, 4006},  {5, 4267},  {6, 4034},  {11, 4269},
    {12, 4020}, {14, 4022}, {15, 4024}, {16, 4002}, {17, 4018}, {22, 4322}, {23, 4326},
};

// Each ellipsoid_id is an index into the ellipsoid array; the search is linear, so the order of
// entries does not affect the result.
const GeoDatum datums[] = {
    {4149, "CH1903", nullptr, 3},
    {4152, "NAD83(HARN)", "NAD83_High_Accuracy_Regional_Network", 11},
    {4167, "NZGD2000", "New_Zealand_Geodetic_Datum_2000", 11},
    {4237, "HD72", "Hungarian_Datum_1972", 10},
    {4258, "ETRS89", "European_Terrestrial_Reference_System_1989", 11},
    {4267, "NAD27", "North_American_Datum_1927", 5},
    {4269, "NAD83", "North_American_Datum_1983", 11},
    {4283, "GDA94", "Geocentric_Datum_of_Australia_1994", 11},
    {4291, "SAD69", "South_American_Datum_1969", 10},
    {4322, "WGS 72", "World_Geodetic_System_1972", 22},
    {4324, "WGS 72BE", "WGS_1972_Transit_Broadcast_Ephemeris", 22},
    {4326, "WGS 84", "World_Geodetic_System_1984", 23},
    {4617, "NAD83(CSRS)", "NAD83_Canadian_Spatial_Reference_System", 11},
    {4759, "NAD83(NSRS2007)", "NAD83_National_Spatial_Reference_System_2007", 11},
    {6318, "NAD83(2011)", nullptr, 11},
};

}  // namespace

const GeoEllipsoid* geo_ellipsoid(int id) {
  // Rejecting 0 as well keeps the placeholder from ever being returned.
  if (id < 1 || id > geo_ellipsoid_count) return nullptr;
  return &ellipsoids[id];
}

int geo_ellipsoid_of_epsg(int ellipsoid_code) {
  for (const EpsgEllipsoid& e : epsg_ellipsoids) {
    if (e.code == ellipsoid_code) return e.id;
  }
  return 0;
}

std::uint16_t geo_geographic_code(int ellipsoid_id) {
  for (const GeographicCode& g : geographic_codes) {
    if (g.ellipsoid_id == ellipsoid_id) return g.code;
  }
  // The caller gets 0 and must handle the missing key itself.
  std::fprintf(stderr, "GeographicTypeGeoKey: look-up for ellipsoid with id %d not implemented\n", ellipsoid_id);
  return 0;
}

const GeoDatum* geo_datum(int code) {
  for (const GeoDatum& d : datums) {
    if (d.code == code) return &d;
  }
  return nullptr;
}

}  // namespace tinrise

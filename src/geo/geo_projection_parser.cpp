/*
 * Reads projection, datum, ellipsoid, unit, vertical datum and precision options from a command
 * line into one GeoProjectionParser. Each argument it uses is blanked by setting its first
 * character to '\0'. parse walks argv once: flags set fields directly, while projection options go
 * to parse_utm, parse_epsg, parse_state_plane or parse_projection_with_parameters. Those helpers
 * return how many following arguments they consumed, or a marker. Options prefixed '-target_' fill
 * the target side and all others the source side, and lookup tables are found beside the
 * executable first and under the installed share folder second.
 */
#include "geo/geo_projection_parser.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/executable_folder.h"
#include "common/number_text.h"
#include "geo/geo_reference.h"
#include "geo/geo_state_plane.h"

namespace tinrise {
namespace {

// Markers returned by the parse_* helpers instead of a consumed count. not_mine leaves the
// argument in place, and failed makes parse return false.
constexpr int not_mine = -1;
constexpr int failed = -2;

constexpr double feet = 0.3048;
// Meters per US survey foot; feet is the international foot.
constexpr double survey_feet = 0.3048006096012;

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

const char* side_name(bool source) { return source ? "projection" : "target projection"; }

std::string folder_beside_executable() {
  const std::string folder = executable_folder();
  // Falls back to the relative 'serf/geo' when the executable's folder is unknown, so lookups then
  // resolve against the working directory.
  return folder.empty() ? std::string("serf/geo") : folder + "/serf/geo";
}

// Where an installed tool's tables lie: share/tinrise/geo under the prefix
// whose bin holds the executable. "" when the executable's folder is unknown.
std::string installed_folder() {
  const std::string folder = executable_folder();
  return folder.empty() ? std::string() : folder + "/../share/tinrise/geo";
}

// Tests only that the path exists, not that it can be read.
bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "10n", "10north", "55s", "55south", "5n": one or two digits and the
// hemisphere become the latitude band 'U' (north) or 'L' (south); otherwise
// the text is a zone number and a band letter from 'C' to 'X'.
bool parse_utm_zone(const char* text, int& zone, char& letter) {
  std::string zone_text = text;
  // The hemisphere letter may follow one or two digits, so positions 1 and 2 are tried. '17s'
  // therefore means zone 17 south, not band 'S', and '17n' means zone 17 north.
  for (std::size_t at : {std::size_t{1}, std::size_t{2}}) {
    if (zone_text.size() <= at || (zone_text[at] != 'n' && zone_text[at] != 's')) continue;
    const std::string rest = zone_text.substr(at + 1);
    const bool north = zone_text[at] == 'n';
    // A longer suffix must spell out the rest of 'north' or 'south' exactly, so '10nx' fails.
    if (!rest.empty() && rest != (north ? "orth" : "outh")) return false;
    zone_text = zone_text.substr(0, at) + (north ? 'U' : 'L');
    break;
  }
  std::size_t digits = 0;
  while (digits < zone_text.size() && std::isdigit(static_cast<unsigned char>(zone_text[digits]))) digits++;
  // Exactly one or two digits followed by one letter: '10U' passes, while '100U' and '10' fail.
  if (digits < 1 || digits > 2 || zone_text.size() != digits + 1) return false;
  zone = std::atoi(zone_text.substr(0, digits).c_str());
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(zone_text[digits])));
  // Example: '32north' becomes '32U', giving zone 32 and letter 'U'.
  return zone >= 1 && zone <= 60 && letter >= 'C' && letter <= 'X';
}

struct UnitWord {
  const char* word;
  double meter_per_unit;
  const char* name;
};
// Unit words accepted inside a parametric projection's arguments. name is the canonical word that
// is stored in coordinate_unit_word.
const UnitWord unit_words[] = {
    {"survey_feet", survey_feet, "surveyfeet"},
    {"surveyfeet", survey_feet, "surveyfeet"},
    {"feet", feet, "feet"},
    {"ft", feet, "feet"},
    {"meter", 1.0, "meter"},
    {"m", 1.0, "meter"},
};

// For lcc and aeac the heading names the base option even when the option was given in its
// -target_ form, while the example lines use the option as typed.
void print_examples(const char* option, GeoProjectionKind kind) {
  if (kind == GeoProjectionKind::transverse_mercator) {
    std::fprintf(stderr, "ERROR: wrong options for '%s'. use like shown in these examples:\n", option);
    std::fprintf(stderr, "  %s 500000 0 meter 0 -93 0.99996\n", option);
    std::fprintf(stderr, "  %s 1500000 0 feet 47 -120.833333 0.99996\n", option);
    std::fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n", option);
    return;
  }
  std::fprintf(stderr, "ERROR: wrong options for '%s'. use like shown in these examples:\n",
               kind == GeoProjectionKind::albers_equal_area ? "-aeac" : "-lcc");
  std::fprintf(stderr, "  %s 609601.22 0 meter 33.75 -79 34.33333 36.16666\n", option);
  std::fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n", option);
  std::fprintf(stderr, "  %s 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n", option);
}

// A projection parameter: a finite number, or the number message.
bool parameter(const char* option, const char* text, double& value) {
  // option_real reports its own rejections. The finite check then also rejects infinite and NaN
  // values.
  if (!option_real(option, text, value)) return false;
  if (std::isfinite(value)) return true;
  std::fprintf(stderr, "ERROR: '%s' needs a number but got '%s'\n", option, text);
  return false;
}

}  // namespace

// Starts with the datum and ellipsoid of the geo_datum_wgs84 entry, which stay in place until a
// datum option replaces them.
GeoProjectionParser::GeoProjectionParser()
    : table_folder(folder_beside_executable()), installed_table_folder(installed_folder()) {
  const GeoDatum* wgs84 = geo_datum(geo_datum_wgs84);
  set_datum(wgs84->code, wgs84->short_name, wgs84->long_name, wgs84->ellipsoid_id);
}

void GeoProjectionParser::set_datum(int code, const char* short_name, const char* long_name, int ellipsoid_id) {
  datum = code;
  datum_short_name = short_name;
  // A null long name becomes empty, so datum_long_name always holds a valid string.
  datum_long_name = long_name ? long_name : "";
  ellipsoid = ellipsoid_id;
}

void GeoProjectionParser::set_projection(bool source, GeoProjection projection) {
  (source ? source_projection : target_projection) = std::move(projection);
}

bool GeoProjectionParser::parse(int argc, char* argv[]) {
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    // Empty arguments, including those blanked below, are skipped.
    if (arg[0] == '\0') continue;
    // Help returns true at once, leaving later arguments unread.
    if (is(arg, "-h") || is(arg, "-help")) return true;
    if (arg[0] != '-') continue;
    int consumed = not_mine;
    // Flags take no value, so consumed 0 blanks only the flag itself. Unit options are tried
    // before the '-target_' branch, so '-target_feet' is never taken as a projection name.
    if (parse_datum_option(arg) || parse_vertical_option(arg) || parse_unit_option(arg)) {
      consumed = 0;
    } else if (std::strncmp(arg, "-nad83", 6) == 0) {
      std::fprintf(stderr, "ERROR: unknown datum '%s'.\n", arg);
      return false;
    } else if (is(arg, "-ellipsoid")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ERROR: '%s' needs 1 argument: ellipsoid_id\n", arg);
        return false;
      }
      std::int32_t id = 0;
      if (!option_int32(arg, argv[i + 1], id)) return false;
      const GeoEllipsoid* chosen = geo_ellipsoid(id);
      if (chosen == nullptr) {
        std::fprintf(stderr, "ERROR: ellipsoid with id %d is unknown. use one of those: \n", id);
        // Lists the ellipsoids by id, from 1 through geo_ellipsoid_count.
        for (int k = 1; k <= geo_ellipsoid_count; k++) std::fprintf(stderr, "  %s\n", geo_ellipsoid(k)->name);
        return false;
      }
      ellipsoid = id;
      if (!quiet) std::fprintf(stderr, "using ellipsoid '%s'\n", chosen->name);
      consumed = 1;
    } else if (is(arg, "-target_precision") || is(arg, "-target_elevation_precision")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ERROR: '%s' needs 1 argument: precision\n", arg);
        return false;
      }
      double value = 0.0;
      if (!parameter(arg, argv[i + 1], value)) return false;
      (is(arg, "-target_precision") ? target_precision : target_elevation_precision) = value;
      consumed = 1;
    } else {
      // Anything not starting with '-target_' is a source option.
      const bool source = std::strncmp(arg, "-target_", 8) != 0;
      // "-target_utm" is "-utm" for the target.
      const std::string name = std::string("-").append(source ? arg + 1 : arg + 8);
      GeoProjection simple;
      // utm here stands for 'no simple projection matched' until one of the names below overrides
      // it.
      simple.kind = GeoProjectionKind::utm;
      if (name == "-latlong") {
        simple.kind = GeoProjectionKind::latitude_longitude;
        simple.name = "latitude/longitude";
      } else if (name == "-longlat") {
        simple.kind = GeoProjectionKind::longitude_latitude;
        simple.name = "longitude/latitude";
      } else if (name == "-ecef") {
        simple.kind = GeoProjectionKind::earth_centered;
        simple.name = "earth-centered earth-fixed";
      }
      if (simple.kind != GeoProjectionKind::utm) {
        if (!quiet) std::fprintf(stderr, "using %s '%s'\n", side_name(source), simple.name.c_str());
        set_projection(source, simple);
        consumed = 0;
      } else if (name == "-utm") {
        consumed = parse_utm(argc, argv, i, source);
      } else if (name == "-epsg") {
        consumed = parse_epsg(argc, argv, i, source);
      } else if (name == "-sp83" || name == "-sp27") {
        consumed = parse_state_plane(argc, argv, i, source, name == "-sp83");
      } else if (name == "-lcc") {
        consumed = parse_projection_with_parameters(argc, argv, i, source, GeoProjectionKind::lambert_conformal_conic);
      } else if (name == "-tm" || (source && name == "-transverse_mercator")) {
        consumed = parse_projection_with_parameters(argc, argv, i, source, GeoProjectionKind::transverse_mercator);
      } else if (name == "-aeac") {
        consumed = parse_projection_with_parameters(argc, argv, i, source, GeoProjectionKind::albers_equal_area);
      }
    }
    // An unrecognized option such as '-foo' leaves consumed at not_mine and stays in argv
    // untouched.
    if (consumed == failed) return false;
    if (consumed == not_mine) continue;
    // Blanks the option and its consumed values, then skips past them. Example: '-utm 32north'
    // clears two entries.
    for (int k = 0; k <= consumed; k++) argv[i + k][0] = '\0';
    i += consumed;
  }
  return true;
}

// -grs80 changes only the ellipsoid and keeps the current datum. The other datum flags replace
// datum and ellipsoid together through set_datum.
bool GeoProjectionParser::parse_datum_option(const char* option) {
  struct DatumOption {
    const char* option;
    int code;
  };
  static const DatumOption datum_options[] = {
      {"-wgs84", 4326},      {"-nad27", 4267},      {"-nad83", 4269}, {"-nad83_2011", 6318},
      {"-nad83_harn", 4152}, {"-nad83_csrs", 4617}, {"-gda94", 4283}, {"-etrs89", 4258},
  };
  if (is(option, "-wgs72")) {
    const GeoDatum* wgs72 = geo_datum(4322);
    set_datum(wgs72->code, wgs72->short_name, wgs72->long_name, wgs72->ellipsoid_id);
    if (!quiet) std::fprintf(stderr, "using ellipsoid '%s'\n", geo_ellipsoid(ellipsoid)->name);
    return true;
  }
  if (is(option, "-grs80")) {
    ellipsoid = geo_ellipsoid_grs1980;
    if (!quiet) std::fprintf(stderr, "using ellipsoid '%s'\n", geo_ellipsoid(ellipsoid)->name);
    return true;
  }
  for (const DatumOption& d : datum_options) {
    if (!is(option, d.option)) continue;
    const GeoDatum* chosen = geo_datum(d.code);
    set_datum(chosen->code, chosen->short_name, chosen->long_name, chosen->ellipsoid_id);
    if (!quiet) {
      std::fprintf(stderr, "using datum '%s' with ellipsoid '%s'\n", chosen->short_name,
                   geo_ellipsoid(ellipsoid)->name);
    }
    return true;
  }
  return false;
}

// The exact table is tried first. After that, any option starting with '-vertical_navd88' sets the
// NAVD88 code plus a geoid code chosen by its suffix.
bool GeoProjectionParser::parse_vertical_option(const char* option) {
  struct VerticalOption {
    const char* option;
    int code;
  };
  static const VerticalOption vertical_options[] = {
      {"-vertical_wgs84", 5030},    {"-vertical_ngvd29", 5102},   {"-vertical_navd29", 5102},
      {"-vertical_cgvd2013", 1127}, {"-vertical_evrf2007", 5215}, {"-vertical_cgvd28", 5114},
      {"-vertical_dvr90", 5206},    {"-vertical_nn2000", 5941},   {"-vertical_nn54", 5776},
      {"-vertical_dhhn92", 5783},
  };
  for (const VerticalOption& v : vertical_options) {
    if (is(option, v.option)) {
      vertical = v.code;
      return true;
    }
  }
  constexpr const char* navd88 = "-vertical_navd88";
  if (std::strncmp(option, navd88, std::strlen(navd88)) != 0) return false;
  struct Geoid {
    const char* suffix;
    int code;
  };
  static const Geoid geoids[] = {
      {"", 0},
      {"_geoid12b", 1145103},
      {"_geoid12a", 1135103},
      {"_geoid12", 1125103},
      {"_geoid09", 1095103},
      {"_geoid06", 1065103},
      {"_geoid03", 1035103},
      {"_geoid99", 995103},
      {"_geoid96", 965103},
  };
  const char* suffix = option + std::strlen(navd88);
  // Set before the suffix is checked, so an unknown suffix still selects NAVD88 with geoid 0 and
  // only gives a warning.
  vertical = 5103;
  geoid = 0;
  for (const Geoid& g : geoids) {
    if (is(suffix, g.suffix)) {
      geoid = g.code;
      return true;
    }
  }
  std::fprintf(stderr, "WARNING: unknown specialization of NAVD88 '%s'\n", suffix);
  return true;
}

// Sets one of four units, chosen by the target and elevation flags. Only source units also record
// their canonical word.
bool GeoProjectionParser::parse_unit_option(const char* option) {
  struct UnitOption {
    const char* option;
    bool target;
    bool elevation;
    double meter_per_unit;
    const char* name;
  };
  static const UnitOption unit_options[] = {
      {"-surveyfeet", false, false, survey_feet, "surveyfeet"},
      {"-survey_feet", false, false, survey_feet, "surveyfeet"},
      {"-feet", false, false, feet, "feet"},
      {"-meter", false, false, 1.0, "meter"},
      {"-target_surveyfeet", true, false, survey_feet, "surveyfeet"},
      {"-target_survey_feet", true, false, survey_feet, "surveyfeet"},
      {"-target_feet", true, false, feet, "feet"},
      {"-target_meter", true, false, 1.0, "meter"},
      {"-elevation_surveyfeet", false, true, survey_feet, "surveyfeet"},
      {"-elevation_survey_feet", false, true, survey_feet, "surveyfeet"},
      {"-elevation_feet", false, true, feet, "feet"},
      {"-elevation_meter", false, true, 1.0, "meter"},
      {"-target_elevation_surveyfeet", true, true, survey_feet, "surveyfeet"},
      {"-target_elevation_survey_feet", true, true, survey_feet, "surveyfeet"},
      {"-target_elevation_feet", true, true, feet, "feet"},
      {"-target_elevation_meter", true, true, 1.0, "meter"},
  };
  for (const UnitOption& u : unit_options) {
    if (!is(option, u.option)) continue;
    if (u.elevation) {
      (u.target ? target_elevation_unit : source_elevation_unit) = u.meter_per_unit;
      if (!u.target) elevation_unit_word = u.name;
    } else {
      (u.target ? target_unit : source_unit) = u.meter_per_unit;
      if (!u.target) coordinate_unit_word = u.name;
    }
    return true;
  }
  return false;
}

// Reads the zone that follows a UTM option and returns 1 for that consumed value.
int GeoProjectionParser::parse_utm(int argc, char* argv[], int i, bool source) {
  const char* option = argv[i];
  if (i + 1 >= argc) {
    std::fprintf(stderr, "ERROR: '%s' needs 1 argument: zone\n", option);
    return failed;
  }
  const char* zone_text = argv[i + 1];
  GeoProjection utm;
  utm.kind = GeoProjectionKind::utm;
  utm.name = zone_text;
  // 'auto' is allowed only for the target. For a source it reaches parse_utm_zone, which rejects
  // it.
  if (!source && is(zone_text, "auto")) {
    utm.utm_auto = true;
    if (!quiet) std::fprintf(stderr, "using target projection UTM '%s'\n", zone_text);
    set_projection(source, utm);
    return 1;
  }
  if (!parse_utm_zone(zone_text, utm.utm_zone, utm.utm_letter)) {
    std::fprintf(stderr, "ERROR: utm zone '%s' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n",
                 zone_text);
    return failed;
  }
  // Bands 'N' through 'X' are northern: '17U' is north and '49L' is south.
  utm.utm_northern = utm.utm_letter >= 'N';
  // Central meridian of the zone: zone 32 gives 32 * 6 - 183 = 9 degrees.
  utm.utm_central_meridian = utm.utm_zone * 6.0 - 183.0;
  if (!quiet) std::fprintf(stderr, "using %s UTM '%s'\n", side_name(source), zone_text);
  set_projection(source, utm);
  return 1;
}

int GeoProjectionParser::parse_epsg(int argc, char* argv[], int i, bool source) {
  const char* option = argv[i];
  if (i + 1 >= argc) {
    std::fprintf(stderr, "ERROR: '%s' needs 1 argument: code\n", option);
    return failed;
  }
  std::int64_t code = 0;
  // option_integer reports its own rejections, so none is added here.
  if (!option_integer(option, argv[i + 1], code)) return failed;
  // GeoTIFF keys hold 16 bits: a larger code could never be written.
  const EpsgResult result =
      code < 1 || code > 65535 ? EpsgResult::unknown : set_epsg_code(static_cast<int>(code), source);
  // Any result other than set or unknown fails without a message here.
  if (result == EpsgResult::set) return 1;
  if (result == EpsgResult::unknown)
    std::fprintf(stderr, "ERROR: unknown EPSG code in '%s %s'.\n", option, argv[i + 1]);
  return failed;
}

// Looks up a state plane zone by name, first among the Lambert zones and then among the transverse
// Mercator zones, and sets the EPSG code it finds.
int GeoProjectionParser::parse_state_plane(int argc, char* argv[], int i, bool source, bool nad83) {
  const char* option = argv[i];
  if (i + 1 >= argc) {
    std::fprintf(stderr, "ERROR: '%s' needs 1 argument: state_zone\n", option);
    return failed;
  }
  const char* zone = argv[i + 1];
  const GeoStatePlaneDatum plane_datum = nad83 ? GeoStatePlaneDatum::nad83 : GeoStatePlaneDatum::nad27;
  const auto lambert = geo_state_plane_lambert(plane_datum);
  const auto mercator = geo_state_plane_transverse_mercator(plane_datum);
  int code = 0;
  bool is_lambert = false;
  for (const GeoStatePlaneZone& z : lambert) {
    // The code == 0 test keeps the first match, so a name found in both lists is taken as Lambert.
    if (code == 0 && is(zone, z.name)) {
      code = z.epsg_code;
      is_lambert = true;
    }
  }
  for (const GeoStatePlaneZone& z : mercator) {
    if (code == 0 && is(zone, z.name)) code = z.epsg_code;
  }
  if (code == 0) {
    std::fprintf(stderr, "ERROR: bad state code in '%s %s'.\n", option, zone);
    std::fprintf(stderr, "  lambert conformal conic:");
    for (const GeoStatePlaneZone& z : lambert) std::fprintf(stderr, " %s", z.name);
    std::fprintf(stderr, "\n  transverse mercator:");
    for (const GeoStatePlaneZone& z : mercator) std::fprintf(stderr, " %s", z.name);
    std::fprintf(stderr, "\n");
    return failed;
  }
  const EpsgResult result = set_epsg_code(code, source);
  if (result == EpsgResult::unknown) std::fprintf(stderr, "ERROR: unknown EPSG code in '%s %s'.\n", option, zone);
  if (result != EpsgResult::set) return failed;
  if (!quiet) {
    std::fprintf(stderr, "using %s '%s' (%s %s) '%s'\n", source ? "state plane" : "target state plane", zone,
                 nad83 ? "NAD83" : "NAD27", is_lambert ? "LCC" : "TM", projection(source)->name.c_str());
  }
  return 1;
}

// Reads false easting, false northing, a unit word and then the angles and the scale or parallels.
// Returns the number of values consumed: 6 for transverse Mercator and 7 for the two-parallel
// kinds.
int GeoProjectionParser::parse_projection_with_parameters(int argc, char* argv[], int i, bool source,
                                                          GeoProjectionKind kind) {
  const char* option = argv[i];
  const bool mercator = kind == GeoProjectionKind::transverse_mercator;
  const int count = mercator ? 6 : 7;
  // The last value must be a valid index, so '-tm' as argv[1] needs argc of at least 8.
  if (i + count >= argc) {
    if (mercator) {
      std::fprintf(stderr,
                   "ERROR: '%s' needs 6 arguments: false_easting false_northing unit lat_origin long_meridian "
                   "scale_factor\n",
                   option);
    } else {
      std::fprintf(stderr,
                   "ERROR: '%s' needs 7 arguments: false_easting false_northing unit %s %s std_parallel_1 "
                   "std_parallel_2\n",
                   option, kind == GeoProjectionKind::albers_equal_area ? "lat_center" : "lat_origin",
                   kind == GeoProjectionKind::albers_equal_area ? "long_center" : "long_meridian");
    }
    return failed;
  }
  char** a = argv + i + 1;
  const UnitWord* unit = nullptr;
  for (const UnitWord& u : unit_words) {
    // The third value is the unit word. It is matched against unit_words here and skipped when the
    // numbers are read.
    if (is(a[2], u.word)) unit = &u;
  }
  if (unit == nullptr) {
    print_examples(option, kind);
    return failed;
  }
  double value[7] = {};
  for (int k = 0; k < count; k++) {
    if (k != 2 && !parameter(option, a[k], value[k])) return failed;
  }
  GeoProjection p;
  p.kind = kind;
  // Offsets are stored in meters: 1500000 feet becomes 1500000 * 0.3048 = 457200 m.
  p.false_easting_meter = value[0] * unit->meter_per_unit;
  p.false_northing_meter = value[1] * unit->meter_per_unit;
  p.latitude_of_origin = value[3];
  p.longitude_of_meridian = value[4];
  if (mercator) {
    p.scale_factor = value[5];
  } else {
    p.first_std_parallel = value[5];
    p.second_std_parallel = value[6];
  }
  // The name is the raw arguments joined by spaces, as they are printed below.
  for (int k = 0; k < count; k++) p.name += std::string(k ? " " : "") + a[k];
  (source ? source_unit : target_unit) = unit->meter_per_unit;
  if (source) coordinate_unit_word = unit->name;
  const char* label = mercator ? "TM" : kind == GeoProjectionKind::albers_equal_area ? "AEAC" : "LCC";
  if (!quiet) std::fprintf(stderr, "using %s %s '%s'\n", label, side_name(source), p.name.c_str());
  set_projection(source, std::move(p));
  return count;
}

// The folder beside the executable wins: a build tree, or a copy of the tool
// with tables of its own, is never served by an older installed copy. A table
// found in neither folder is reported as missing from the first.
std::string GeoProjectionParser::table_path(const char* name) const {
  const std::string beside = table_folder + "/" + name;
  // With no installed folder, the path beside the executable is returned even if the file is
  // absent.
  if (installed_table_folder.empty() || file_exists(beside)) return beside;
  const std::string installed = installed_table_folder + "/" + name;
  return file_exists(installed) ? installed : beside;
}

// Names the table and the folder beside the executable, which is the first place table_path looks.
void GeoProjectionParser::print_missing_table(const char* name) const {
  std::fprintf(stderr, "ERROR: cannot open '%s' file. maybe your Pelotrax distribution\n", name);
  std::fprintf(stderr, "       has no folder '%s' with the EPSG tables. every build of\n", table_folder.c_str());
  std::fprintf(stderr, "       Pelotrax generates them from the 'proj-data' package into 'serf/geo'\n");
}

}  // namespace tinrise

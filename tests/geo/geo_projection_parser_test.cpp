// The projection options: what each option line sets, the GeoTIFF keys and
// doubles it yields, its messages, the echo that child processes parse
// again, and EPSG codes read from the tables (generated ones and small
// damaged ones built here).
#include "geo/geo_projection_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "geo/geo_state_plane.h"
#include "support/arguments.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using Keys = std::vector<std::uint16_t>;

// Folder of the generated EPSG tables, fixed when the tests are built. An empty value means the
// tables were not generated: tests that need them skip, and EchoParsesIntoTheSameKeys leaves out
// its table-based lines.
const std::string generated_tables = TINRISE_EPSG_TABLES;

// Skips the current test when there are no generated tables. It has to be a macro because
// GTEST_SKIP returns from the test body itself. The if has no braces, so it must be used as a
// whole statement at the top of a test, closed by the caller's semicolon.
#define SKIP_WITHOUT_TABLES()                                                                             \
  if (generated_tables.empty())                                                                           \
  GTEST_SKIP() << "the EPSG tables were not generated: install proj-data and sqlite3 (scripts/setup.sh) " \
                  "and configure again"

// Splits on whitespace by stream extraction, so runs of blanks and leading or trailing blanks give
// no empty words, and an empty line gives no words. This is what lets the echo, which ends in a
// blank, be parsed again.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// One parse run. ok is parse's result, err is everything the parser wrote to stderr while parsing,
// and left is the words it did not consume. The parser is kept so later checks can read its state
// and make its keys.
struct Parsed {
  bool ok = false;
  std::string err;
  std::vector<std::string> left;
  GeoProjectionParser parser;
};

// Sets the table folder before parsing because codes are looked up in the tables during parse:
// table errors show up in err here, not when keys are made. A program-name word is not added here,
// unlike the fuzzers, so test::Arguments is left to supply whatever argv[0] needs.
Parsed parse(const std::string& line, const std::string& table_folder) {
  Parsed run;
  run.parser.set_table_folder(table_folder);
  test::Arguments arguments(words(line));
  // Capture starts before parse so every message lands in err. It must always be paired with
  // GetCapturedStderr, which the next two lines do before any early exit.
  testing::internal::CaptureStderr();
  run.ok = run.parser.parse(arguments.argc(), arguments.argv());
  run.err = testing::internal::GetCapturedStderr();
  // Read after parse, so it shows which words the parser removed. ConsumesOnlyItsOwnOptions
  // compares this list exactly, order included.
  run.left = arguments.left();
  return run;
}

// Result of making the keys of one side. err holds only the messages of get_geo_keys, kept apart
// from the parse messages so a test can join or check them on their own.
struct KeySet {
  bool ok = false;
  Keys keys;  // flattened entries: id, location, count, value
  std::vector<double> doubles;
  std::string err;
};

// source=true asks for the source projection's keys and false for the target's. Each GeoKeyEntry
// is flattened into four numbers so that a whole key list compares with one EXPECT_EQ against a
// literal list, and a mismatch prints every number.
KeySet keys_of(const GeoProjectionParser& parser, bool source = true) {
  KeySet set;
  std::vector<GeoKeyEntry> entries;
  testing::internal::CaptureStderr();
  // On failure the tests expect both entries and doubles to stay empty
  // (UtmZonesWithoutACodeGiveNoKeys), so a half-built list would show up there.
  set.ok = parser.get_geo_keys(entries, set.doubles, source);
  set.err = testing::internal::GetCapturedStderr();
  for (const GeoKeyEntry& e : entries)
    set.keys.insert(set.keys.end(), {e.key_id, e.tiff_tag_location, e.count, e.value_offset});
  return set;
}

// The keys of a projection known by its EPSG code.
Keys projected(std::uint16_t code, std::uint16_t linear_units = 9001, std::uint16_t vertical_units = 9001) {
  // Four entries of four numbers each. The value under 1024 is 1 here, where the geographic cases
  // (4326, -longlat) have 2 and the earth-centred ones (4978, -ecef) have 3. The code goes under
  // 3072, the linear units under 3076 and the vertical units under 4099. For example,
  // projected(32617) gives the 16 numbers 1024,0,1,1, 3072,0,1,32617, 3076,0,1,9001,
  // 4099,0,1,9001.
  return {1024, 0, 1, 1, 3072, 0, 1, code, 3076, 0, 1, linear_units, 4099, 0, 1, vertical_units};
}

// When an entry's location is D, its value is not the value itself but an index into the doubles.
// In the first -lcc case, 3088,D,1,2 points at doubles[2] = -79, the meridian given on the line,
// and 3078,D,1,0 points at doubles[0] = 34.33333, the first standard parallel.
constexpr std::uint16_t D = 34736;  // the value is an index into the doubles

// messages is the parse stderr followed by the key-making stderr, joined in that order (see
// OptionLinesGiveTheirKeys). So a message printed only while making keys, such as the ellipsoid 7
// look-up note, goes last.
struct KeyCase {
  std::string line;
  std::string messages;  // of parsing and of making the keys
  Keys keys;
  std::vector<double> doubles;
};

// None of these reads a table: they run against an empty table folder.
const KeyCase key_cases[] = {
    {"-utm 17N", "using projection UTM '17N'\n", projected(32617), {}},
    {"-utm 10n", "using projection UTM '10n'\n", projected(32610), {}},
    {"-utm 10north", "using projection UTM '10north'\n", projected(32610), {}},
    {"-utm 10U", "using projection UTM '10U'\n", projected(32610), {}},
    {"-utm 56s", "using projection UTM '56s'\n", projected(32756), {}},
    {"-utm 56south", "using projection UTM '56south'\n", projected(32756), {}},
    {"-utm 56L", "using projection UTM '56L'\n", projected(32756), {}},
    {"-utm 5n", "using projection UTM '5n'\n", projected(32605), {}},
    {"-utm 5south", "using projection UTM '5south'\n", projected(32705), {}},
    // An upper-case S is the latitude band S, which lies north.
    {"-utm 17S", "using projection UTM '17S'\n", projected(32617), {}},
    {"-nad83 -utm 10north",
     "using datum 'NAD83' with ellipsoid 'GRS 1980'\nusing projection UTM '10north'\n",
     projected(26910),
     {}},
    {"-utm 10north -nad83",
     "using projection UTM '10north'\nusing datum 'NAD83' with ellipsoid 'GRS 1980'\n",
     projected(26910),
     {}},
    {"-nad83 -utm 59N",
     "using datum 'NAD83' with ellipsoid 'GRS 1980'\nusing projection UTM '59N'\n",
     projected(3372),
     {}},
    {"-etrs89 -utm 32north",
     "using datum 'ETRS89' with ellipsoid 'GRS 1980'\nusing projection UTM '32north'\n",
     projected(25832),
     {}},
    {"-utm 32north", "using projection UTM '32north'\n", projected(32632), {}},
    {"-grs80 -utm 33N", "using ellipsoid 'GRS 1980'\nusing projection UTM '33N'\n", projected(25833), {}},
    {"-nad83_2011 -utm 15N",
     "using datum 'NAD83(2011)' with ellipsoid 'GRS 1980'\nusing projection UTM '15N'\n",
     projected(6344),
     {}},
    {"-nad83_2011 -utm 60N",
     "using datum 'NAD83(2011)' with ellipsoid 'GRS 1980'\nusing projection UTM '60N'\n",
     projected(6329),
     {}},
    {"-nad83_csrs -utm 17N",
     "using datum 'NAD83(CSRS)' with ellipsoid 'GRS 1980'\nusing projection UTM '17N'\n",
     projected(2958),
     {}},
    {"-nad83_csrs -utm 22N",
     "using datum 'NAD83(CSRS)' with ellipsoid 'GRS 1980'\nusing projection UTM '22N'\n",
     projected(3761),
     {}},
    {"-nad83_harn -utm 4N",
     "using datum 'NAD83(HARN)' with ellipsoid 'GRS 1980'\nusing projection UTM '4N'\n",
     projected(3750),
     {}},
    {"-nad83_harn -utm 15N",
     "using datum 'NAD83(HARN)' with ellipsoid 'GRS 1980'\nusing projection UTM '15N'\n",
     projected(3745),
     {}},
    {"-nad83_harn -utm 2s",
     "using datum 'NAD83(HARN)' with ellipsoid 'GRS 1980'\nusing projection UTM '2s'\n",
     projected(2195),
     {}},
    {"-nad27 -utm 17N",
     "using datum 'NAD27' with ellipsoid 'Clarke 1866'\nusing projection UTM '17N'\n",
     projected(26717),
     {}},
    {"-wgs72 -utm 17s", "using ellipsoid 'WGS-72'\nusing projection UTM '17s'\n", projected(32317), {}},
    {"-ellipsoid 24 -utm 50s",
     "using ellipsoid 'Indonesian National 1974'\nusing projection UTM '50s'\n",
     projected(23890),
     {}},
    {"-ellipsoid 14 -utm 31N", "using ellipsoid 'International'\nusing projection UTM '31N'\n", projected(23031), {}},
    {"-ellipsoid 10 -utm 20s", "using ellipsoid 'GRS 1967'\nusing projection UTM '20s'\n", projected(29180), {}},
    {"-utm 17N -feet -elevation_surveyfeet -vertical_navd88",
     "using projection UTM '17N'\n",
     {1024, 0, 1, 1, 3072, 0, 1, 32617, 3076, 0, 1, 9002, 4096, 0, 1, 5103, 4099, 0, 1, 9003},
     {}},
    {"-epsg 32617", "", projected(32617), {}},
    {"-epsg 32760", "", projected(32760), {}},
    {"-epsg 25832", "", projected(25832), {}},
    {"-epsg 26910", "", projected(26910), {}},
    {"-epsg 26717", "", projected(26717), {}},
    {"-epsg 32210", "", projected(32210), {}},
    {"-epsg 32560", "", projected(32560), {}},
    {"-epsg 28355", "", projected(28355), {}},
    {"-epsg 3158", "", projected(3158), {}},
    {"-epsg 29185", "", projected(29185), {}},
    {"-epsg 21781", "", projected(21781), {}},
    {"-epsg 23700 -surveyfeet", "", projected(23700, 9003), {}},
    {"-epsg 4326", "", {1024, 0, 1, 2, 2048, 0, 1, 4326, 4099, 0, 1, 9001}, {}},
    {"-epsg 4978", "", {1024, 0, 1, 3, 2048, 0, 1, 4326}, {}},
    {"-longlat -nad83",
     "using projection 'longitude/latitude'\nusing datum 'NAD83' with ellipsoid 'GRS 1980'\n",
     {1024, 0, 1, 2, 2048, 0, 1, 4269, 4099, 0, 1, 9001},
     {}},
    {"-latlong -ellipsoid 5 -elevation_feet -vertical_ngvd29",
     "using projection 'latitude/longitude'\nusing ellipsoid 'Clarke 1866'\n",
     {1024, 0, 1, 2, 2048, 0, 1, 4267, 4096, 0, 1, 5102, 4099, 0, 1, 9002},
     {}},
    {"-ecef -vertical_navd88",
     "using projection 'earth-centered earth-fixed'\n",
     {1024, 0, 1, 3, 2048, 0, 1, 4326},
     {}},
    {"-ellipsoid 7 -longlat",
     "using ellipsoid 'Everest 1830'\nusing projection 'longitude/latitude'\n"
     "GeographicTypeGeoKey: look-up for ellipsoid with id 7 not implemented\n",
     {1024, 0, 1, 2, 2048, 0, 1, 0, 4099, 0, 1, 9001},
     {}},
    {"-lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666",
     "using LCC projection '609601.22 0 meter 33.75 -79 34.33333 36.16666'\n",
     {1024, 0, 1, 1, 2048, 0, 1, 4326, 3072, 0, 1, 32767, 3075, 0, 1, 8, 3076, 0, 1, 9001, 3078, D, 1, 0,
      3079, D, 1, 1, 3081, D, 1, 3,    3082, D, 1, 4,     3083, D, 1, 5, 3088, D, 1, 2,    4099, 0, 1, 9001},
     {34.33333, 36.16666, -79, 33.75, 609601.22, 0}},
    {"-lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666 -vertical_navd88",
     "using LCC projection '609601.22 0 meter 33.75 -79 34.33333 36.16666'\n",
     {1024, 0,    1,    1, 2048, 0, 1,    4326, 3072, 0, 1,    32767, 3075, 0, 1,    8,   3076, 0,
      1,    9001, 3078, D, 1,    0, 3079, D,    1,    1, 3081, D,     1,    3, 3082, D,   1,    4,
      3083, D,    1,    5, 3088, D, 1,    2,    4096, 0, 1,    5103,  4099, 0, 1,    9001},
     {34.33333, 36.16666, -79, 33.75, 609601.22, 0}},
    // EPSG 2991, NAD83 / Oregon LCC (m): origin 41°45'N 120°30'W, parallels
    // 43° and 45°30'.
    {"-nad83 -lcc 400000 0 m 41.75 -120.5 43 45.5",
     "using datum 'NAD83' with ellipsoid 'GRS 1980'\nusing LCC projection '400000 0 m 41.75 -120.5 43 45.5'\n",
     {1024, 0, 1, 1, 2048, 0, 1, 4269, 3072, 0, 1, 32767, 3075, 0, 1, 8, 3076, 0, 1, 9001, 3078, D, 1, 0,
      3079, D, 1, 1, 3081, D, 1, 3,    3082, D, 1, 4,     3083, D, 1, 5, 3088, D, 1, 2,    4099, 0, 1, 9001},
     {43, 45.5, -120.5, 41.75, 400000, 0}},
    // The false easting given in feet is kept in metres and written in feet.
    {"-tm 1500000 0 feet 47 -120.833333 0.99996",
     "using TM projection '1500000 0 feet 47 -120.833333 0.99996'\n",
     {1024, 0, 1,    1, 2048, 0, 1,    4326, 3072, 0, 1,    32767, 3075, 0, 1,    1, 3076, 0, 1,    9002, 3081, D,
      1,    1, 3082, D, 1,    3, 3083, D,    1,    4, 3088, D,     1,    0, 3092, D, 1,    2, 4099, 0,    1,    9001},
     {-120.833333, 47, 0.99996, 1500000, 0}},
    // Metres given, feet asked for afterwards: the doubles are in feet.
    {"-tm 500000 0 meter 0 -93 0.99996 -feet",
     "using TM projection '500000 0 meter 0 -93 0.99996'\n",
     {1024, 0, 1,    1, 2048, 0, 1,    4326, 3072, 0, 1,    32767, 3075, 0, 1,    1, 3076, 0, 1,    9002, 3081, D,
      1,    1, 3082, D, 1,    3, 3083, D,    1,    4, 3088, D,     1,    0, 3092, D, 1,    2, 4099, 0,    1,    9001},
     {-93, 0, 0.99996, 500000 / 0.3048, 0}},
    // EPSG 3005, NAD83 / BC Albers: centre 45°N 126°W, parallels 50° and 58°30'.
    {"-aeac 1000000 0 m 45 -126 50 58.5 -nad83 -vertical_cgvd28",
     "using AEAC projection '1000000 0 m 45 -126 50 58.5'\nusing datum 'NAD83' with ellipsoid 'GRS 1980'\n",
     {1024, 0,    1,    1, 2048, 0, 1,    4269, 3072, 0, 1,    32767, 3075, 0, 1,    11,  3076, 0,
      1,    9001, 3078, D, 1,    0, 3079, D,    1,    1, 3081, D,     1,    3, 3082, D,   1,    4,
      3083, D,    1,    5, 3088, D, 1,    2,    4096, 0, 1,    5114,  4099, 0, 1,    9001},
     {50, 58.5, -126, 45, 1000000, 0}},
};

// Keys are compared exactly and doubles within a few ULPs. The size is asserted first so the loop
// never indexes past got.doubles. Because this is a void helper, a failed ASSERT returns only from
// the helper, not from the calling test.
void expect_keys(const KeySet& got, const Keys& keys, const std::vector<double>& doubles, const std::string& what) {
  EXPECT_EQ(got.keys, keys) << what;
  ASSERT_EQ(got.doubles.size(), doubles.size()) << what;
  for (std::size_t k = 0; k < doubles.size(); k++)
    EXPECT_DOUBLE_EQ(got.doubles[k], doubles[k]) << what << " double " << k;
}

// Runs every key case against an empty temporary folder. Any case that tried to read a table would
// therefore fail, so passing proves these options need no tables.
TEST(GeoProjectionParser, OptionLinesGiveTheirKeys) {
  test::TempDir no_tables;
  for (const KeyCase& c : key_cases) {
    Parsed run = parse(c.line, no_tables.dir());
    ASSERT_TRUE(run.ok) << c.line << "\n" << run.err;
    // Every word of the line must have been taken as a projection option or one of its arguments.
    EXPECT_TRUE(run.left.empty()) << c.line;
    const KeySet keys = keys_of(run.parser);
    EXPECT_TRUE(keys.ok) << c.line;
    // The two message streams, joined in order, must match the case text exactly, including
    // blank-free line ends and the order of datum and projection lines, which follows the order of
    // the options.
    EXPECT_EQ(run.err + keys.err, c.messages) << c.line;
    expect_keys(keys, c.keys, c.doubles, c.line);
    // None of these lines names a target projection, so making target keys must fail.
    EXPECT_FALSE(keys_of(run.parser, false).ok) << c.line;  // no target
  }
}

// Zones that parse but have no EPSG code for the chosen datum or ellipsoid. parse succeeds, and
// get_geo_keys then fails with a specific message followed by the generic one.
TEST(GeoProjectionParser, UtmZonesWithoutACodeGiveNoKeys) {
  // Printed after each specific message below. The expected err is the specific text plus this
  // line.
  const std::string generic = "get_geo_keys_from_projection for generic UTM not implemented\n";
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"-nad27 -utm 2N", "get_ProjectedCSTypeGeoKey: northern UTM zone 2 for NAD27 out-of-range\n"},
      {"-nad27 -utm 17s", "get_ProjectedCSTypeGeoKey: southern UTM zone 17 for NAD27 does not exist\n"},
      {"-nad83 -utm 30N", "get_ProjectedCSTypeGeoKey: northern UTM zone 30 for NAD83 out-of-range\n"},
      {"-nad83 -utm 30s", "get_ProjectedCSTypeGeoKey: southern UTM zone 30 for NAD83 does not exist\n"},
      {"-grs80 -utm 25N", "get_ProjectedCSTypeGeoKey: northern UTM zone 25 for NAD83 out-of-range\n"},
      {"-nad83_csrs -utm 6N", "get_ProjectedCSTypeGeoKey: northern UTM zone 6 for NAD83(CSRS) out-of-range\n"},
      {"-nad83_harn -utm 3s", "get_ProjectedCSTypeGeoKey: southern UTM zone 3 for NAD83(HARN) does not exist\n"},
      {"-nad83_2011 -utm 20N", "get_ProjectedCSTypeGeoKey: northern UTM zone 20 for NAD83(2011) out-of-range\n"},
      {"-ellipsoid 10 -utm 10N", "get_ProjectedCSTypeGeoKey: northern UTM zone 10 for SAD69 out-of-range\n"},
      {"-ellipsoid 10 -utm 30s", "get_ProjectedCSTypeGeoKey: southern UTM zone 30 for SAD69 out-of-range\n"},
      {"-ellipsoid 14 -utm 30s", "get_ProjectedCSTypeGeoKey: southern UTM zone 30 for ED50 does not exist\n"},
      {"-ellipsoid 24 -utm 10N", "get_ProjectedCSTypeGeoKey: northern UTM zone 10 for ID74 out-of-range\n"},
      {"-ellipsoid 24 -utm 55s", "get_ProjectedCSTypeGeoKey: southern UTM zone 55 for ID74 out-of-range\n"},
      {"-ellipsoid 1 -utm 30N",
       "get_ProjectedCSTypeGeoKey: look-up for UTM zone 30 and ellipsoid with id 1 not implemented\n"},
  };
  test::TempDir no_tables;
  for (const auto& c : cases) {
    Parsed run = parse(c.line, no_tables.dir());
    ASSERT_TRUE(run.ok) << c.line;
    const KeySet keys = keys_of(run.parser);
    EXPECT_FALSE(keys.ok) << c.line;
    // Failure must leave both outputs empty, with no keys from before the zone look-up left
    // behind.
    EXPECT_TRUE(keys.keys.empty() && keys.doubles.empty()) << c.line;
    EXPECT_EQ(keys.err, c.message + generic) << c.line;
  }
}

// Each line must make parse return false and print exactly one message. Messages that list choices
// (ellipsoids, examples) are compared whole.
TEST(GeoProjectionParser, BadOptionsAreRefusedWithTheirMessage) {
  // The same advice ends every bad-zone message, whether the option was -utm or -target_utm.
  const std::string utm_help = "is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n";
  // The %s marks are filled by the lambda below. For -lcc and -aeac the message names the base
  // option ('-lcc', '-aeac') even for the target form, while the examples repeat the option as
  // typed. The -target_lcc and -target_aeac cases show this.
  const std::string lcc_examples =
      "  %s 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
      "  %s 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
      "  %s 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n";
  // For the TM family the message itself names the option as typed, as the -transverse_mercator
  // and -target_tm cases show, so there the whole text goes through the lambda.
  const std::string tm_examples =
      "  %s 500000 0 meter 0 -93 0.99996\n"
      "  %s 1500000 0 feet 47 -120.833333 0.99996\n"
      "  %s 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n";
  // Replaces every %s, searching from the start each time. This ends because no option name passed
  // here contains %s.
  auto with = [](std::string text, const std::string& option) {
    for (std::size_t p; (p = text.find("%s")) != std::string::npos;) text.replace(p, 2, option);
    return text;
  };
  // Expected list of known ellipsoids, one per line with two leading blanks, in id order from 1.
  // Id 24 is the last entry, matching the -ellipsoid 24 key case. Two names carry a trailing blank
  // before the line end, and the message must match that byte for byte.
  std::string ellipsoids;
  for (const char* name : {"Airy",
                           "Australian National",
                           "Bessel 1841",
                           "Bessel 1841 (Namibia) ",
                           "Clarke 1866",
                           "Clarke 1880",
                           "Everest 1830",
                           "Fischer 1960 (Mercury) ",
                           "Fischer 1968",
                           "GRS 1967",
                           "GRS 1980",
                           "Helmert 1906",
                           "Hough",
                           "International",
                           "Krassovsky",
                           "Modified Airy",
                           "Modified Everest",
                           "Modified Fischer 1960",
                           "South American 1969",
                           "WGS 60",
                           "WGS 66",
                           "WGS-72",
                           "WGS-84",
                           "Indonesian National 1974"}) {
    ellipsoids += "  " + std::string(name) + "\n";
  }
  const struct {
    std::string line;
    std::string err;
  } cases[] = {
      {"-utm", "ERROR: '-utm' needs 1 argument: zone\n"},
      {"-utm 33", "ERROR: utm zone '33' " + utm_help},
      {"-utm 17Z", "ERROR: utm zone '17Z' " + utm_help},
      {"-utm 17B", "ERROR: utm zone '17B' " + utm_help},
      {"-utm 0N", "ERROR: utm zone '0N' " + utm_help},
      {"-utm 61N", "ERROR: utm zone '61N' " + utm_help},
      {"-utm 123N", "ERROR: utm zone '123N' " + utm_help},
      {"-utm N", "ERROR: utm zone 'N' " + utm_help},
      {"-utm 10nx", "ERROR: utm zone '10nx' " + utm_help},
      {"-utm 10northern", "ERROR: utm zone '10northern' " + utm_help},
      {"-utm 17N7", "ERROR: utm zone '17N7' " + utm_help},
      {"-target_utm 17", "ERROR: utm zone '17' " + utm_help},
      {"-ellipsoid", "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n"},
      {"-ellipsoid abc", "ERROR: '-ellipsoid' needs a number but got 'abc'\n"},
      {"-ellipsoid 99999999999", "ERROR: '-ellipsoid' needs a number but got '99999999999'\n"},
      {"-ellipsoid 0", "ERROR: ellipsoid with id 0 is unknown. use one of those: \n" + ellipsoids},
      {"-ellipsoid 25", "ERROR: ellipsoid with id 25 is unknown. use one of those: \n" + ellipsoids},
      {"-nad83_foo", "ERROR: unknown datum '-nad83_foo'.\n"},
      {"-nad83harn", "ERROR: unknown datum '-nad83harn'.\n"},
      {"-epsg", "ERROR: '-epsg' needs 1 argument: code\n"},
      {"-epsg abc", "ERROR: '-epsg' needs a number but got 'abc'\n"},
      {"-epsg 32617.5", "ERROR: '-epsg' needs a number but got '32617.5'\n"},
      {"-epsg 0", "ERROR: unknown EPSG code in '-epsg 0'.\n"},
      {"-epsg -32617", "ERROR: unknown EPSG code in '-epsg -32617'.\n"},
      {"-epsg 70000", "ERROR: unknown EPSG code in '-epsg 70000'.\n"},
      {"-target_epsg 4294967296", "ERROR: unknown EPSG code in '-target_epsg 4294967296'.\n"},
      {"-sp83", "ERROR: '-sp83' needs 1 argument: state_zone\n"},
      {"-lcc 1 2 yard 3 4 5 6",
       with("ERROR: wrong options for '-lcc'. use like shown in these examples:\n" + lcc_examples, "-lcc")},
      {"-target_lcc 1 2 yard 3 4 5 6",
       "ERROR: wrong options for '-lcc'. use like shown in these examples:\n" + with(lcc_examples, "-target_lcc")},
      {"-aeac 1 2 furlong 3 4 5 6",
       "ERROR: wrong options for '-aeac'. use like shown in these examples:\n" + with(lcc_examples, "-aeac")},
      {"-target_aeac 1 2 M 3 4 5 6",
       "ERROR: wrong options for '-aeac'. use like shown in these examples:\n" + with(lcc_examples, "-target_aeac")},
      {"-tm 1 2 x 3 4 5",
       "ERROR: wrong options for '-tm'. use like shown in these examples:\n" + with(tm_examples, "-tm")},
      {"-transverse_mercator 1 2 x 3 4 5",
       with("ERROR: wrong options for '%s'. use like shown in these examples:\n" + tm_examples,
            "-transverse_mercator")},
      {"-target_tm 1 2 33 4 5 6",
       with("ERROR: wrong options for '%s'. use like shown in these examples:\n" + tm_examples, "-target_tm")},
      {"-lcc 1 2 m 3 4 5",
       "ERROR: '-lcc' needs 7 arguments: false_easting false_northing unit lat_origin long_meridian "
       "std_parallel_1 std_parallel_2\n"},
      {"-aeac 1 2 m",
       "ERROR: '-aeac' needs 7 arguments: false_easting false_northing unit lat_center long_center "
       "std_parallel_1 std_parallel_2\n"},
      {"-tm 1 2 m 3 4",
       "ERROR: '-tm' needs 6 arguments: false_easting false_northing unit lat_origin long_meridian "
       "scale_factor\n"},
      {"-lcc 1x 2 m 3 4 5 6", "ERROR: '-lcc' needs a number but got '1x'\n"},
      {"-lcc 1 2 m 3 4 5 six", "ERROR: '-lcc' needs a number but got 'six'\n"},
      {"-tm 1 2 m nan 4 5", "ERROR: '-tm' needs a number but got 'nan'\n"},
      {"-target_aeac 1 2 m 3 4 inf 6", "ERROR: '-target_aeac' needs a number but got 'inf'\n"},
      {"-target_precision", "ERROR: '-target_precision' needs 1 argument: precision\n"},
      {"-target_elevation_precision 0.01x", "ERROR: '-target_elevation_precision' needs a number but got '0.01x'\n"},
  };
  // As with the key cases, an empty folder: none of these lines should get as far as reading a
  // table.
  test::TempDir no_tables;
  for (const auto& c : cases) {
    const Parsed run = parse(c.line, no_tables.dir());
    // Each message ends in a line feed, and err must hold nothing else, so a warning printed
    // before the error would fail the case.
    EXPECT_FALSE(run.ok) << c.line;
    EXPECT_EQ(run.err, c.err) << c.line;
  }
}

// left lists, in order, the words the parser did not take. Near-miss names (-utm17N, -lcc_x,
// -vertical_foo, -target_wgs84) are left alone. An option with a fixed argument count takes
// exactly that many, so -lcc leaves the eighth number, 7. A help word stops parsing: everything
// from it on stays, while options before it, like the first -utm 17N, are consumed.
TEST(GeoProjectionParser, ConsumesOnlyItsOwnOptions) {
  test::TempDir no_tables;
  const struct {
    std::string line;
    std::vector<std::string> left;
  } cases[] = {
      {"-i in.las -utm 17N -keep_class 2 -feet out.las", {"-i", "in.las", "-keep_class", "2", "out.las"}},
      {"-vertical_foo -lcc_x -target_transverse_mercator 1 2 m 3 4 5 -target_wgs84 -utm17N",
       {"-vertical_foo", "-lcc_x", "-target_transverse_mercator", "1", "2", "m", "3", "4", "5", "-target_wgs84",
        "-utm17N"}},
      {"-lcc 1 2 m 3 4 5 6 7", {"7"}},
      // Help stops the parser before anything is consumed.
      {"-h -utm 17N", {"-h", "-utm", "17N"}},
      {"-utm 17N -help -utm 18N", {"-help", "-utm", "18N"}},
  };
  for (const auto& c : cases) {
    const Parsed run = parse(c.line, no_tables.dir());
    EXPECT_TRUE(run.ok) << c.line << "\n" << run.err;
    EXPECT_EQ(run.left, c.left) << c.line;
  }
  // Help comes first here, so the -utm after it is never applied.
  EXPECT_EQ(parse("-h -utm 17N", no_tables.dir()).parser.has_projection(), false);
}

TEST(GeoProjectionParser, UnitAndVerticalOptions) {
  // Metres per international foot and per US survey foot. us equals 1200/3937 (the us_foot
  // constant below) to the digits written, and the parser must return this exact double.
  constexpr double ft = 0.3048, us = 0.3048006096012;
  const struct {
    std::string line;
    // Expected metres per unit for source coordinates, target coordinates, source elevations and
    // target elevations, in that order.
    double unit, target_unit, elevation, target_elevation;
    // Names are null when no source option set them, and target options never set them. A later
    // option on the same side replaces an earlier one, as "-survey_feet -meter" gives meter.
    const char* unit_name;
    const char* elevation_name;
  } units[] = {
      {"-feet", ft, 1, 1, 1, "feet", nullptr},
      {"-surveyfeet", us, 1, 1, 1, "surveyfeet", nullptr},
      {"-survey_feet -meter", 1, 1, 1, 1, "meter", nullptr},
      {"-target_feet", 1, ft, 1, 1, nullptr, nullptr},
      {"-target_surveyfeet -target_survey_feet", 1, us, 1, 1, nullptr, nullptr},
      {"-target_feet -target_meter", 1, 1, 1, 1, nullptr, nullptr},
      {"-elevation_feet", 1, 1, ft, 1, nullptr, "feet"},
      {"-elevation_surveyfeet", 1, 1, us, 1, nullptr, "surveyfeet"},
      {"-elevation_survey_feet -elevation_meter", 1, 1, 1, 1, nullptr, "meter"},
      {"-target_elevation_feet", 1, 1, 1, ft, nullptr, nullptr},
      {"-target_elevation_surveyfeet", 1, 1, 1, us, nullptr, nullptr},
      {"-target_elevation_survey_feet -target_elevation_meter", 1, 1, 1, 1, nullptr, nullptr},
      // The unit word of a projection sets the unit of its side.
      {"-feet -lcc 1 2 survey_feet 3 4 5 6", us, 1, 1, 1, "surveyfeet", nullptr},
      {"-target_tm 1 2 ft 3 4 5", 1, ft, 1, 1, nullptr, nullptr},
  };
  test::TempDir no_tables;
  for (const auto& c : units) {
    const Parsed run = parse(c.line, no_tables.dir());
    ASSERT_TRUE(run.ok) << c.line;
    // Exact equality: the parser must hold exactly 0.3048 or the survey-foot constant, not a value
    // computed another way.
    EXPECT_EQ(run.parser.meter_per_unit(true), c.unit) << c.line;
    EXPECT_EQ(run.parser.meter_per_unit(false), c.target_unit) << c.line;
    EXPECT_EQ(run.parser.elevation_meter_per_unit(true), c.elevation) << c.line;
    EXPECT_EQ(run.parser.elevation_meter_per_unit(false), c.target_elevation) << c.line;
    // EXPECT_STREQ treats two null pointers as equal, so the cases with no unit option pass only
    // if the parser also returns null.
    EXPECT_STREQ(run.parser.coordinate_unit_name(), c.unit_name) << c.line;
    EXPECT_STREQ(run.parser.elevation_unit_name(), c.elevation_name) << c.line;
  }

  // vertical is the code vertical_code() reports and geoid the code geoid_code() reports; err is
  // any warning of parse.
  const struct {
    std::string line;
    int vertical, geoid;
    std::string err;
  } verticals[] = {
      {"-vertical_wgs84", 5030, 0, ""},
      {"-vertical_ngvd29", 5102, 0, ""},
      {"-vertical_navd29", 5102, 0, ""},
      {"-vertical_cgvd2013", 1127, 0, ""},
      {"-vertical_evrf2007", 5215, 0, ""},
      {"-vertical_cgvd28", 5114, 0, ""},
      {"-vertical_dvr90", 5206, 0, ""},
      {"-vertical_nn2000", 5941, 0, ""},
      {"-vertical_nn54", 5776, 0, ""},
      {"-vertical_dhhn92", 5783, 0, ""},
      {"-vertical_navd88", 5103, 0, ""},
      {"-vertical_navd88_geoid12b", 5103, 1145103, ""},
      {"-vertical_navd88_geoid12a", 5103, 1135103, ""},
      {"-vertical_navd88_geoid12", 5103, 1125103, ""},
      {"-vertical_navd88_geoid09", 5103, 1095103, ""},
      {"-vertical_navd88_geoid06", 5103, 1065103, ""},
      {"-vertical_navd88_geoid03", 5103, 1035103, ""},
      {"-vertical_navd88_geoid99", 5103, 995103, ""},
      {"-vertical_navd88_geoid96", 5103, 965103, ""},
      {"-vertical_navd88_geoid12b -vertical_navd88_geoid13", 5103, 0,
       "WARNING: unknown specialization of NAVD88 '_geoid13'\n"},
  };
  // Every vertical option must be consumed whole, including its geoid suffix.
  for (const auto& c : verticals) {
    const Parsed run = parse(c.line, no_tables.dir());
    ASSERT_TRUE(run.ok) << c.line;
    EXPECT_TRUE(run.left.empty()) << c.line;
    EXPECT_EQ(run.parser.vertical_code(), c.vertical) << c.line;
    EXPECT_EQ(run.parser.geoid_code(), c.geoid) << c.line;
    // In the last case the unknown suffix is only a warning: parse still succeeds, the vertical
    // code stays, and the geoid set by the earlier option is cleared to 0.
    EXPECT_EQ(run.err, c.err) << c.line;
  }

  const Parsed precision = parse("-target_precision 0.01 -target_elevation_precision 0.001", no_tables.dir());
  ASSERT_TRUE(precision.ok);
  // Exact comparison: the parsed text "0.01" must give the same double as the literal.
  EXPECT_EQ(precision.parser.get_target_precision(), 0.01);
  EXPECT_EQ(precision.parser.get_target_elevation_precision(), 0.001);
}

TEST(GeoProjectionParser, TargetProjectionsHaveTheirOwnKeys) {
  test::TempDir no_tables;
  // Units given with target_ options apply only to the target. The source keeps metres in both
  // unit keys, while the target keys carry 9002 for feet and 9003 for survey feet.
  const Parsed run = parse("-utm 17N -target_utm 33s -target_feet -target_elevation_surveyfeet", no_tables.dir());
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.err, "using projection UTM '17N'\nusing target projection UTM '33s'\n");
  expect_keys(keys_of(run.parser, true), projected(32617), {}, "source");
  // The south zone 33 of the target gives 32733, beside 32617 for the north zone 17 of the source.
  expect_keys(keys_of(run.parser, false), projected(32733, 9002, 9003), {}, "target");

  const Parsed lcc = parse("-target_lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333", no_tables.dir());
  ASSERT_TRUE(lcc.ok);
  EXPECT_FALSE(lcc.parser.has_projection(true));
  const KeySet keys = keys_of(lcc.parser, false);
  // Same layout as the -lcc key cases: two parallels, meridian, origin latitude, false easting,
  // false northing.
  ASSERT_EQ(keys.doubles.size(), 6u);
  // The value written is the false easting in the target's survey feet, as given on the line, not
  // converted to metres.
  EXPECT_DOUBLE_EQ(keys.doubles[4], 1640416.666667);  // false easting in the target's survey feet
  // keys[19] is the value of the fifth flattened entry (4 × 4 + 3), the 3076 entry, which holds
  // 9003 here.
  EXPECT_EQ(keys.keys[19], 9003);                     // ProjLinearUnitsGeoKey

  // auto is accepted for the target zone only. It parses, but no keys can be made until a zone is
  // chosen, and the same word given to -utm is refused as an unknown zone.
  const Parsed automatic = parse("-target_utm auto", no_tables.dir());
  ASSERT_TRUE(automatic.ok);
  EXPECT_EQ(automatic.err, "using target projection UTM 'auto'\n");
  EXPECT_TRUE(automatic.parser.projection(false)->utm_auto);
  EXPECT_FALSE(keys_of(automatic.parser, false).ok);  // no zone yet, no keys
  EXPECT_EQ(parse("-utm auto", no_tables.dir()).err,
            "ERROR: utm zone 'auto' " + std::string("is unknown. use '32north', '55south', '10n', "
                                                    "'56s', '17U', or '49L'\n"));
}

// The echo rewrites the options in the parser's own form, each followed by a blank. Source zones
// become a number and n or s, so 56L becomes 56s. Target zones become a number and a band letter,
// N for north and K for south, so 33s becomes 33K and 18S, band S in the north, becomes 18N. The
// datum option and an -ellipsoid id are added. Unit words become m, and a geoid suffix is dropped.
// A later -target_epsg replaces -target_ecef.
TEST(GeoProjectionParser, EchoWritesTheOptionsBack) {
  test::TempDir no_tables;
  const struct {
    std::string line;
    std::string echo;
  } cases[] = {
      {"-utm 17N", "-utm 17n -ellipsoid 23 "},
      {"-utm 56L", "-utm 56s -ellipsoid 23 "},
      {"-epsg 32617 -feet", "-epsg 32617 -feet "},
      {"-epsg 4326 -elevation_surveyfeet -vertical_nn2000", "-epsg 4326 -elevation_surveyfeet -vertical_nn2000 "},
      {"-longlat -ellipsoid 5", "-longlat -ellipsoid 5 "},
      {"-lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666",
       "-lcc 609601.22 0 m 33.75 -79 34.33333 36.16666 -ellipsoid 23 "},
      {"-aeac 1000000 0 m 45 -126 50 58.5 -nad83", "-aeac 1000000 0 m 45 -126 50 58.5 -nad83 -ellipsoid 11 "},
      // The datum changes the code of a UTM zone, so it goes along.
      {"-nad83_csrs -utm 17N -elevation_feet -vertical_navd88_geoid12b -target_utm 18S -target_feet "
       "-target_precision 0.01",
       "-utm 17n -nad83_csrs -ellipsoid 11 -elevation_feet -vertical_navd88 -target_utm 18N -target_feet "
       "-target_precision 0.01 "},
      {"-target_utm auto -vertical_dvr90", "-ellipsoid 23 -vertical_dvr90 -target_utm auto "},
      {"-target_utm 33s -target_elevation_feet -target_elevation_precision 0.5",
       "-ellipsoid 23 -target_utm 33K -target_elevation_feet -target_elevation_precision 0.5 "},
      {"-target_ecef -target_epsg 21781", "-ellipsoid 3 -target_epsg 21781 "},
  };
  for (const auto& c : cases) {
    const Parsed run = parse(c.line, no_tables.dir());
    ASSERT_TRUE(run.ok) << c.line;
    // Compared whole, trailing blank included, so a change in option order or spacing shows up
    // here.
    EXPECT_EQ(run.parser.echo(), c.echo) << c.line;
  }
}

// What a child process parses must give the keys its parent writes, bit for
// bit: the child's files must not differ from the parent's.
TEST(GeoProjectionParser, EchoParsesIntoTheSameKeys) {
  test::TempDir no_tables;
  // Every key case plus lines whose numbers have many digits or survey feet. For these, any loss
  // in printing the numbers would change the doubles parsed back.
  std::vector<std::string> lines;
  for (const KeyCase& c : key_cases) lines.push_back(c.line);
  for (const char* line : {
           "-tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996",
           "-lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333 -elevation_feet",
           "-aeac 1500000 0 feet 47.1234567890123 -120.833333333333 47.5 48.733333 -vertical_dhhn92",
           "-tm 1500000.123456789 0.1 ft 0 -93.000000000001 0.9999999999999 -surveyfeet",
           "-utm 17N -target_lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333",
           "-target_tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996 -target_elevation_feet",
           "-nad83_harn -utm 2s -target_aeac 1 2 m 3 4 5 6",
           "-nad83_2011 -utm 18N",
           "-wgs72 -utm 5s",
       }) {
    lines.push_back(line);
  }
  // Codes through the tables, where they were generated.
  const std::size_t without_tables = lines.size();
  // Table-based lines go at the end so that the index alone decides which folder a line is parsed
  // against.
  if (!generated_tables.empty()) {
    for (const char* line : {"-epsg 2056", "-epsg 2227", "-epsg 24200 -elevation_feet", "-sp27 TX_C -feet",
                             "-sp83 CA_III -surveyfeet -elevation_surveyfeet", "-utm 17N -target_epsg 3005"}) {
      lines.push_back(line);
    }
  }
  for (std::size_t k = 0; k < lines.size(); k++) {
    const std::string& line = lines[k];
    // Lines from before without_tables get the empty folder, the rest the generated tables.
    const std::string folder = k < without_tables ? no_tables.dir() : generated_tables;
    const Parsed first = parse(line, folder);
    ASSERT_TRUE(first.ok) << line;
    const std::string echo = first.parser.echo();
    // The echo is parsed as a child process would parse it, against the same folder.
    const Parsed second = parse(echo, folder);
    ASSERT_TRUE(second.ok) << line << " -> " << echo << "\n" << second.err;
    EXPECT_TRUE(second.left.empty()) << echo;
    // Echoing the reparsed options must give the same text again, a fixed point after one round.
    EXPECT_EQ(second.parser.echo(), echo) << line;
    for (bool source : {true, false}) {
      const KeySet a = keys_of(first.parser, source);
      const KeySet b = keys_of(second.parser, source);
      EXPECT_EQ(a.ok, b.ok) << line;
      EXPECT_EQ(a.keys, b.keys) << line << " -> " << echo;
      EXPECT_EQ(a.doubles, b.doubles) << line << " -> " << echo;  // exact, not near
    }
  }
}

// ---- EPSG codes through the tables ----

struct EpsgCase {
  // Expected state after parsing -epsg code. parallel_1 and parallel_2 are checked only for the
  // two conic kinds, scale only for the others, and azimuth only for Hotine. easting and northing
  // are in metres. err is the whole stderr of parse, usually empty.
  int code;
  GeoProjectionKind kind;
  int datum, ellipsoid;
  double meter_per_unit;
  double latitude, longitude, parallel_1, parallel_2, scale, azimuth, easting, northing;
  std::string err;
};

// The US survey foot in metres, exactly as a ratio. It converts the survey-foot false easting and
// northing of EPSG 2227 to metres.
constexpr double us_foot = 1200.0 / 3937.0;
// Applies the sign of the degrees to the whole angle and treats minutes and seconds as positive.
// For example, dms(-120, 30, 0) = -(120 + 0.5) = -120.5, and dms(46, 57, 8.66) ≈ 46.95241.
double dms(double degrees, double minutes, double seconds) {
  return std::copysign(std::abs(degrees) + minutes / 60.0 + seconds / 3600.0, degrees);
}

TEST(GeoProjectionParser, EpsgCodesReadFromTheGeneratedTables) {
  SKIP_WITHOUT_TABLES();
  using enum GeoProjectionKind;
  // The expected parameters are EPSG's (sexagesimal where EPSG gives them so).
  const EpsgCase cases[] = {
      {2991, lambert_conformal_conic, 4269, 11, 1.0, dms(41, 45, 0), dms(-120, 30, 0), 43, dms(45, 30, 0), 1, 0, 400000,
       0, ""},
      {2227, lambert_conformal_conic, 4269, 11, 0.3048006096012, dms(36, 30, 0), dms(-120, 30, 0), dms(38, 26, 0),
       dms(37, 4, 0), 1, 0, 6561666.667 * us_foot, 1640416.667 * us_foot, ""},
      {24200, lambert_conformal_conic, 4242, 5, 1.0, 18, -77, 18, 18, 1, 0, 250000, 150000,
       "WARNING: current implementation for Lambert Conic Conformal (1SP) ignores scale factor\n"},
      {27700, transverse_mercator, 4277, 1, 1.0, 49, -2, 0, 0, 0.9996012717, 0, 400000, -100000, ""},
      {3005, albers_equal_area, 4269, 11, 1.0, 45, -126, 50, dms(58, 30, 0), 1, 0, 1000000, 0, ""},
      {2056, hotine_oblique_mercator, 4150, 3, 1.0, dms(46, 57, 8.66), dms(7, 26, 22.5), 0, 0, 1, 90, 2600000, 1200000,
       ""},
      {3078, hotine_oblique_mercator, 4269, 11, 1.0, dms(45, 18, 33), -86, 0, 0, 0.9996, 337.25556, 2546731.496,
       -4354009.816, ""},
      {28992, oblique_stereographic, 4289, 3, 1.0, dms(52, 9, 22.178), dms(5, 23, 15.5), 0, 0, 0.9999079, 0, 155000,
       463000, ""},
  };
  for (const EpsgCase& c : cases) {
    const std::string line = "-epsg " + std::to_string(c.code);
    const Parsed run = parse(line, generated_tables);
    ASSERT_TRUE(run.ok) << line << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << line;
    const GeoProjection& p = *run.parser.projection();
    EXPECT_EQ(p.epsg_code, c.code);
    EXPECT_EQ(p.kind, c.kind) << line;
    EXPECT_EQ(run.parser.datum_code(), c.datum) << line;
    EXPECT_EQ(run.parser.ellipsoid_id(), c.ellipsoid) << line;
    // Exact equality again: 2227 must give the same survey-foot constant as -surveyfeet does.
    EXPECT_EQ(run.parser.meter_per_unit(), c.meter_per_unit) << line;
    EXPECT_NEAR(p.latitude_of_origin, c.latitude, 1e-10) << line;
    EXPECT_NEAR(p.longitude_of_meridian, c.longitude, 1e-10) << line;
    if (c.kind == lambert_conformal_conic || c.kind == albers_equal_area) {
      EXPECT_NEAR(p.first_std_parallel, c.parallel_1, 1e-10) << line;
      EXPECT_NEAR(p.second_std_parallel, c.parallel_2, 1e-10) << line;
    } else {
      // Scale is checked to 1e-12, tighter than the angles, since it is a ratio near 1.
      EXPECT_NEAR(p.scale_factor, c.scale, 1e-12) << line;
    }
    if (c.kind == hotine_oblique_mercator) {
      EXPECT_NEAR(p.azimuth, c.azimuth, 1e-10) << line;
      // In each Hotine case here the rectified grid angle is expected to equal the azimuth.
      EXPECT_NEAR(p.rectified_grid_angle, c.azimuth, 1e-10) << line;
    }
    // For 2227 the table values are in US survey feet, so the expected metres are those feet times
    // us_foot, e.g. 6561666.667 × 1200/3937 ≈ 2000000.0001. The 1e-6 tolerance then checks the
    // conversion.
    EXPECT_NEAR(p.false_easting_meter, c.easting, 1e-6) << line;
    EXPECT_NEAR(p.false_northing_meter, c.northing, 1e-6) << line;
    // Keys carry 9001 for metres and 9003 otherwise. Among these cases only 2227, in survey feet,
    // is not in metres.
    const std::uint16_t units = c.meter_per_unit == 1.0 ? 9001 : 9003;
    expect_keys(keys_of(run.parser), projected(static_cast<std::uint16_t>(c.code), units), {}, line);
  }
}

// Codes found in the tables, or looked for there, that the parser cannot use. Each prints its
// reason and then the unknown-code error, parse fails, and nothing is set on either side. The
// datum stays at 4326, its value when no option has set one.
TEST(GeoProjectionParser, EpsgCodesTheTablesCannotServe) {
  SKIP_WITHOUT_TABLES();
  const struct {
    std::string line;
    std::string err;
  } cases[] = {
      {"-epsg 3857",
       "transform 1024 of EPSG code 3857 not implemented.\n"
       "ERROR: unknown EPSG code in '-epsg 3857'.\n"},
      {"-epsg 27572",
       "GCS 4807 of EPSG code 27572 not implemented.\n"
       "ERROR: unknown EPSG code in '-epsg 27572'.\n"},
      {"-epsg 2314",
       "units 9005 of EPSG code 2314 not implemented.\n"
       "ERROR: unknown EPSG code in '-epsg 2314'.\n"},
      {"-target_epsg 4269",
       "EPSG code 4269 not found in 'pcs.csv' file\n"
       "ERROR: unknown EPSG code in '-target_epsg 4269'.\n"},
      {"-sp27 PR", "EPSG code 32059 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-sp27 PR'.\n"},
  };
  for (const auto& c : cases) {
    const Parsed run = parse(c.line, generated_tables);
    EXPECT_FALSE(run.ok) << c.line;
    EXPECT_EQ(run.err, c.err) << c.line;
    EXPECT_FALSE(run.parser.has_projection(true) || run.parser.has_projection(false)) << c.line;
    EXPECT_EQ(run.parser.datum_code(), 4326) << c.line;  // nothing half set
  }
}

// Every zone of the four state plane tables names an EPSG system of its
// datum and of its projection family.
TEST(GeoProjectionParser, StatePlaneZonesAreTheirEpsgSystems) {
  // Parses every state plane zone of both datums and both families against the generated tables,
  // and checks the EPSG code, projection kind, datum and message of each.
  SKIP_WITHOUT_TABLES();
  for (bool nad83 : {false, true}) {
    const GeoStatePlaneDatum datum = nad83 ? GeoStatePlaneDatum::nad83 : GeoStatePlaneDatum::nad27;
    for (bool lambert : {true, false}) {
      const auto zones = lambert ? geo_state_plane_lambert(datum) : geo_state_plane_transverse_mercator(datum);
      // Zone counts per table: LCC has 72 for NAD27 and 67 for NAD83, TM has 54 for each. A zone
      // added to or lost from a table fails here first.
      EXPECT_EQ(zones.size(), lambert ? (nad83 ? 67u : 72u) : 54u);
      for (const GeoStatePlaneZone& zone : zones) {
        const std::string line = std::string(nad83 ? "-sp83 " : "-sp27 ") + zone.name;
        const Parsed run = parse(line, generated_tables);
        // Some NAD27 zones of the tables carry numbers that EPSG never gave
        // (Michigan, Hawaii, Puerto Rico): they are refused, not guessed.
        const std::set<int> not_epsg = {26761, 26762, 26763, 26764, 26765, 26788, 26789, 26790, 32059};
        // These zones must be refused with the table's not-found message, then the unknown-code
        // error. continue skips the checks that need a projection.
        if (!nad83 && not_epsg.count(zone.epsg_code)) {
          EXPECT_FALSE(run.ok) << line;
          EXPECT_EQ(run.err, "EPSG code " + std::to_string(zone.epsg_code) + " not found in 'pcs.csv' file\n" +
                                 "ERROR: unknown EPSG code in '" + line + "'.\n");
          continue;
        }
        ASSERT_TRUE(run.ok) << line << "\n" << run.err;
        const GeoProjection& p = *run.parser.projection();
        EXPECT_EQ(p.epsg_code, zone.epsg_code) << line;
        EXPECT_EQ(p.kind, lambert ? GeoProjectionKind::lambert_conformal_conic : GeoProjectionKind::transverse_mercator)
            << line;
        EXPECT_EQ(run.parser.datum_code(), nad83 ? 4269 : 4267) << line;
        // The message names the zone as typed, its datum and family, and the projection name read
        // from the table.
        EXPECT_EQ(run.err, "using state plane '" + std::string(zone.name) + "' (" + (nad83 ? "NAD83" : "NAD27") +
                               (lambert ? " LCC" : " TM") + ") '" + p.name + "'\n")
            << line;
        // rfind with position 0 finds a match only at the start, so this is a starts-with test on
        // the datum prefix.
        EXPECT_EQ(p.name.rfind(nad83 ? "NAD83 / " : "NAD27 / ", 0), 0u) << line << ": " << p.name;
      }
    }
  }
  // The target form prints "using target state plane" and sets only the target projection, with
  // the same EPSG code as the source form would give.
  const Parsed target = parse("-target_sp83 OH_N", generated_tables);
  EXPECT_EQ(target.err, "using target state plane 'OH_N' (NAD83 LCC) 'NAD83 / Ohio North'\n");
  EXPECT_EQ(target.parser.projection(false)->epsg_code, 32122);

  // Zone names are case-sensitive: the lower-case form is refused. The error then lists every LCC
  // zone and then every TM zone, space-separated, each list ending in a line feed.
  const Parsed bad = parse("-sp83 oh_n", generated_tables);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.err.rfind("ERROR: bad state code in '-sp83 oh_n'.\n  lambert conformal conic: AK_10 AR_N AR_S ", 0),
            0u);
  EXPECT_NE(bad.err.find(" WI_S\n  transverse mercator: AL_E AL_W AK_2 "), std::string::npos);
  // The last 12 characters close the TM list with the last two Wyoming zones.
  EXPECT_EQ(bad.err.substr(bad.err.size() - 12), " WY_WC WY_W\n");
}

// ---- small tables built here ----

const std::string pcs_header =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE,"
    "PARAMETER_CODE_1,PARAMETER_VALUE_1,PARAMETER_UOM_1,PARAMETER_CODE_2,PARAMETER_VALUE_2,PARAMETER_UOM_2,"
    "PARAMETER_CODE_3,PARAMETER_VALUE_3,PARAMETER_UOM_3,PARAMETER_CODE_4,PARAMETER_VALUE_4,PARAMETER_UOM_4,"
    "PARAMETER_CODE_5,PARAMETER_VALUE_5,PARAMETER_UOM_5,PARAMETER_CODE_6,PARAMETER_VALUE_6,PARAMETER_UOM_6,"
    "PARAMETER_CODE_7,PARAMETER_VALUE_7,PARAMETER_UOM_7\n";
// Header of the GCS table, in the column order the fixture rows below use. The reader finds
// columns by name, so the order is not required.
const std::string gcs_header =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,GREENWICH_DATUM,UOM_CODE,ELLIPSOID_CODE,"
    "PRIME_MERIDIAN_CODE,COORD_OP_METHOD_CODE,DX,DY,DZ,RX,RY,RZ,DS\n";
// Five parameter triplets of code, value and unit code, placed after the method code. Rows 2000 to
// 2005, 2013 and 2021 share them, so each of those rows differs from a working row in only one
// column.
const std::string tm_parameters = "8801,49,9102,8802,-2,9102,8805,0.9996,9201,8806,400000,9001,8807,-100000,9001";

// One pcs.csv row and what -epsg of its code must print.
struct FixtureRow {
  int code;
  std::string row;      // after the code
  // %s stands for the whole row as written in the file, code included. The test fills it in before
  // comparing.
  std::string message;  // before the unknown-code line; empty when the code is set
};

// Each row breaks one thing the reader checks: units, method, GCS, a parameter's presence, unit or
// number, or the method itself. The last two rows must parse, 2020 in the parameter units EPSG
// allows.
const FixtureRow fixture_rows[] = {
    {2000, "\"bad units\",metre,4326,1,9807," + tm_parameters, "failed to scan units, gcs, and transform from '%s'\n"},
    {2001, "\"no method\",9001,4326,1,," + tm_parameters, "failed to scan units, gcs, and transform from '%s'\n"},
    {2002, "\"Clarke feet\",9005,4326,1,9807," + tm_parameters, "units 9005 of EPSG code 2002 not implemented.\n"},
    {2003, "\"Paris meridian\",9001,4807,1,9807," + tm_parameters, "GCS 4807 of EPSG code 2003 not implemented.\n"},
    {2004, "\"unknown gcs\",9001,9999,1,9807," + tm_parameters, "GCS 9999 of EPSG code 2004 not implemented.\n"},
    {2005, "\"gcs row without ellipsoid\",9001,4901,1,9807," + tm_parameters,
     "GCS 4901 of EPSG code 2005 not implemented.\n"},
    {2006, "\"TM without scale\",9001,4326,1,9807,8801,49,9102,8802,-2,9102,8806,400000,9001,8807,0,9001",
     "failed to scan TM parameters from '%s'\n"},
    {2007,
     "\"LCC with an angle in metres\",9001,4326,1,9802,8821,41,9001,8822,-120,9102,8823,43,9102,"
     "8824,45,9102,8826,400000,9001,8827,0,9001",
     "failed to scan LCC(2SP) parameters from '%s'\n"},
    {2008, "\"LCC1 without easting\",9001,4326,1,9801,8801,18,9102,8802,-77,9102,8805,1,9201,8807,0,9001",
     "failed to scan LCC(1SP) parameters from '%s'\n"},
    {2009,
     "\"Albers with 75 minutes\",9001,4326,1,9822,8821,41.75,9110,8822,-120,9102,8823,43,9102,"
     "8824,45,9102,8826,400000,9001,8827,0,9001",
     "failed to scan AEAC parameters from '%s'\n"},
    {2010,
     "\"HOM B with the easting of A\",9001,4326,1,9815,8811,46,9102,8812,7,9102,8813,90,9102,8814,90,9102,"
     "8815,1,9201,8806,600000,9001,8807,200000,9001",
     "failed to scan HOM parameters from '%s'\n"},
    {2011, "\"OS with a word\",9001,4326,1,9809,8801,abc,9102,8802,5,9102,8805,1,9201,8806,0,9001,8807,0,9001",
     "failed to scan OS parameters from '%s'\n"},
    {2012, "\"OS with a scale in ppm\",9001,4326,1,9809,8801,52,9102,8802,5,9102,8805,1,9202,8806,0,9001,8807,0,9001",
     "failed to scan OS parameters from '%s'\n"},
    {2013, "\"Mercator\",9001,4326,1,9804," + tm_parameters, "transform 9804 of EPSG code 2013 not implemented.\n"},
    // Units EPSG uses for parameters: grads, kilometres, sexagesimal degrees.
    {2020,
     "\"OSGB36 in other units\",9002,4277,1,9807,8801,50,9105,8802,-2.3,9110,8805,0.9996,9201,"
     "8806,400,9036,8807,-100,9036",
     ""},
    {2021, "\"TM on WGS 84\",9001,4326,1,9807," + tm_parameters, ""},
};

// The rows follow pcs_header: code, name, UOM_CODE, SOURCE_GEOGCRS_CODE, COORD_OP_CODE and method
// code, then up to seven parameter triplets. Short rows leave the later columns absent.
std::string fixture_pcs() {
  std::string text = pcs_header;
  for (const FixtureRow& r : fixture_rows) text += std::to_string(r.code) + "," + r.row + "\n";
  return text;
}

// Three GCS rows. 4807 is refused (row 2003), 4901 has an empty ellipsoid column (row 2005), and
// 4277 is complete, supplying the datum names and ellipsoid that row 2020 needs.
const std::string fixture_gcs = gcs_header +
                                "4807,\"NTF (Paris)\",6807,\"Nouvelle Triangulation Francaise (Paris)\",,9105,7011,"
                                "8903,,,,,,,,\n"
                                "4901,\"no ellipsoid\",6901,\"x\",6901,9122,,8901,,,,,,,,\n"
                                "4277,OSGB36,6277,\"Ordnance Survey of Great Britain 1936\",6277,9122,7001,8901,9606,"
                                "446.448,-125.157,542.06,0.15,0.247,0.842,-20.489\n";

// Each damaged row must fail with its own message and the unknown-code error, and must leave no
// projection set.
TEST(GeoProjectionParser, DamagedTableRowsAreRefusedWithTheirMessage) {
  test::TempDir tables;
  tables.touch("pcs.csv", fixture_pcs());
  tables.touch("gcs.csv", fixture_gcs);
  for (const FixtureRow& r : fixture_rows) {
    const std::string line = "-epsg " + std::to_string(r.code);
    const Parsed run = parse(line, tables.dir());
    if (r.message.empty()) {
      ASSERT_TRUE(run.ok) << line << "\n" << run.err;
      continue;
    }
    std::string message = r.message;
    const std::size_t at = message.find("%s");
    // The placeholder becomes the row as written, e.g. "2000,\"bad units\",metre,…". This shows
    // the reader quotes the raw line, quotes included.
    if (at != std::string::npos) message.replace(at, 2, std::to_string(r.code) + "," + r.row);
    EXPECT_FALSE(run.ok) << line;
    EXPECT_EQ(run.err, message + "ERROR: unknown EPSG code in '" + line + "'.\n") << line;
    // Nothing half set: a refused row leaves the parser without a projection.
    EXPECT_FALSE(run.parser.has_projection()) << line;
  }

  // Row 2020 gives every parameter in another unit, and the parser converts each one. 50 grads ×
  // 0.9 = 45°. -2.3 in sexagesimal form is -2°30' = -2.5°. 400 and -100 km become 400000 and
  // -100000 m. UOM 9002 gives 0.3048 metres per unit.
  const Parsed converted = parse("-epsg 2020", tables.dir());
  ASSERT_TRUE(converted.ok);
  const GeoProjection& p = *converted.parser.projection();
  EXPECT_EQ(converted.parser.datum_code(), 4277);
  EXPECT_EQ(converted.parser.datum_name(), "OSGB36");  // the names come from gcs.csv
  EXPECT_EQ(converted.parser.datum_long_name_or_empty(), "Ordnance Survey of Great Britain 1936");
  EXPECT_EQ(converted.parser.ellipsoid_id(), 1);  // EPSG ellipsoid 7001, Airy
  EXPECT_EQ(converted.parser.meter_per_unit(), 0.3048);
  EXPECT_DOUBLE_EQ(p.latitude_of_origin, 45.0);  // 50 grads
  EXPECT_DOUBLE_EQ(p.longitude_of_meridian, -2.5);
  EXPECT_DOUBLE_EQ(p.false_easting_meter, 400000.0);
  EXPECT_DOUBLE_EQ(p.false_northing_meter, -100000.0);
  EXPECT_EQ(p.name, "OSGB36 in other units");
}

// When a needed table cannot be opened, parse fails with one message naming the folder and no
// unknown-code line after it. Codes that need no table still parse from the same folder.
TEST(GeoProjectionParser, MissingTablesStopTheRun) {
  test::TempDir empty;
  // A path inside the temporary folder that does not exist, so no table file can be found under
  // it.
  const std::string folder = empty.file("serf/geo");
  const std::string missing =
      "ERROR: cannot open 'pcs.csv' file. maybe your Pelotrax distribution\n"
      "       has no folder '" +
      folder +
      "' with the EPSG tables. every build of\n"
      "       Pelotrax generates them from the 'proj-data' package into 'serf/geo'\n";
  // -epsg, -sp83 and -target_epsg all reach the same table look-up and the same message.
  for (const char* line : {"-epsg 2056", "-sp83 CA_I", "-target_epsg 3005"}) {
    const Parsed run = parse(line, folder);
    EXPECT_FALSE(run.ok) << line;
    EXPECT_EQ(run.err, missing) << line;
  }
  // Codes known without the tables still work.
  EXPECT_TRUE(parse("-epsg 32617 -epsg 4978 -epsg 21781", folder).ok);

  // pcs.csv alone serves codes on a known datum, not those that need gcs.csv.
  test::TempDir half;
  // Only pcs.csv is present. Row 2021 is on GCS 4326, which needs no gcs.csv row, so it parses.
  // Row 2020 is on 4277, whose datum must come from gcs.csv, so it fails with gcs.csv named in the
  // message.
  half.touch("pcs.csv", fixture_pcs());
  EXPECT_TRUE(parse("-epsg 2021", half.dir()).ok);
  const Parsed run = parse("-epsg 2020", half.dir());
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err,
            "ERROR: cannot open 'gcs.csv' file. maybe your Pelotrax distribution\n"
            "       has no folder '" +
                half.dir() +
                "' with the EPSG tables. every build of\n"
                "       Pelotrax generates them from the 'proj-data' package into 'serf/geo'\n");
}

// A parser with no folder set looks in serf/geo. The path is built with forward slashes only, as
// the backslash check requires.
TEST(GeoProjectionParser, TablesDefaultToSerfGeoBesideTheExecutable) {
  const GeoProjectionParser parser;
  const std::string folder = parser.get_table_folder();
  // The size is asserted first so that the substr below has nine characters to take.
  ASSERT_GE(folder.size(), 9u);
  EXPECT_EQ(folder.substr(folder.size() - 9), "/serf/geo");
  EXPECT_EQ(folder.find('\\'), std::string::npos);
}

}  // namespace
}  // namespace tinrise

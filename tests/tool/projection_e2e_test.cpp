// Projection options on the built tool: the GeoTIFF records 34735 and 34736
// of the files it writes, key by key; refused codes and missing or damaged
// EPSG tables; and the options that child processes are given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "geo/geo_projection_parser.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "support/arguments.h"
#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"
#include "tool/run_on_cores.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::read_file_bytes;

const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.las";
// Empty when the EPSG tables were not generated; the cases that need them are then skipped.
const std::string generated_tables = TINRISE_EPSG_TABLES;

// The payload of the first VLR with this user and record id; `found` tells
// whether there is one.
Bytes vlr_payload(const Bytes& b, std::uint16_t record_id, bool* found = nullptr) {
  if (found) *found = false;
  // Anything shorter than a LAS 1.2 header (227 bytes) has no VLRs to read.
  if (b.size() < 227) return {};
  std::size_t p = get<std::uint16_t>(b, 94);
  // Stops at the announced count, or when the next 54-byte VLR header would run past the end.
  for (std::uint32_t k = 0; k < get<std::uint32_t>(b, 100) && p + 54 <= b.size(); k++) {
    const std::uint16_t length = get<std::uint16_t>(b, p + 20);
    const std::string user(reinterpret_cast<const char*>(&b[p + 2]));
    // A match whose payload runs past the end is not returned; the walk then moves on as for any
    // other record.
    if (user == "LASF_Projection" && get<std::uint16_t>(b, p + 18) == record_id && p + 54 + length <= b.size()) {
      if (found) *found = true;
      return Bytes(b.begin() + p + 54, b.begin() + p + 54 + length);
    }
    p += 54 + length;
  }
  return {};
}

// The 34735 payload as 16-bit values; an odd trailing byte is dropped.
std::vector<std::uint16_t> directory_of(const Bytes& payload) {
  std::vector<std::uint16_t> values;
  for (std::size_t k = 0; k + 2 <= payload.size(); k += 2) values.push_back(get<std::uint16_t>(payload, k));
  return values;
}

// The 34736 payload as doubles; leftover bytes under 8 are dropped.
std::vector<double> doubles_of(const Bytes& payload) {
  std::vector<double> values;
  for (std::size_t k = 0; k + 8 <= payload.size(); k += 8) values.push_back(get<double>(payload, k));
  return values;
}

// Splits on single spaces and skips empty pieces, so "a  b" gives {"a", "b"}.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < line.size()) {
    const std::size_t end = std::min(line.find(' ', p), line.size());
    if (end > p) out.push_back(line.substr(p, end - p));
    p = end + 1;
  }
  return out;
}

// Written as a key's location, it means the key's value is an index into the 34736 doubles. E.g.
// in the -lcc case, "3088, D, 1, 2" picks -120.5.
constexpr std::uint16_t D = 34736;

// The fourth value of `directory` is the key count, and every key takes four values: for "-utm
// 17N", 4 + 4 × 4 = 20 values.
struct HeaderCase {
  std::string options;
  bool needs_tables;
  std::vector<std::uint16_t> directory;  // the whole 34735 payload
  std::vector<double> doubles;           // the 34736 payload, none when empty
};

// The parameters of the -lcc and -tm lines are those of EPSG 2991 (NAD83 /
// Oregon LCC (m)) and EPSG 27700 (OSGB36 / British National Grid); the test
// below checks them against the generated table.
const HeaderCase header_cases[] = {
    {"-utm 17N", false, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32617, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-utm 33south", false, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32733, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-nad83 -utm 10north -vertical_navd88_geoid12b",
     false,
     {1, 1, 0, 5, 1024, 0, 1, 1, 3072, 0, 1, 26910, 3076, 0, 1, 9001, 4096, 0, 1, 5103, 4099, 0, 1, 9001},
     {}},
    {"-epsg 32617", false, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32617, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-epsg 25832 -elevation_feet",
     false,
     {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 25832, 3076, 0, 1, 9001, 4099, 0, 1, 9002},
     {}},
    {"-epsg 4326", false, {1, 1, 0, 3, 1024, 0, 1, 2, 2048, 0, 1, 4326, 4099, 0, 1, 9001}, {}},
    {"-epsg 4978", false, {1, 1, 0, 2, 1024, 0, 1, 3, 2048, 0, 1, 4326}, {}},
    {"-epsg 21781 -vertical_evrf2007",
     false,
     {1, 1, 0, 5, 1024, 0, 1, 1, 3072, 0, 1, 21781, 3076, 0, 1, 9001, 4096, 0, 1, 5215, 4099, 0, 1, 9001},
     {}},
    {"-epsg 23700", false, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 23700, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-longlat -nad83 -vertical_navd88",
     false,
     {1, 1, 0, 4, 1024, 0, 1, 2, 2048, 0, 1, 4269, 4096, 0, 1, 5103, 4099, 0, 1, 9001},
     {}},
    {"-ecef", false, {1, 1, 0, 2, 1024, 0, 1, 3, 2048, 0, 1, 4326}, {}},
    {"-nad83 -lcc 400000 0 m 41.75 -120.5 43 45.5 -vertical_navd88",
     false,
     {1, 1,    0,    13, 1024, 0,    1,    1, 2048, 0,    1,    4269, 3072, 0,    1,    32767, 3075, 0,    1,
      8, 3076, 0,    1,  9001, 3078, D,    1, 0,    3079, D,    1,    1,    3081, D,    1,     3,    3082, D,
      1, 4,    3083, D,  1,    5,    3088, D, 1,    2,    4096, 0,    1,    5103, 4099, 0,     1,    9001},
     {43, 45.5, -120.5, 41.75, 400000, 0}},
    {"-tm 400000 -100000 m 49 -2 0.9996012717 -ellipsoid 1 -feet -elevation_surveyfeet",
     false,
     {1,    1, 0, 11, 1024, 0, 1, 1, 2048, 0, 1, 4001, 3072, 0, 1, 32767, 3075, 0, 1, 1, 3076, 0, 1, 9002,
      3081, D, 1, 1,  3082, D, 1, 3, 3083, D, 1, 4,    3088, D, 1, 0,     3092, D, 1, 2, 4099, 0, 1, 9003},
     {-2, 49, 0.9996012717, 400000 / 0.3048, -100000 / 0.3048}},
    {"-aeac 1000000 0 m 45 -126 50 58.5 -nad83",
     false,
     {1,    1,  0,    12, 1024, 0,    1,    1, 2048, 0, 1,    4269, 3072, 0, 1,    32767, 3075, 0,
      1,    11, 3076, 0,  1,    9001, 3078, D, 1,    0, 3079, D,    1,    1, 3081, D,     1,    3,
      3082, D,  1,    4,  3083, D,    1,    5, 3088, D, 1,    2,    4099, 0, 1,    9001},
     {50, 58.5, -126, 45, 1000000, 0}},
    {"-epsg 2056", true, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 2056, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-epsg 2991", true, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 2991, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    {"-epsg 2227", true, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 2227, 3076, 0, 1, 9003, 4099, 0, 1, 9001}, {}},
    {"-sp83 OH_N", true, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32122, 3076, 0, 1, 9001, 4099, 0, 1, 9001}, {}},
    // A state plane zone in survey feet.
    {"-sp83 CA_III -surveyfeet -elevation_surveyfeet",
     true,
     {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 26943, 3076, 0, 1, 9003, 4099, 0, 1, 9003},
     {}},
    {"-sp27 TX_C -feet", true, {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32039, 3076, 0, 1, 9002, 4099, 0, 1, 9001}, {}},
};

// Each case's options go to a quiet run, and the written file must carry exactly the expected
// 34735 directory and 34736 doubles, with no 34737 record.
TEST(Projection, OutputHeadersCarryTheKeysOfTheOptions) {
  for (const HeaderCase& c : header_cases) {
    if (c.needs_tables && generated_tables.empty()) {
      std::printf("skipping '%s': the EPSG tables were not generated (install proj-data and sqlite3)\n",
                  c.options.c_str());
      continue;
    }
    test::TempDir dir;
    // "-quiet" leaves only errors on standard error, which the "ERROR" check below relies on.
    std::vector<std::string> args = {"-i", sample, "-o", dir.file("out.las"), "-quiet"};
    for (const std::string& word : words(c.options)) args.push_back(word);
    const test::RunResult run = test::run_binary(args);
    ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "") << c.options;
    const Bytes output = read_file_bytes(dir.file("out.las"));
    // The whole directory is compared, so a missing, extra or reordered key fails.
    EXPECT_EQ(directory_of(vlr_payload(output, 34735)), c.directory) << c.options;
    bool has_doubles = false;
    const std::vector<double> doubles = doubles_of(vlr_payload(output, 34736, &has_doubles));
    // A 34736 record must exist exactly when the case expects doubles.
    EXPECT_EQ(has_doubles, !c.doubles.empty()) << c.options;
    ASSERT_EQ(doubles.size(), c.doubles.size()) << c.options;
    // For "-tm ... -feet", the false easting and northing are expected in international feet:
    // 400000 / 0.3048 and -100000 / 0.3048.
    for (std::size_t k = 0; k < doubles.size(); k++) EXPECT_DOUBLE_EQ(doubles[k], c.doubles[k]) << c.options << k;
    bool has_ascii = true;
    // has_ascii starts true and is set by vlr_payload, so the check holds only if no 34737 record
    // is found.
    vlr_payload(output, 34737, &has_ascii);
    EXPECT_FALSE(has_ascii) << c.options;
  }
}

// The parameters of the table above are EPSG's, as the generated table has
// them (sexagesimal degrees where EPSG gives them so: 41.45 is 41°45').
TEST(Projection, ParametersOfTheKeyTableAreEpsgs) {
  if (generated_tables.empty()) GTEST_SKIP() << "the EPSG tables were not generated (install proj-data and sqlite3)";
  std::ifstream in(generated_tables + "/pcs.csv");
  std::map<std::string, std::string> rows;
  // Each row is keyed by the text before its first comma, the code; for a repeated key, the last
  // row wins.
  for (std::string line; std::getline(in, line);) rows[line.substr(0, line.find(','))] = line;
  // Besides 41.45, for 2991: -120.3 is -120.5 degrees, and 45.3 is 45.5. The 3005 row holds the
  // -aeac case's values, and its 58.3 is 58.5 degrees.
  const std::pair<const char*, std::vector<const char*>> expected[] = {
      {"2991",
       {",9001,4269,", "8821,41.45,9110", "8822,-120.3,9110", "8823,43.0,9110", "8824,45.3,9110", "8826,400000.0,9001",
        "8827,0.0,9001"}},
      {"27700",
       {",9001,4277,", "8801,49.0,9102", "8802,-2.0,9102", "8805,0.9996012717,9201", "8806,400000.0,9001",
        "8807,-100000.0,9001"}},
      {"3005",
       {",9001,4269,", "8821,45.0,9102", "8822,-126.0,9102", "8823,50.0,9110", "8824,58.3,9110", "8826,1000000.0,9001",
        "8827,0.0,9001"}},
  };
  for (const auto& [code, pieces] : expected) {
    // Asserted first, since rows[code] below would otherwise add an empty row.
    ASSERT_TRUE(rows.count(code)) << code;
    // Each piece is a substring of the row; commas around ",9001,4269," keep it to whole fields.
    for (const char* piece : pieces) EXPECT_NE(rows[code].find(piece), std::string::npos) << code << ": " << piece;
  }
}

// Each refused option must exit with status 1, print exactly its message and write no output.
TEST(Projection, RefusedOptionsEndTheRunWithTheirMessage) {
  struct Case {
    std::string options;
    bool needs_tables;
    std::string err;
  };
  const Case cases[] = {
      {"-utm 33", false, "ERROR: utm zone '33' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {"-epsg 0", false, "ERROR: unknown EPSG code in '-epsg 0'.\n"},
      {"-lcc 609601.22 0 meter 33.75 -79 34.33333 36,16666", false,
       "ERROR: '-lcc' needs a number but got '36,16666'\n"},
      {"-epsg 3857", true,
       "transform 1024 of EPSG code 3857 not implemented.\nERROR: unknown EPSG code in '-epsg 3857'.\n"},
      {"-epsg 99", true, "EPSG code 99 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-epsg 99'.\n"},
  };
  for (const Case& c : cases) {
    // Cases that need the tables are skipped without a message when the tables are absent.
    if (c.needs_tables && generated_tables.empty()) continue;
    test::TempDir dir;
    std::vector<std::string> args = {"-i", sample, "-o", dir.file("out.las")};
    for (const std::string& word : words(c.options)) args.push_back(word);
    const test::RunResult run = test::run_binary(args);
    EXPECT_EQ(run.status, 1) << c.options;
    EXPECT_EQ(run.err, c.err) << c.options;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.las"))) << c.options;
  }
}

// The tables are read from serf/geo beside the executable: a copy of the tool
// in a folder of its own shows what a missing or damaged table does.
TEST(Projection, MissingAndDamagedTablesBesideTheExecutable) {
  // A copy of the binary in a temporary folder, so the test controls whether serf/geo exists
  // beside it.
  test::TempDir dir;
  const std::string tool = dir.file("tinrise");
  std::filesystem::copy_file(TINRISE_BINARY, tool);
  // Replaces the copy's permissions with read, write and execute for the owner, so the copy can be
  // run.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // Runs the copy through the shell, with standard error sent to err.txt. A run killed by a signal
  // gives status -1.
  auto run = [&](const std::string& options) {
    const std::string command = "'" + tool + "' -i '" + sample + "' -o '" + dir.file("out.las") + "' " + options +
                                " 2> '" + dir.file("err.txt") + "'";
    const int status = std::system(command.c_str());
    test::RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = test::read_whole_file(dir.file("err.txt"));
    return result;
  };
  const std::string folder = dir.file("serf/geo");
  // No serf/geo folder exists yet here.
  const test::RunResult missing = run("-epsg 2056");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "ERROR: cannot open 'pcs.csv' file. maybe your Pelotrax distribution\n"
            "       has no folder '" +
                folder +
                "' with the EPSG tables. every build of\n"
                "       Pelotrax generates them from the 'proj-data' package into 'serf/geo'\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.las")));
  // A state-plane option needs the same table and fails with the same message.
  EXPECT_EQ(run("-sp83 CA_I").err, missing.err);
  // The -epsg 32617 header case needs no tables, so this run succeeds without the folder.
  EXPECT_EQ(run("-epsg 32617 -quiet").status, 0);  // no table needed
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");

  std::filesystem::create_directories(folder);
  // The length is given explicitly so that the embedded zero bytes are kept; followed by 70000
  // 'x's with no newline, the file is not CSV.
  const std::string junk("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(folder + "/pcs.csv", std::ios::binary) << junk << std::string(70000, 'x');
  const test::RunResult damaged = run("-epsg 2056");
  EXPECT_EQ(damaged.status, 1);
  // The damaged table is reported as a missing code, not as a crash.
  EXPECT_EQ(damaged.err, "EPSG code 2056 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-epsg 2056'.\n");

  // A 2056 row with only two of its parameters, paired with a gcs.csv row for 4150, the code in
  // the row's fourth field.
  const std::string row = "2056,\"CH1903+ / LV95\",9001,4150,19950,9815,8811,46.570866,9110,8812,7.26225,9110";
  std::ofstream(folder + "/pcs.csv", std::ios::binary)
      << "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE,"
         "PARAMETER_CODE_1,PARAMETER_VALUE_1,PARAMETER_UOM_1,PARAMETER_CODE_2,PARAMETER_VALUE_2,PARAMETER_UOM_2\n"
      << row << "\n";
  std::ofstream(folder + "/gcs.csv", std::ios::binary)
      << "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,ELLIPSOID_CODE\n4150,CH1903+,6150,CH1903+,7004\n";
  const test::RunResult cut = run("-epsg 2056");
  EXPECT_EQ(cut.status, 1);
  // The message echoes the whole row that could not be scanned.
  EXPECT_EQ(cut.err, "failed to scan HOM parameters from '" + row + "'\nERROR: unknown EPSG code in '-epsg 2056'.\n");
}

// What a child process is told: the parser's echo with a projection, the
// unit options alone without one.
TEST(Projection, ChildProcessesGetTheProjectionOptions) {
  // projection_arguments are the words a child gets after "-native". "-vertical_navd88" is absent
  // without a projection, "-utm 17N" comes back as "17n" with "-ellipsoid 23", and "-meter" is
  // absent after "-target_epsg".
  const struct {
    std::string options;
    std::vector<std::string> projection_arguments;
  } cases[] = {
      {"-feet -elevation_surveyfeet", {"-feet", "-elevation_surveyfeet"}},
      {"-elevation_meter -vertical_navd88", {"-elevation_meter"}},
      {"-utm 17N -feet", {"-utm", "17n", "-ellipsoid", "23", "-feet"}},
      {"-target_epsg 32633 -meter", {"-ellipsoid", "23", "-target_epsg", "32633"}},
  };
  test::TempDir dir;
  // Both inputs must exist, since the read factory is expected to count two inputs.
  const std::string a = dir.touch("a.las"), b = dir.touch("b.las");
  for (const auto& c : cases) {
    test::Arguments arguments(words("-i " + a + " " + b + " " + c.options));
    GeoProjectionParser projection;
    LASreaderFactory read_opener;
    LASwriterFactory write_opener;
    // Captures whatever the three parsers print, so it stays out of the test output.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(projection.parse(arguments.argc(), arguments.argv()));
    ASSERT_TRUE(read_opener.parse(arguments.argc(), arguments.argv()));
    ASSERT_TRUE(write_opener.parse(arguments.argc(), arguments.argv()));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(read_opener.input_count(), 2u);
    // The job's arguments name only b, the second input, then "-native", the projection words and
    // "-threads 1".
    const CoreJob job = make_core_job(arguments.argc(), arguments.argv(), projection, read_opener, write_opener, 1, "");
    std::vector<std::string> expected = {"-i", b, "-native"};
    expected.insert(expected.end(), c.projection_arguments.begin(), c.projection_arguments.end());
    expected.insert(expected.end(), {"-threads", "1"});
    EXPECT_EQ(job.arguments, expected) << c.options;
  }
}

}  // namespace
}  // namespace tinrise

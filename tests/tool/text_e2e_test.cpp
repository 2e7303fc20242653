// The tool reading and writing text: real PTS and PTX files against what they
// hold and against the LAS file of the same survey, heights from a PTX input
// in ground-file mode, LAS to text and back, archives, damaged text inputs,
// and text and VRML output bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "las/io/las_reader_las.h"
#include "las/io/las_writer_las.h"
#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;

// Builds the path of a sample survey in the test data's real folder; the name is appended as
// given.
std::string real(const char* name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// Every field of every point of a LAS file, in file order.
struct FullPoint {
  // The coordinates are dequantized, so files with different scales or offsets can still be
  // compared by value.
  double x, y, z, gps_time;
  // Every integer field is held as int, so the round-trip test can compare all of them at once as
  // one vector<int>.
  int intensity, return_number, number_of_returns, scan_direction, edge, classification, synthetic, keypoint,
      withheld, scan_angle, user_data, point_source, red, green, blue;
  // The point's extra bytes, copied raw; the height test compares only their last four.
  std::vector<std::uint8_t> extra;
};

// Returns an empty vector when the file cannot be opened, so the caller's size check is what fails
// rather than this helper.
std::vector<FullPoint> read_points(const std::string& path) {
  std::vector<FullPoint> points;
  LASreaderLAS reader;
  if (!reader.open(path.c_str())) return points;
  // p refers to the reader's own point, which each next_point call overwrites, so every field is
  // copied out before the next read.
  const LASpoint& p = reader.point;
  while (reader.next_point()) {
    points.push_back({p.dequantize_x(), p.dequantize_y(), p.dequantize_z(), p.gps_time, p.intensity, p.return_number,
                      p.number_of_returns, p.scan_direction_flag, p.edge_of_flight_line, p.classification,
                      p.synthetic_flag, p.keypoint_flag, p.withheld_flag, p.scan_angle_rank, p.user_data,
                      p.point_source_ID, p.rgb[0], p.rgb[1], p.rgb[2],
                      std::vector<std::uint8_t>(p.extra_bytes, p.extra_bytes + p.extra_byte_count)});
  }
  return points;
}

// The points of a LAS file the tool wrote, once the file is found to agree
// with its header.
std::vector<FullPoint> read_written_points(const std::string& path) {
  // EXPECT rather than ASSERT, so the points are still read and compared after a validation
  // failure; an empty string means the file agrees with its header.
  EXPECT_EQ(test::validate_point_file(path), "") << path;
  return read_points(path);
}

// The numbers of each line of a text file.
std::vector<std::vector<double>> read_numbers(const std::string& path, int skip) {
  std::vector<std::vector<double>> lines;
  // A missing file gives no lines at all, which the callers' size checks then report.
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return lines;
  char line[1024];
  // n counts every line read, including the skipped ones, so skip is a count of header lines: 1
  // for the PTS count line, 10 for the PTX scan header.
  for (int n = 0; std::fgets(line, sizeof(line), file); n++) {
    if (n < skip) continue;
    std::vector<double> numbers;
    char* p = line;
    // strtod skips leading blanks and is called until it parses nothing; for "1 2 3\n" it pushes
    // 1, 2, 3 and then a 0 with end equal to p, which stops the loop.
    for (char* end; (numbers.push_back(std::strtod(p, &end)), end != p); p = end) {
    }
    // Removes that final 0 from the failed parse, so "1 2 3\n" yields {1, 2, 3} and a blank line
    // yields an empty vector.
    numbers.pop_back();
    lines.push_back(numbers);
  }
  std::fclose(file);
  return lines;
}

TEST(TextTool, RealPtsFileReadsItsNineteenPoints) {
  test::TempDir dir;
  // The xyziRGB parse reads each line as x, y, z, intensity, red, green, blue, which is the column
  // order the loop below indexes.
  const auto run = run_binary({"-i", real("test.pts"), "-ipts", "-iparse", "xyziRGB", "-o", dir.file("out.las"),
                               "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<FullPoint> points = read_written_points(dir.file("out.las"));
  const auto lines = read_numbers(real("test.pts"), 1);
  // Nineteen point lines once the count line is skipped.
  ASSERT_EQ(lines.size(), 19u);
  ASSERT_EQ(points.size(), 19u);
  for (std::size_t i = 0; i < points.size(); i++) {
    // x and y lie within 360 of 0: 1e-7 steps; z in centimetres.
    EXPECT_NEAR(points[i].x, lines[i][0], 0.5e-7 + 1e-12) << i;
    EXPECT_NEAR(points[i].y, lines[i][1], 0.5e-7 + 1e-12) << i;
    EXPECT_NEAR(points[i].z, lines[i][2], 0.005 + 1e-12) << i;
    // The stored intensity is the text intensity plus 2048, so a text value of -2048 becomes 0.
    EXPECT_EQ(points[i].intensity, lines[i][3] + 2048) << i;
    EXPECT_EQ(points[i].red, lines[i][4]) << i;
    EXPECT_EQ(points[i].green, lines[i][5]) << i;
    EXPECT_EQ(points[i].blue, lines[i][6]) << i;
  }
  // Written as PTS again, every line but the count line is what was read:
  // the intensities shifted back, the z values in centimetres.
  const auto again = run_binary({"-i", dir.file("out.las"), "-o", dir.file("again.pts"), "-otxt", "-opts", "-quiet"});
  ASSERT_EQ(again.status, 0) << again.err;
  const auto written = read_numbers(dir.file("again.pts"), 0);
  // The count line plus one line for each of the 19 points.
  ASSERT_EQ(written.size(), 20u);
  // The first line holds just the count, 19.
  EXPECT_EQ(written[0], (std::vector<double>{19}));
  for (std::size_t i = 0; i < 19; i++) {
    ASSERT_EQ(written[i + 1].size(), 7u);
    // Only the intensity and blue columns are checked exactly here; the coordinates were already
    // checked against the LAS output.
    EXPECT_EQ(written[i + 1][3], lines[i][3]) << i;
    EXPECT_EQ(written[i + 1][6], lines[i][6]) << i;
  }
}

TEST(TextTool, RealPtxFilesGiveTheirScanAndTheSurveyOfTheLasFile) {
  test::TempDir dir;
  const auto plain = run_binary({"-i", real("no-color.ptx"), "-iptx", "-iparse", "xyzi", "-o", dir.file("plain.las"),
                                 "-quiet"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<FullPoint> scan = read_written_points(dir.file("plain.las"));
  // Ten lines of scan header come before the points of a PTX file.
  const auto lines = read_numbers(real("no-color.ptx"), 10);
  ASSERT_EQ(scan.size(), 15u);
  ASSERT_EQ(lines.size(), 15u);
  for (std::size_t i = 0; i < scan.size(); i++) {
    EXPECT_NEAR(scan[i].x, lines[i][0], 1e-9) << i;
    // PTX intensities are fractions scaled by 4095 and rounded: 0.5 gives 2047.5 + 0.5, which
    // truncates to 2048.
    EXPECT_EQ(scan[i].intensity, static_cast<int>(lines[i][3] * 4095 + 0.5)) << i;
  }

  const auto colour = run_binary({"-i", real("1.2-with-color.ptx"), "-iptx", "-iparse", "xyziRGB", "-o",
                                  dir.file("colour.las"), "-quiet"});
  ASSERT_EQ(colour.status, 0) << colour.err;
  const std::vector<FullPoint> from_ptx = read_written_points(dir.file("colour.las"));
  const std::vector<FullPoint> from_las = read_points(real("1.2-with-color.las"));
  ASSERT_EQ(from_las.size(), 1065u);
  ASSERT_EQ(from_ptx.size(), from_las.size());
  // Both hold centimetres; their offsets differ, so the same coordinate may
  // differ in its last bit.
  for (std::size_t i = 0; i < from_las.size(); i++) {
    // Comparing rounded centimetres absorbs the last-bit difference that the two offsets can
    // cause.
    ASSERT_EQ(std::llround(from_ptx[i].x * 100), std::llround(from_las[i].x * 100)) << i;
    ASSERT_EQ(std::llround(from_ptx[i].y * 100), std::llround(from_las[i].y * 100)) << i;
    ASSERT_EQ(std::llround(from_ptx[i].z * 100), std::llround(from_las[i].z * 100)) << i;
    ASSERT_EQ(from_ptx[i].red, from_las[i].red) << i;
    ASSERT_EQ(from_ptx[i].green, from_las[i].green) << i;
    ASSERT_EQ(from_ptx[i].blue, from_las[i].blue) << i;
  }
  // The scan header travels in the LAS file and comes back as PTX.
  const auto back = run_binary({"-i", dir.file("colour.las"), "-o", dir.file("back.ptx"), "-otxt", "-optx",
                                "-oparse", "original", "-quiet"});
  ASSERT_EQ(back.status, 0) << back.err;
  const auto header_lines = read_numbers(dir.file("back.ptx"), 0);
  const auto original_lines = read_numbers(real("1.2-with-color.ptx"), 0);
  ASSERT_EQ(header_lines.size(), original_lines.size());
  // The ten scan-header lines must come back number for number.
  for (int k = 0; k < 10; k++) EXPECT_EQ(header_lines[k], original_lines[k]) << k;
  EXPECT_EQ(header_lines[10].size(), 7u);
}

// Writes the class-2 points of a LAS file into a new LAS file.
void write_ground(const std::string& from, const std::string& to) {
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(from.c_str()));
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(to.c_str(), &reader.header));
  while (reader.next_point()) {
    if (reader.point.classification != 2) continue;
    // put_point writes the record and tally_point adds it to the counts and bounds that
    // patch_header writes after the loop, so the header describes only the class-2 points kept.
    writer.put_point(reader.point);
    writer.tally_point(reader.point);
  }
  writer.patch_header(&reader.header, true);
  writer.close();
}

TEST(TextTool, HeightsOfThePtxScanEqualThoseOfTheLasSurvey) {
  test::TempDir dir;
  write_ground(real("1.2-with-color.las"), dir.file("ground.las"));
  const auto ground = read_points(dir.file("ground.las"));
  // Enough ground points to build a surface under the whole survey.
  ASSERT_GT(ground.size(), 100u);
  const auto from_las = run_binary({"-i", real("1.2-with-color.las"), "-ground_points", dir.file("ground.las"),
                                    "-store_precise_as_extra_bytes", "-o", dir.file("heights_of_survey.las"), "-quiet"});
  ASSERT_EQ(from_las.status, 0) << from_las.err;
  // With the offsets of the LAS file the coordinates are the same numbers
  // to the last bit, and so are the heights.
  const auto from_ptx = run_binary({"-i", real("1.2-with-color.ptx"), "-iptx", "-iparse", "xyziRGB", "-reoffset", "0",
                                    "0", "0", "-ground_points", dir.file("ground.las"),
                                    "-store_precise_as_extra_bytes", "-o", dir.file("heights_of_scan.las"), "-quiet"});
  ASSERT_EQ(from_ptx.status, 0) << from_ptx.err;
  EXPECT_EQ(from_ptx.err, "");
  const auto las_points = read_written_points(dir.file("heights_of_survey.las"));
  const auto ptx_points = read_written_points(dir.file("heights_of_scan.las"));
  ASSERT_EQ(las_points.size(), 1065u);
  ASSERT_EQ(ptx_points.size(), las_points.size());
  int nonzero = 0;
  for (std::size_t i = 0; i < las_points.size(); i++) {
    // The PTX input carries no extra bytes of its own, so its output holds only the four height
    // bytes; the LAS output may hold more.
    ASSERT_EQ(ptx_points[i].extra.size(), 4u);
    // The height attribute is the last 4 bytes of both.
    const std::vector<std::uint8_t>& a = las_points[i].extra;
    const std::vector<std::uint8_t>& b = ptx_points[i].extra;
    // The height attribute is compared as raw bytes, so equal heights must be equal to the last
    // bit.
    ASSERT_TRUE(std::equal(a.end() - 4, a.end(), b.end() - 4)) << i;
    // The first four bytes of the PTX output's extra bytes are its height.
    nonzero += test::get<std::int32_t>(test::Bytes(b.begin(), b.end()), 0) != 0;
  }
  // More than 500 of the 1065 points must lie off the ground, so agreement is not just two sets of
  // zeros.
  EXPECT_GT(nonzero, 500);
}

TEST(TextTool, LasToTextAndBackGivesTheSamePoints) {
  test::TempDir dir;
  // Covers every field that FullPoint compares, with the same parse string for writing and for
  // reading back.
  const char* parse = "xyzirndecaupthkgRGB";
  // -do_not_store_in_user_data is given on both runs, so the user data field passes through
  // unchanged and can be compared.
  const auto out = run_binary({"-i", real("simple.las"), "-do_not_store_in_user_data", "-o", dir.file("simple.txt"),
                               "-oparse", parse, "-quiet"});
  ASSERT_EQ(out.status, 0) << out.err;
  const auto back = run_binary({"-i", dir.file("simple.txt"), "-iparse", parse, "-do_not_store_in_user_data", "-o",
                                dir.file("back.las"), "-quiet"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  const auto original = read_points(real("simple.las"));
  const auto round = read_written_points(dir.file("back.las"));
  ASSERT_EQ(original.size(), 1065u);
  ASSERT_EQ(round.size(), original.size());
  for (std::size_t i = 0; i < original.size(); i++) {
    const FullPoint& a = original[i];
    const FullPoint& b = round[i];
    ASSERT_EQ(std::llround(b.x * 100), std::llround(a.x * 100)) << i;
    ASSERT_EQ(std::llround(b.y * 100), std::llround(a.y * 100)) << i;
    ASSERT_EQ(std::llround(b.z * 100), std::llround(a.z * 100)) << i;
    ASSERT_NEAR(b.gps_time, a.gps_time, 0.5e-6) << i;  // printed in microseconds
    // Compares all integer fields at once, so one failure prints the whole record of both points.
    ASSERT_EQ(std::vector<int>({b.intensity, b.return_number, b.number_of_returns, b.scan_direction, b.edge,
                                b.classification, b.synthetic, b.keypoint, b.withheld, b.scan_angle, b.user_data,
                                b.point_source, b.red, b.green, b.blue}),
              std::vector<int>({a.intensity, a.return_number, a.number_of_returns, a.scan_direction, a.edge,
                                a.classification, a.synthetic, a.keypoint, a.withheld, a.scan_angle, a.user_data,
                                a.point_source, a.red, a.green, a.blue}))
        << i;
  }
}

TEST(TextTool, ArchivesGiveWhatThePlainFileGives) {
  // The test needs both compressors to build its archives and is skipped without them.
  if (!test::has_program("gzip") || !test::has_program("7z")) GTEST_SKIP() << "run scripts/setup.sh";
  test::TempDir dir;
  const auto text = run_binary({"-i", real("simple.las"), "-o", dir.file("survey.txt"), "-oparse", "xyzc", "-quiet"});
  ASSERT_EQ(text.status, 0) << text.err;
  // -k keeps survey.txt, so the plain file and both archives hold the same text.
  ASSERT_EQ(test::run_program({"gzip", "-k", dir.file("survey.txt")}), 0);
  ASSERT_EQ(test::run_program({"7z", "a", "-tzip", dir.file("survey.zip"), dir.file("survey.txt")}), 0);
  // Each archive must match the plain file both with and without -populate.
  for (const char* populate : {"-populate", "-do_not_populate"}) {
    std::vector<test::Bytes> records;
    for (const char* name : {"survey.txt", "survey.txt.gz", "survey.zip"}) {
      const std::string output = dir.file(std::string(name) + populate + ".las");
      const auto run = run_binary({"-i", dir.file(name), "-iparse", "xyzc", populate, "-o", output, "-quiet"});
      ASSERT_EQ(run.status, 0) << name << run.err;
      EXPECT_EQ(run.err, "") << name;
      EXPECT_EQ(test::validate_point_file(output), "") << name << " " << populate;
      const test::Bytes bytes = test::read_file_bytes(output);
      // Byte 96 of a LAS header holds the offset to the point data.
      const std::uint32_t offset = test::get<std::uint32_t>(bytes, 96);
      // The points and the header's counts, scale, offset and box.
      test::Bytes kept(bytes.begin() + 107, bytes.begin() + 227);
      kept.insert(kept.end(), bytes.begin() + offset, bytes.end());
      records.push_back(kept);
    }
    // Each archive's kept bytes must equal those from the plain text file.
    for (std::size_t k = 1; k < records.size(); k++) EXPECT_EQ(records[k], records[0]) << populate << k;
  }
}

TEST(TextTool, DamagedTextInputsEndWithStatusOne) {
  test::TempDir dir;
  std::filesystem::copy_file(real("simple.las"), dir.file("binary.txt"));
  // Touching with no content leaves an empty file.
  dir.touch("empty.txt");
  dir.touch("words.txt", "no points\nin here\n");
  // A count of 5 above a single point line.
  dir.touch("short.pts", "5\n1 2 3\n");
  dir.touch("points.rar", "Rar!");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "%s" stands for the input
    // Set where the expected message depends on unrar being absent; the case is skipped where
    // unrar is installed.
    bool skip_with_unrar;
  };
  const Case cases[] = {
      {{"-i", dir.file("binary.txt")},
       "ERROR: '%s' holds binary data, not lines of text\n"
       "ERROR: cannot open lasreadertxt with file name '%s'\n"
       "ERROR: could not open lasreader\n",
       false},
      {{"-i", dir.file("empty.txt")},
       "ERROR: could not parse any lines with 'xyz'\n"
       "ERROR: cannot open lasreadertxt with file name '%s'\n"
       "ERROR: could not open lasreader\n",
       false},
      {{"-i", dir.file("words.txt"), "-iparse", "xyzi"},
       "WARNING: cannot parse 'no points' with 'xyzi'. skipping ...\n"
       "WARNING: cannot parse 'in here' with 'xyzi'. skipping ...\n"
       "ERROR: could not parse any lines with 'xyzi'\n"
       "ERROR: cannot open lasreadertxt with file name '%s'\n"
       "ERROR: could not open lasreader\n",
       false},
      {{"-i", dir.file("points.rar")},
       "ERROR: cannot decompress '%s': program 'unrar' not found\n"
       "ERROR: cannot open file '%s'\n"
       "ERROR: cannot open lasreadertxt with file name '%s'\n"
       "ERROR: could not open lasreader\n",
       true},
  };
  for (const Case& c : cases) {
    if (c.skip_with_unrar && test::has_program("unrar")) continue;
    std::vector<std::string> args = c.args;
    // The output options go after the case's arguments, so c.args[1] is still the input path for
    // the messages.
    args.insert(args.end(), {"-o", dir.file("out.las"), "-quiet"});
    const auto run = run_binary(args);
    std::string err = c.err;
    // Replaces every %s, since some messages name the input more than once.
    for (std::size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, c.args[1]);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.err, err);
    // A failed run must not leave an output behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.las"))) << c.args[1];
  }
  // A PTS file that announces more points than it has is read with a warning
  // (once per pass) and its output holds the one point it has.
  const auto run = run_binary({"-i", dir.file("short.pts"), "-ipts", "-o", dir.file("short.las"), "-quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind from position 0 tests only that the error output begins with this warning; the same
  // warning may come again on a later pass.
  EXPECT_EQ(run.err.rfind("WARNING: end-of-file after 1 of 5 points\n", 0), 0u) << run.err;
  EXPECT_EQ(read_written_points(dir.file("short.las")).size(), 1u);
}

TEST(TextTool, TruncatedArchiveEndsWithStatusOneAndNoOutput) {
  if (!test::has_program("gzip")) GTEST_SKIP() << "run scripts/setup.sh";
  test::TempDir dir;
  const auto text = run_binary({"-i", real("simple.las"), "-o", dir.file("survey.txt"), "-oparse", "xyzc", "-quiet"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(test::run_program({"gzip", "-k", dir.file("survey.txt")}), 0);
  test::Bytes archive = test::read_file_bytes(dir.file("survey.txt.gz"));
  // Keeping two thirds of the archive makes gzip fail partway through the text.
  archive.resize(archive.size() * 2 / 3);
  test::write_file_bytes(dir.file("cut.txt.gz"), archive);
  const auto run = run_binary({"-i", dir.file("cut.txt.gz"), "-iparse", "xyzc", "-o", dir.file("out.las"), "-quiet"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: decompressing '" + dir.file("cut.txt.gz") + "' with 'gzip' failed with exit status 1\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.las")));
}

TEST(TextTool, TextAndVrmlOutputBytes) {
  test::TempDir dir;
  const std::string input = dir.file("tiny.las");
  // Four ground points (class 2) and one class-5 point, written as point format 2 with 26-byte
  // records so that each point carries RGB.
  ASSERT_TRUE(test::write_las(input, {{1, 2, 3, 2}, {4, 2, 3.5, 2}, {1, 6, 4, 2}, {4, 6, 4.5, 2}, {2, 3, 9.25, 5}}, 2,
                              26, nullptr, [](LASpoint& p, std::size_t i) {
                                // Red steps by 64 from point to point, green is 255 and blue is 0,
                                // which the VRML colour block reflects.
                                p.rgb[0] = static_cast<std::uint16_t>(i * 64);
                                p.rgb[1] = 255;
                                p.rgb[2] = 0;
                              }));
  // Columns x, y, z, user data, M and classification, where M prints 1 to 5 for these points.
  const auto text = run_binary({"-i", input, "-o", dir.file("out.txt"), "-oparse", "xyzuMc", "-osep", "comma",
                                "-quiet"});
  ASSERT_EQ(text.status, 0) << text.err;
  test::Bytes bytes = test::read_file_bytes(dir.file("out.txt"));
  // Heights into user data: 9.25 m lies 5.83 m above the ground plane at 2, 3.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "1.00,2.00,3.00,0,1,2\n4.00,2.00,3.50,0,2,2\n1.00,6.00,4.00,0,3,2\n4.00,6.00,4.50,0,4,2\n"
            "2.00,3.00,9.25,58,5,5\n");
  // -replace_z prints the height in place of z: 0.00 for each ground point and 5.83 for the fifth.
  const auto to_stdout = run_binary({"-i", input, "-otxt", "-stdout", "-oparse", "z", "-quiet", "-replace_z"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, "0.00\n0.00\n0.00\n0.00\n5.83\n");
  // The .wrl extension alone selects VRML output.
  const auto vrml = run_binary({"-i", input, "-o", dir.file("out.wrl"), "-quiet"});
  ASSERT_EQ(vrml.status, 0) << vrml.err;
  bytes = test::read_file_bytes(dir.file("out.wrl"));
  const std::string wrl(bytes.begin(), bytes.end());
  EXPECT_EQ(wrl.rfind("Shape {\n\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n1.00 2.00 3.00\n", 0), 0u);
  EXPECT_NE(wrl.find("\t\t\tcolor [\n0.00 1.00 0.00\n0.25 1.00 0.00\n0.50 1.00 0.00\n0.75 1.00 0.00\n"
                     "0.00 1.00 0.00\n\t\t\t]\n"),
            std::string::npos)
      << wrl;
  // A full device: the failed write is reported, and so is the run.
  const auto full = run_binary({"-i", input, "-otxt", "-stdout", "-quiet"}, "", "", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "ERROR: cannot write the buffered bytes of the output\n"
                      "       'stdout': No space left on device\n");
  // A separator the tool does not know makes the writer fail to open.
  const auto bad = run_binary({"-i", input, "-o", dir.file("bad.txt"), "-osep", "pipe", "-quiet"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ERROR: unknown seperator 'pipe'\n"
                     "ERROR: cannot open laswritertxt with file name '" + dir.file("bad.txt") + "'\n"
                     "ERROR: could not open laswriter\n");
  // The refused writer leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("bad.txt")));
}

TEST(TextTool, ChildProcessesReadAndWriteTextAsOneProcessDoes) {
  test::TempDir dir;
  for (const char* name : {"a", "b"}) {
    // Two different surveys, so the two child outputs cannot be mistaken for each other.
    const auto text = run_binary({"-i", real(std::string(name) == "a" ? "simple.las" : "100-points.las"), "-o",
                                  dir.file(std::string(name) + ".txt"), "-oparse", "xyzuc", "-osep", "tab", "-quiet"});
    ASSERT_EQ(text.status, 0) << text.err;
  }
  // An attribute added from the text, with two -iparse options, the text written out as PTS, and
  // the _h suffix on each output name.
  const std::vector<std::string> options = {"-itxt", "-iparse", "xyzsc", "-iadd_attribute", "1", "class copy",
                                            "from the text", "-iparse", "xyzs0", "-otxt", "-opts", "-oparse",
                                            "xyz0", "-odix", "_h", "-quiet"};
  // The second -iparse wins; both runs must read the attribute from it.
  std::vector<std::string> one = {"-i", dir.file("a.txt"), dir.file("b.txt"), "-odir", dir.dir()};
  one.insert(one.end(), options.begin(), options.end());
  const auto single = run_binary(one);
  ASSERT_EQ(single.status, 0) << single.err;
  const test::Bytes a1 = test::read_file_bytes(dir.file("a_h.txt"));
  const test::Bytes b1 = test::read_file_bytes(dir.file("b_h.txt"));
  ASSERT_FALSE(a1.empty());
  // Removed so the run with children must write the files anew; files left from the first run
  // would otherwise pass.
  std::filesystem::remove(dir.file("a_h.txt"));
  std::filesystem::remove(dir.file("b_h.txt"));
  std::vector<std::string> many = one;
  // Two cores split the two inputs between child processes.
  many.insert(many.end(), {"-cores", "2"});
  const auto children = run_binary(many);
  ASSERT_EQ(children.status, 0) << children.err;
  // Each child's output must equal the single process's output byte for byte.
  EXPECT_EQ(test::read_file_bytes(dir.file("a_h.txt")), a1);
  EXPECT_EQ(test::read_file_bytes(dir.file("b_h.txt")), b1);
}

}  // namespace
}  // namespace tinrise

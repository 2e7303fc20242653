// The tool's lines on standard error end to end: a line about a file that is
// copied or skipped is printed whole, after any warning that reading the file
// again gives; a warning during a pass on a terminal starts a row of its own
// instead of running on after the progress line; and -quiet leaves only
// errors and warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::put;
using test::run_binary;

// Builds the path of a file in the test data's "real" folder, e.g. real("simple.las") ends in
// "/real/simple.las".
std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// One point to write: coordinates in metres and the LAS classification it carries.
struct Spot {
  double x, y, z;
  int classification;
};

// LAS 1.2, point type 0, whose header announces one variable-length record
// that is not there: every opening of the file warns about it.
Bytes las_missing_a_record(const std::vector<Spot>& spots) {
  // Every point record is 20 bytes, the size of point type 0.
  Bytes b = test::las_header(2, 0, 20, static_cast<std::uint32_t>(spots.size()));
  // Offset 100 of a LAS header holds the count of variable-length records; it claims 1, but the
  // point records follow the header directly.
  put<std::uint32_t>(b, 100, 1);
  // The extremes start at ±1e9 so that the first spot replaces them; an empty list would leave min
  // above max.
  double min_x = 1e9, min_y = 1e9, min_z = 1e9, max_x = -1e9, max_y = -1e9, max_z = -1e9;
  for (const Spot& s : spots) {
    min_x = std::min(min_x, s.x), max_x = std::max(max_x, s.x);
    min_y = std::min(min_y, s.y), max_y = std::max(max_y, s.y);
    min_z = std::min(min_z, s.z), max_z = std::max(max_z, s.z);
  }
  // The order the LAS header stores its bounds in from offset 179: max before min, for x, then y,
  // then z.
  const double box[6] = {max_x, min_x, max_y, min_y, max_z, min_z};
  for (int i = 0; i < 6; i++) put<double>(b, 179 + 8 * i, box[i]);
  for (const Spot& s : spots) {
    // Bytes not set below stay zero, e.g. intensity and point source.
    Bytes record(20, 0);
    // Coordinates are stored as integers times 100, rounded, so a z of 5 is written as 500 and a z
    // of 9 as 900.
    put<std::int32_t>(record, 0, static_cast<std::int32_t>(std::lround(s.x * 100)));
    put<std::int32_t>(record, 4, static_cast<std::int32_t>(std::lround(s.y * 100)));
    put<std::int32_t>(record, 8, static_cast<std::int32_t>(std::lround(s.z * 100)));
    record[14] = 0x09;  // return 1 of 1
    record[15] = static_cast<std::uint8_t>(s.classification);
    record[17] = 7;  // user data, which a copy sets to 0
    b.insert(b.end(), record.begin(), record.end());
  }
  return b;
}

// The text the tool prints each time it opens a file from las_missing_a_record; the copy and skip
// cases expect it exactly twice.
const char* const record_warning =
    "WARNING: only 0 bytes until point block after reading 0 of 1 vlrs. skipping remaining vlrs ...\n";

// Every case must print the warning twice and then its copy or skip line whole, and must leave the
// points' class and z as they were.
TEST(CopyOrSkipLine, IsPrintedWholeAfterTheWarningsOfReadingTheFileAgain) {
  // Four corners at z 5 around a centre at z 9, all class 2 until classes() replaces the classes.
  const std::vector<Spot> square = {{10, 10, 5, 2}, {40, 10, 5, 2}, {10, 40, 5, 2}, {40, 40, 5, 2}, {25, 25, 9, 2}};
  // Gives the square's spots the classes of `list` in order; `list` needs at least five entries.
  auto classes = [&](std::vector<int> list) {
    std::vector<Spot> spots = square;
    for (std::size_t i = 0; i < spots.size(); i++) spots[i].classification = list[i];
    return spots;
  };
  // The four class-2 spots lie on the diagonal x == y, so the ground points are collinear; the
  // fifth spot is class 1 and does not count as ground.
  const std::vector<Spot> on_a_line = {{10, 10, 5, 2}, {20, 20, 5, 2}, {30, 30, 5, 2}, {40, 40, 5, 2}, {10, 40, 9, 1}};
  struct Case {
    const char* name;
    std::vector<Spot> spots;
    std::vector<std::string> options;
    std::string line;  // the copy or skip line, "<in>" for the input's name
    // Whether the output file must exist afterwards; false only where -skip_files skips the input.
    bool written;
  };
  // The mask is 1 shifted left by the ground class: 4 for the default class 2 and 8 for "-class
  // 3". In "quiet" only the two warnings remain, so its line is empty.
  const Case cases[] = {
      {"all_ground", classes({2, 2, 2, 2, 2}), {}, "all points match classification_mask 4. copying '<in>' ...\n", true},
      {"all_ground_skipped", classes({2, 2, 2, 2, 2}), {"-skip_files"},
       "all points match classification_mask 4. skipping '<in>' ...\n", false},
      {"three_ground", classes({2, 2, 2, 1, 1}), {}, "only 3 points match classification_mask 4. copying '<in>' ...\n",
       true},
      {"no_ground", classes({1, 1, 1, 1, 1}), {"-class", "3"},
       "zero points match classification mask 8. copying '<in>' ...\n", true},
      {"degenerate", on_a_line, {}, "the 4 ground points form degenerate TIN. copying '<in>' ...\n", true},
      {"quiet", classes({2, 2, 2, 2, 2}), {"-quiet"}, "", true},
  };
  // A fresh TempDir per case, so no output from an earlier case can satisfy the checks of a later
  // one.
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string in = dir.file("in.las"), out = dir.file("out.las");
    test::write_file_bytes(in, las_missing_a_record(c.spots));
    std::vector<std::string> args = {"-i", in, "-o", out};
    // Case options go after "-i" and "-o", so every case reads and writes the same file names.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::RunResult run = run_binary(args);
    EXPECT_EQ(run.status, 0) << c.name;
    std::string line = c.line;
    // Only the first "<in>" is replaced; the empty line of "quiet" has none and stays empty.
    if (const std::size_t at = line.find("<in>"); at != std::string::npos) line.replace(at, 4, in);
    // The whole of standard error must match exactly: the copy or skip line comes last and is
    // never split by a warning.
    EXPECT_EQ(run.err, std::string(record_warning) + record_warning + line) << c.name;
    // A skipped input must produce no output at all.
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
      continue;
    }
    EXPECT_EQ(test::validate_point_file(out), "") << c.name;
    const test::ReadBack back = test::read_las(out);
    ASSERT_TRUE(back.ok) << c.name;
    ASSERT_EQ(back.z.size(), c.spots.size()) << c.name;
    for (std::size_t i = 0; i < c.spots.size(); i++) {
      // user_data was written as 7, so 0 shows the points went through the copy.
      EXPECT_EQ(back.user_data[i], 0) << c.name << " point " << i;
      // Copying keeps each point's class and height, even in the degenerate case.
      EXPECT_EQ(back.classification[i], c.spots[i].classification) << c.name << " point " << i;
      EXPECT_DOUBLE_EQ(back.z[i], c.spots[i].z) << c.name << " point " << i;
    }
  }
}

// Splits on '\n' without keeping it; a trailing newline adds no empty last line, so "a\n" gives
// {"a"}, while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(ProgressLine, AWarningDuringAPassStartsARowOfItsOwn) {
  test::TempDir dir;
  // A ground file with a line that does not parse halfway through.
  std::string ground;
  // A 12 by 12 grid with 50 m spacing at z 400; the first column puts 637000 to 637550 into x.
  for (int i = 0; i < 12; i++) {
    for (int j = 0; j < 12; j++) {
      ground += std::to_string(637000 + 50 * i) + " " + std::to_string(849000 + 50 * j) + " 400\n";
      // Put after the first point of row 6, i.e. as the 74th line; with only two numbers it cannot
      // be read as x y z.
      if (i == 6 && j == 0) ground += "1 2\n";
    }
  }
  dir.touch("ground.xyz", ground);
  // Two class-1 points that lie inside the grid's extent.
  ASSERT_TRUE(test::write_las(dir.file("in.las"), {{637010, 849020, 401, 1}, {637300, 849200, 402, 1}}));
  std::filesystem::copy_file(std::string(TINRISE_TEST_DATA) + "/damaged/huge-point-count.las", dir.file("huge.las"));
  struct Case {
    std::vector<std::string> args;
    std::string warning;
    std::string output;
  };
  // The first case warns while the ground points are collected from the damaged file, the second
  // while the separate ground file is read.
  const Case cases[] = {
      // at the end of the read that collects the ground points
      {{"-i", dir.file("huge.las"), "-o", dir.file("a.las")}, "WARNING: end-of-file after 60 of 939524196 points",
       dir.file("a.las")},
      // while the ground file is read
      {{"-i", dir.file("in.las"), "-ground_points", dir.file("ground.xyz"), "-o", dir.file("b.las")},
       "WARNING: cannot parse '1 2' with 'xyz'. skipping ...", dir.file("b.las")},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a run which never sets the status fails the check.
    int status = -1;
    const std::string terminal = test::run_on_terminal(c.args, status);
    EXPECT_EQ(status, 0) << terminal;
    // "\x1b[K" is the ANSI erase-to-end-of-line sequence; without it, no progress line was drawn
    // and the row check below would prove nothing.
    EXPECT_NE(terminal.find("\x1b[K"), std::string::npos) << "no line drawn: " << terminal;
    EXPECT_EQ(test::text_after_the_line(terminal), "") << terminal;
    const std::vector<std::string> lines = lines_of(test::without_progress(terminal));
    // The warning has to equal a whole line, so it can neither share a row with progress text nor
    // be cut in two.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end()) << terminal;
    // Despite the warning, the run still writes a consistent file.
    EXPECT_EQ(test::validate_point_file(c.output), "") << c.output;
  }
}

// Two adjacent tiles, half of their points ground.
void write_tiles(const test::TempDir& dir) {
  // Tile t is shifted 100 m in x. Its points span x from 1000 + 100t to 1096 + 100t, so the two
  // tiles are 4 m apart.
  for (int t = 0; t < 2; t++) {
    std::vector<test::TestPoint> points;
    for (int i = 0; i < 10; i++) {
      for (int j = 0; j < 10; j++) {
        // Shifts of 0, 3 or 6 m in x and 0 or 2 m in y keep the points off a regular lattice; e.g.
        // t 1, i 9, j 2 gives x 1196.
        const double x = 1000.0 + 100.0 * t + 10.0 * i + 3.0 * (j % 3), y = 2000.0 + 10.0 * j + 2.0 * (i % 2);
        // A checkerboard over (i, j) makes exactly 50 of the 100 points ground (class 2).
        const int c = (i + j) % 2 == 0 ? 2 : 1;
        // Ground rises 0.1 m per metre of x, and non-ground lies 5 m above it; e.g. a ground point
        // at x 1050 has z 55 and a non-ground one 60.
        points.push_back({x, y, 50.0 + 0.1 * (x - 1000.0) + (c == 2 ? 0.0 : 5.0), c});
      }
    }
    ASSERT_TRUE(test::write_las(dir.file("tile" + std::to_string(t) + ".las"), points));
  }
}

// Each run prints an informational line without -quiet, and with -quiet
// nothing at all; its outputs agree with their headers either way.
TEST(Quiet, LeavesNothingOfARunThatNeedsNoAttention) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "D/" stands for the test's directory
    std::vector<std::string> outputs;
    std::string informational;  // a line the run prints without -quiet
  };
  const Case cases[] = {
      {"heights", {"-i", real("simple.las"), "-o", "D/out.las"}, {"out.las"}, "done with '"},
      {"heights_above_a_ground_file",
       {"-i", real("simple.las"), "-ground_points", real("simple.las"), "-replace_z", "-o", "D/out.las"},
       {"out.las"}, "done with '"},
      {"copied", {"-i", real("long_type3.kpz"), "-o", "D/out.las"}, {"out.las"},
       "all points match classification_mask 4. copying '"},
      {"buffered_tiles", {"-i", "D/tile0.las", "D/tile1.las", "-buffered", "25", "-odir", "D/out", "-odix", "_h"},
       {"out/tile0_h.las", "out/tile1_h.las"}, "LASreaderBuffered: adding "},
      {"buffered_tiles_on_cores",
       {"-i", "D/tile0.las", "D/tile1.las", "-buffered", "25", "-odir", "D/out", "-odix", "_h", "-cores", "2"},
       {"out/tile0_h.las", "out/tile1_h.las"}, "LASreaderBuffered: adding "},
      {"projection", {"-i", real("simple.las"), "-o", "D/out.las", "-utm", "32north", "-wgs84"}, {"out.las"},
       "using projection UTM '32north'\n"},
  };
  for (const Case& c : cases) {
    for (const bool quiet : {false, true}) {
      test::TempDir dir;
      // The tiles are written for every case, though only the buffered ones read them.
      write_tiles(dir);
      // "-odir" needs this folder to exist already.
      std::filesystem::create_directory(dir.file("out"));
      std::vector<std::string> args;
      // rfind with position 0 is a prefix test, so "D/out.las" becomes dir.file("out.las") and any
      // other argument stays as it is.
      for (const std::string& arg : c.args) args.push_back(arg.rfind("D/", 0) == 0 ? dir.file(arg.substr(2)) : arg);
      if (quiet) args.push_back("-quiet");
      const test::RunResult run = run_binary(args);
      EXPECT_EQ(run.status, 0) << c.name << run.err;
      if (quiet) {
        // With -quiet, a run that meets no error or warning leaves standard error empty.
        EXPECT_EQ(run.err, "") << c.name;
      } else {
        // Only a substring is required, since the rest of the line carries paths and counts.
        EXPECT_NE(run.err.find(c.informational), std::string::npos) << c.name << ": " << run.err;
      }
      for (const std::string& out : c.outputs) {
        EXPECT_EQ(test::validate_point_file(dir.file(out)), "") << c.name << " " << out;
      }
    }
  }
}

}  // namespace
}  // namespace tinrise

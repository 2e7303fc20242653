// Heights end to end on the built tool: real samples in every storage mode,
// classification and dropping, the copy paths, refused inputs, and the
// edge cases of the height rules on small constructed files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "las/core/bytestream_array.h"
#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::run_binary;

// Builds the path of a sample under the test data's real directory; the same name with the
// extension .las is also the key for its expected heights.
std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// The stored heights (millimetres) of every point of a real sample.
std::vector<int> expected_heights(const std::string& name) {
  // The .mm file holds one height per line in the order of the sample's points. If the file is
  // missing, the stream fails at once and the vector comes back empty, which the callers' size
  // checks then catch.
  std::ifstream in(std::string(TINRISE_TEST_DATA) + "/heights/" + name + ".mm");
  std::vector<int> heights;
  std::string line;
  while (std::getline(in, line)) {
    // Empty lines and lines starting with '#' are skipped, so comments may sit anywhere in the
    // file. Any other line must parse as an integer, or std::stoi throws.
    if (!line.empty() && line[0] != '#') heights.push_back(std::stoi(line));
  }
  return heights;
}

// Raw records of a LAS file (header fields read at their offsets).
struct Records {
  // The whole file is kept so that at() can point straight into it. The three fields come from the
  // header offsets read in records_of.
  Bytes bytes;
  std::uint32_t offset = 0, count = 0;
  std::uint16_t length = 0;
  // Each record starts at offset plus i times length, with no bounds check. Callers keep i below
  // count, and that count comes from the same header.
  const std::uint8_t* at(std::size_t i) const { return bytes.data() + offset + i * length; }
};

Records records_of(const std::string& path) {
  Records r;
  r.bytes = test::read_file_bytes(path);
  // A file shorter than the 227-byte LAS 1.0 header keeps count 0, so every loop over its records
  // runs zero times.
  if (r.bytes.size() < 227) return r;
  // These are the standard LAS header offsets: offset to point data at 96, point record length at
  // 105, legacy point count at 107.
  r.offset = get<std::uint32_t>(r.bytes, 96);
  r.length = get<std::uint16_t>(r.bytes, 105);
  r.count = get<std::uint32_t>(r.bytes, 107);
  // A LAS 1.4 file (version minor at byte 25) may leave the 32-bit count at 0 and carry the real
  // count as a 64-bit value at 247.
  if (r.count == 0 && r.bytes[25] >= 4) r.count = static_cast<std::uint32_t>(get<std::uint64_t>(r.bytes, 247));
  return r;
}

// The match is inclusive within 3 mm. For a limit of 500, heights from 497 to 503 count as near,
// and 496 does not.
bool near_any(int mm, std::initializer_list<int> limits) {
  for (int limit : limits) {
    if (std::abs(mm - limit) <= 3) return true;
  }
  return false;
}

// The order must match the mode array in the storage test. user_data is index 0 and has no option,
// because storing in user data is what runs without a storage option.
enum class Storage { user_data, extra_bytes, precise, replace_z };

struct StorageCase {
  const char* file;
  Storage storage;
};

class StorageModes : public ::testing::TestWithParam<StorageCase> {};

TEST_P(StorageModes, EveryPointCarriesItsHeightAndKeepsItsOtherFields) {
  const StorageCase& c = GetParam();
  test::TempDir dir;
  const std::string output = dir.file("out.las");
  std::vector<std::string> args = {"-i", real(std::string(c.file) + ".las"), "-o", output, "-quiet"};
  const char* mode[] = {nullptr, "-store_as_extra_bytes", "-store_precise_as_extra_bytes", "-replace_z"};
  // Only the three non-default modes add an option. That makes args hold six entries instead of
  // five.
  if (mode[static_cast<int>(c.storage)]) args.push_back(mode[static_cast<int>(c.storage)]);
  const auto run = run_binary(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // With a mode option, args[5] is that option, after -i, input, -o, output and -quiet; without
  // one, the message says user data.
  EXPECT_EQ(test::validate_point_file(output), "") << c.file << " " << (args.size() > 5 ? args[5] : "user data");

  const Records in = records_of(real(std::string(c.file) + ".las"));
  const Records out = records_of(output);
  const std::vector<int> heights = expected_heights(c.file);
  ASSERT_EQ(out.count, in.count);
  ASSERT_EQ(heights.size(), in.count);
  // The extra-bytes mode appends a 16-bit value and the precise mode a 32-bit value. The user-data
  // and replace-z modes reuse bytes already in the record.
  const int added = c.storage == Storage::extra_bytes ? 2 : c.storage == Storage::precise ? 4 : 0;
  ASSERT_EQ(out.length, in.length + added);
  // The z scale sits at header offset 147 and the z offset at 171, as in the LAS header layout.
  const double z_scale = get<double>(out.bytes, 147);
  if (c.storage == Storage::replace_z) {
    EXPECT_EQ(get<double>(out.bytes, 171), 0.0);  // z_offset
  }

  // Every record byte of the input must come through unchanged, except the one byte range that the
  // chosen mode rewrites.
  for (std::uint32_t i = 0; i < in.count; i++) {
    const std::uint8_t* a = in.at(i);
    const std::uint8_t* b = out.at(i);
    for (int k = 0; k < in.length; k++) {
      // Byte 17 of the record is user data, in both the older and the 1.4 point formats. It is the
      // field the default mode overwrites.
      if (k == 17 && c.storage == Storage::user_data) continue;
      // Bytes 8 to 11 are the 32-bit Z integer, which replace_z overwrites.
      if (k >= 8 && k < 12 && c.storage == Storage::replace_z) continue;
      ASSERT_EQ(a[k], b[k]) << "point " << i << " byte " << k;
    }
    const int mm = heights[i];
    switch (c.storage) {
      case Storage::user_data: {
        // User data holds the height in decimetres, rounded and clamped to 0..255. For example,
        // 1234 mm gives 12.34, which becomes 12.
        const long expected = std::lround(std::clamp(mm / 100.0, 0.0, 255.0));
        // Exact halves are allowed either neighbour. For example, 1250 mm is 12.5, so 12 and 13
        // both pass.
        EXPECT_LE(std::abs(b[17] - expected), mm % 100 == 50 || mm % 100 == -50 ? 1 : 0) << i;
        break;
      }
      case Storage::extra_bytes: {
        std::int16_t stored;
        std::memcpy(&stored, b + in.length, 2);
        // The 16-bit value is centimetres relative to 250 m. For example, 3500 mm gives (3500 -
        // 250000) / 10 = -24650, within one count.
        EXPECT_LE(std::abs(stored - std::lround((mm - 250000) / 10.0)), 1) << i;
        break;
      }
      case Storage::precise: {
        std::int32_t stored;
        std::memcpy(&stored, b + in.length, 4);
        // The precise attribute is the height in whole millimetres, equal to the reference.
        EXPECT_EQ(stored, mm) << i;
        break;
      }
      case Storage::replace_z: {
        std::int32_t Z;
        std::memcpy(&Z, b + 8, 4);
        // With a z offset of 0, Z times the scale is the height in metres. It may differ by one
        // scale step from the millimetre reference.
        EXPECT_NEAR(Z * z_scale, mm / 1000.0, z_scale) << i;
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealSamples, StorageModes,
                         ::testing::Values(StorageCase{"simple", Storage::user_data},
                                           StorageCase{"simple", Storage::extra_bytes},
                                           StorageCase{"simple", Storage::precise},
                                           StorageCase{"simple", Storage::replace_z},
                                           StorageCase{"warsaw_small", Storage::user_data},
                                           StorageCase{"warsaw_small", Storage::extra_bytes},
                                           StorageCase{"warsaw_small", Storage::precise},
                                           StorageCase{"warsaw_small", Storage::replace_z}));

// The three bands do not overlap here: below 0.5 m becomes 7, above 10 m becomes 6, and between 2
// and 5 m becomes 4. Class 2 points keep their class.
TEST(Heights, ClassifyBandsOnRealSamples) {
  for (const char* file : {"simple", "warsaw_small"}) {
    test::TempDir dir;
    const std::string output = dir.file("out.las");
    const auto run = run_binary({"-i", real(std::string(file) + ".las"), "-o", output, "-quiet", "-classify_below",
                                 "0.5", "7", "-classify_above", "10", "6", "-classify_between", "2", "5", "4",
                                 "-ignore_class", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::validate_point_file(output), "") << file;
    const auto in = test::read_las(real(std::string(file) + ".las"));
    const auto out = test::read_las(output);
    const std::vector<int> heights = expected_heights(file);
    ASSERT_EQ(out.classification.size(), in.classification.size());
    for (std::size_t i = 0; i < heights.size(); i++) {
      const int mm = heights[i];
      // Points within 3 mm of a band limit are not checked, so the test does not depend on how
      // limits are compared or rounded.
      if (near_any(mm, {500, 2000, 5000, 10000})) continue;
      int expected = in.classification[i];
      if (expected != 2) {
        if (mm < 500) expected = 7;
        else if (mm > 10000) expected = 6;
        else if (mm > 2000 && mm < 5000) expected = 4;
      }
      EXPECT_EQ(out.classification[i], expected) << file << " point " << i << " height " << mm;
    }
  }
}

TEST(Heights, DropOptionsOnRealSamples) {
  struct Case {
    std::vector<std::string> args;
    bool (*dropped)(int mm);
  };
  // Each case pairs the options with the rule for which heights must vanish. With min above max,
  // -drop_between drops nothing.
  const Case cases[] = {
      {{"-drop_below", "1"}, [](int mm) { return mm < 1000; }},
      {{"-drop_above", "5"}, [](int mm) { return mm > 5000; }},
      {{"-drop_between", "1", "5"}, [](int mm) { return mm > 1000 && mm < 5000; }},
      {{"-drop_between", "5", "1"}, [](int) { return false; }},
  };
  for (const char* file : {"simple", "warsaw_small"}) {
    const auto in = test::read_las(real(std::string(file) + ".las"));
    const std::vector<int> heights = expected_heights(file);
    for (const Case& c : cases) {
      test::TempDir dir;
      const std::string output = dir.file("out.las");
      std::vector<std::string> args = {"-i", real(std::string(file) + ".las"), "-o", output, "-quiet"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto run = run_binary(args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(test::validate_point_file(output), "") << file << " " << c.args[0] << " " << c.args[1];
      const auto out = test::read_las(output);
      // The survivors in order; points within 3 mm of a limit may go either way.
      std::size_t o = 0;
      for (std::size_t i = 0; i < heights.size(); i++) {
        const bool ambiguous = near_any(heights[i], {1000, 5000});
        // A point is identified by x, y, z and GPS time together. Equal coordinates alone could
        // match a different point.
        const bool matches = o < out.x.size() && out.x[o] == in.x[i] && out.y[o] == in.y[i] && out.z[o] == in.z[i] &&
                             out.gps_time[o] == in.gps_time[i];
        // A point near a limit may or may not be in the output. It is consumed only if it is the
        // next output point.
        if (ambiguous) {
          if (matches) o++;
          continue;
        }
        if (c.dropped(heights[i])) {
          EXPECT_FALSE(matches && !c.dropped(heights[i])) << i;
        } else {
          // Every point that must stay has to be the next output point. Otherwise every later
          // comparison would be off by one.
          ASSERT_TRUE(matches) << file << " " << c.args[0] << " point " << i;
          o++;
        }
      }
      // When all output points are accounted for, no point came out that should have been dropped.
      EXPECT_EQ(o, out.x.size()) << file << " " << c.args[0];
      // The header count and box must be rewritten for the survivors, not copied from the input.
      EXPECT_EQ(out.header.number_of_point_records, out.x.size());
      if (!out.x.empty()) {
        EXPECT_EQ(out.header.max_x, *std::max_element(out.x.begin(), out.x.end()));
        EXPECT_EQ(out.header.min_z, *std::min_element(out.z.begin(), out.z.end()));
      }
    }
  }
}

TEST(Heights, FilesThatCannotCarryATinAreCopiedOrSkipped) {
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string message;
    bool written;
  };
  // The mask in the message is 1 shifted by the ground class. Class 2 gives 4 and class 7 gives
  // 128. With -skip_files no output is written.
  const Case cases[] = {
      {real("test1_4.las"), {}, "all points match classification_mask 4. copying '" + real("test1_4.las") + "' ...\n", true},
      {real("simple.las"), {"-class", "7"}, "zero points match classification mask 128. copying '" + real("simple.las") + "' ...\n", true},
      {real("simple.las"), {"-class", "7", "-skip_files"}, "zero points match classification mask 128. skipping '" + real("simple.las") + "' ...\n", false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string output = dir.file("out.las");
    std::vector<std::string> args = {"-i", c.input, "-o", output};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_binary(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.message);
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    EXPECT_EQ(test::validate_point_file(output), "") << c.message;
    const Records in = records_of(c.input);
    const Records out = records_of(output);
    ASSERT_EQ(out.count, in.count);
    ASSERT_EQ(out.length, in.length);
    for (std::uint32_t i = 0; i < in.count; i++) {
      for (int k = 0; k < in.length; k++) {
        // A copied file matches its input byte for byte except user data, which the copy sets to
        // 0.
        ASSERT_EQ(out.at(i)[k], k == 17 ? 0 : in.at(i)[k]) << i << " " << k;
      }
    }
  }
}

TEST(Heights, SeveralInputsByWildcardAndListWithDerivedNames) {
  test::TempDir dir;
  std::filesystem::copy_file(real("simple.las"), dir.file("a.las"));
  std::filesystem::copy_file(real("100-points.las"), dir.file("b.las"));
  std::filesystem::create_directory(dir.file("out"));
  dir.touch("list.txt", dir.file("b.las") + "\n");
  // The wildcard matches a.las and b.las but not list.txt, and the outputs go to the out
  // directory. The wildcard run comes first, so that outputs of the later runs in the same
  // directory cannot add to its "2 files".
  const auto run = run_binary({"-i", dir.file("*.las"), "-odir", dir.file("out"), "-odix", "_h"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("done with '" + dir.file("out/a_h.las") + "'. total time "), std::string::npos);
  EXPECT_NE(run.err.find("done with all files. total time for 2 files "), std::string::npos);
  EXPECT_EQ(test::read_las(dir.file("out/a_h.las")).x.size(), 1065u);
  EXPECT_EQ(test::read_las(dir.file("out/b_h.las")).x.size(), 100u);
  EXPECT_EQ(test::validate_point_file(dir.file("out/a_h.las")), "");
  EXPECT_EQ(test::validate_point_file(dir.file("out/b_h.las")), "");

  // Without -odir, the listed file's output goes beside its input, with the _l suffix.
  const auto listed = run_binary({"-lof", dir.file("list.txt"), "-odix", "_l", "-quiet"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(test::read_las(dir.file("b_l.las")).x.size(), 100u);
  EXPECT_EQ(test::validate_point_file(dir.file("b_l.las")), "");

  // Without -o or -odix, the output is named after the input with _1 added, beside it.
  const auto defaulted = run_binary({"-i", dir.file("a.las"), "-quiet"});
  ASSERT_EQ(defaulted.status, 0);
  EXPECT_EQ(test::validate_point_file(dir.file("a_1.las")), "");
}

TEST(Heights, StandardOutputCarriesAReadableLasFile) {
  const auto run = run_binary({"-i", real("simple.las"), "-stdout", "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  test::TempDir dir;
  // Standard output is saved to a file so the validator can check it, then parsed again from
  // memory by the reader below.
  EXPECT_EQ(test::validate_point_file(dir.touch("piped.las", run.out)), "");
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(new ByteStreamInArray(reinterpret_cast<const std::uint8_t*>(run.out.data()),
                                                static_cast<std::int64_t>(run.out.size()))));
  const std::vector<int> heights = expected_heights("simple");
  std::size_t i = 0;
  while (reader.next_point()) {
    const int mm = heights[i++];
    // Exact halves are skipped because their rounding is allowed either way.
    if (mm % 100 == 50) continue;
    EXPECT_EQ(reader.point.user_data, std::lround(std::clamp(mm / 100.0, 0.0, 255.0)));
  }
  EXPECT_EQ(i, 1065u);
}

TEST(Heights, CoresWithOneInputWarnsThenProcesses) {
  test::TempDir dir;
  const auto run = run_binary({"-i", real("simple.las"), "-o", dir.file("out.las"), "-cores", "4"});
  ASSERT_EQ(run.status, 0);
  // rfind at position 0 succeeds only if standard error starts with the warning. The run then goes
  // on and writes all 1065 points.
  EXPECT_EQ(run.err.rfind("WARNING: only 1 input files. ignoring '-cores 4' ...\n", 0), 0u);
  EXPECT_EQ(test::read_las(dir.file("out.las")).x.size(), 1065u);
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
}

// A flat or tilted ground grid of 5 x 5 points 10 m apart, then the points to measure.
std::vector<test::TestPoint> ground_grid(double slope = 0.0, double shift = 0.0) {
  // The 25 ground points always come first, so measured points appended later start at index 25.
  // With a slope, the ground z is slope times x minus shift. For example, slope 0.1 gives z 1.5 at
  // x 15 when there is no shift.
  std::vector<test::TestPoint> points;
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) points.push_back({shift + 10.0 * i, 10.0 * j, slope * 10.0 * i, 2});
  return points;
}

struct Measured {
  int status;
  std::string err;
  test::ReadBack out;
};

// The temporary directory lives only inside this call. The output is therefore read back before
// returning, while it still exists.
Measured measure(const std::vector<test::TestPoint>& points, std::vector<std::string> options,
                 const std::function<void(LASheader&)>& configure = nullptr,
                 const std::function<void(LASpoint&, std::size_t)>& fill = nullptr, int length = 28) {
  test::TempDir dir;
  const std::string input = dir.file("in.las");
  // The record length defaults to 28. A larger length leaves room for the extra bytes that
  // configure describes and fill writes.
  EXPECT_TRUE(test::write_las(input, points, 1, length, configure, fill));
  std::vector<std::string> args = {"-i", input, "-o", dir.file("out.las")};
  args.insert(args.end(), options.begin(), options.end());
  const auto run = run_binary(args);
  // The output is validated only when the tool succeeded. On failure, the read-back result is
  // returned as it is.
  if (run.status == 0) {
    std::string joined;
    for (const std::string& option : options) joined += " " + option;
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "") << "options:" << joined;
  }
  return {run.status, run.err, test::read_las(dir.file("out.las"))};
}

std::int32_t precise_height(const test::ReadBack& out, std::size_t i) {
  std::int32_t value;
  // The height is read from the last four extra bytes, because the new attribute is appended after
  // any extra bytes already there. The record must have at least four.
  std::memcpy(&value, out.extra_bytes[i].data() + out.extra_bytes[i].size() - 4, 4);
  return value;
}

TEST(HeightRules, UserDataClampingAndItsWarnings) {
  auto points = ground_grid();
  // The ground is flat at 0, so each height equals z. 25.5 gives 255 dm, and 25.6 gives 256, which
  // is clamped to 255. -0.04 gives -0.4, which rounds to 0 without a warning. -0.06 is clamped to
  // 0, and 3.0 gives 30.
  for (double z : {25.5, 25.6, -0.04, -0.06, 3.0}) points.push_back({15.0, 15.0, z, 1});
  const Measured m = measure(points, {"-vv"});
  ASSERT_EQ(m.status, 0);
  const std::vector<std::uint8_t> expected = {255, 255, 0, 0, 30};
  for (std::size_t k = 0; k < expected.size(); k++) EXPECT_EQ(m.out.user_data[25 + k], expected[k]) << k;
  const std::string warnings =
      "WARNING: 1 non-ground points had a height below 0 (average: -0.06)\n"
      "WARNING: 1 non-ground points had a height above 255 (average: 25.60)\n";
  // Only -0.06 and 25.6 fall outside the range after rounding, so each warning counts one point.
  EXPECT_NE(m.err.find(warnings), std::string::npos) << m.err;
}

TEST(HeightRules, NormalAttributeKeepsTheLow16BitsOfLargeHeights) {
  auto points = ground_grid();
  points.push_back({15.0, 15.0, 600.0, 1});
  points.push_back({15.0, 25.0, -1.5, 1});
  const Measured m = measure(points, {"-store_as_extra_bytes", "-quiet"});
  ASSERT_EQ(m.status, 0);
  std::int16_t wrapped, negative;
  std::memcpy(&wrapped, m.out.extra_bytes[25].data(), 2);
  std::memcpy(&negative, m.out.extra_bytes[26].data(), 2);
  // (600 - 250) * 100 = 35000 does not fit in 16 bits, so the low 16 bits, read as signed, give
  // -30536.
  EXPECT_EQ(wrapped, static_cast<std::int16_t>(35000));  // (600 - 250) * 100 wraps
  // The calculation is (-1.5 - 250) * 100 = -25150, inside the 16-bit range.
  EXPECT_EQ(negative, -25150);
  const int index = m.out.header.find_attribute("height above ground");
  ASSERT_EQ(index, 0);
  // In the LAS extra-bytes descriptor, data type 4 is a signed 16-bit value. Options 24 sets the
  // scale bit (8) and the offset bit (16).
  EXPECT_EQ(m.out.header.attributes[0].data_type, 4);
  EXPECT_EQ(m.out.header.attributes[0].options, 24);
  EXPECT_EQ(m.out.header.attributes[0].offset[0], 250.0);
  // The record grows from 28 to 30 bytes by the attribute's two bytes.
  EXPECT_EQ(m.out.header.point_data_record_length, 30);
}

TEST(HeightRules, SurfaceQueriesOnVerticesEdgesAndOutsideTheHull) {
  struct Case {
    const char* what;
    double x, y, z;
    std::int32_t height_mm;
  };
  const Case cases[] = {
      {"inside a triangle", 15.0, 12.0, 5.0, 3500},
      {"on a grid line", 15.0, 10.0, 5.0, 3500},
      // Exactly the vertex's height, not that of a point beside it.
      {"on a vertex", 10.0, 10.0, 5.0, 4000},
      {"at a vertex x, inside", 20.0, 15.0, 5.0, 3000},
      {"outside the hull", 15.0, -10.0, 5.0, 3500},
  };
  // With slope 0.1 the ground is z = 0.1 x. The ground under x 15 is 1.5, so a point at z 5 stands
  // 3.5 m above it. At x 10 the ground is 1.0, giving 4.0 m, and at x 20 it is 2.0, giving 3.0 m.
  auto points = ground_grid(0.1);
  for (const Case& c : cases) points.push_back({c.x, c.y, c.z, 1});
  const Measured m = measure(points, {"-store_precise_as_extra_bytes", "-quiet"});
  ASSERT_EQ(m.status, 0) << m.err;
  for (std::size_t k = 0; k < std::size(cases); k++) {
    EXPECT_EQ(precise_height(m.out, 25 + k), cases[k].height_mm) << cases[k].what;
  }
  // The 25 ground points themselves are stored with height 0.
  for (std::size_t k = 0; k < 25; k++) EXPECT_EQ(precise_height(m.out, k), 0) << "ground " << k;
}

// A survey measured against a ground file of its own ground points: each of
// them lies on a vertex of that ground and is at height 0 exactly, on one
// thread or two, and so is a non-ground point that repeats a ground point.
TEST(HeightRules, PointsOnGroundVerticesAreAtTheirDifferenceInZ) {
  for (const char* sample : {"simple.las", "warsaw_small.las"}) {
    SCOPED_TRACE(sample);
    test::TempDir dir;
    // The sample's class 2 points become a separate ground file. Every input ground point is then
    // a vertex of that surface.
    const auto ground = run_binary({"-i", real(sample), "-keep_class", "2", "-o", dir.file("ground.las"), "-quiet"});
    ASSERT_EQ(ground.status, 0) << ground.err;
    EXPECT_EQ(test::validate_point_file(dir.file("ground.las")), "");
    const test::ReadBack input = test::read_las(real(sample));
    for (const char* threads : {"1", "2"}) {
      const std::string out = dir.file(std::string("out") + threads + ".las");
      const auto run = run_binary({"-i", real(sample), "-ground_points", dir.file("ground.las"), "-o", out,
                                   "-store_precise_as_extra_bytes", "-threads", threads, "-quiet"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(test::validate_point_file(out), "") << threads << " threads";
      const test::ReadBack back = test::read_las(out);
      ASSERT_EQ(back.z.size(), input.z.size());
      int ground_points = 0;
      for (std::size_t k = 0; k < back.z.size(); k++) {
        // Only points of class 2 in the input are checked, since only they are known to lie on a
        // vertex.
        if (input.classification[k] != 2) continue;
        ground_points++;
        ASSERT_EQ(precise_height(back, k), 0) << "ground point " << k << " with " << threads << " threads";
      }
      EXPECT_GT(ground_points, 200);
    }
  }
  // Above a vertex by 2.5 m, beside a ground grid.
  auto points = ground_grid(0.1);
  // The ground under x 20 is 2.0 m, so z 4.5 gives 2500 mm.
  points.push_back({20.0, 20.0, 4.5, 1});
  const Measured m = measure(points, {"-store_precise_as_extra_bytes", "-quiet"});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(precise_height(m.out, 25), 2500);
}

// An area query far wider than the file keeps every point, and their
// heights: the TIN's origin stays at the file's own box, not at the area's
// corner, where 32-bit vertices would be metres coarse.
TEST(HeightRules, AnAreaFarWiderThanTheFileKeepsEveryHeight) {
  test::TempDir dir;
  const auto plain = run_binary({"-i", real("simple.las"), "-o", dir.file("plain.las"), "-store_precise_as_extra_bytes",
                                 "-quiet"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const test::ReadBack expected = test::read_las(dir.file("plain.las"));
  // Both areas contain the whole sample. The rectangle starts at 0,0 and the circle has a 5000 km
  // radius, so any change in the heights would come from the area's geometry alone.
  const std::vector<std::vector<std::string>> areas = {{"-inside", "0", "0", "10000000", "10000000"},
                                                       {"-inside_circle", "637000", "849000", "5000000"}};
  for (const std::vector<std::string>& area : areas) {
    std::vector<std::string> args = {"-i", real("simple.las"), "-o", dir.file("area.las"),
                                     "-store_precise_as_extra_bytes", "-quiet"};
    args.insert(args.end(), area.begin(), area.end());
    const auto run = run_binary(args);
    ASSERT_EQ(run.status, 0) << area[0] << ": " << run.err;
    EXPECT_EQ(test::validate_point_file(dir.file("area.las")), "") << area[0];
    // The extra bytes must match the run without an area byte for byte, for every point.
    EXPECT_EQ(test::read_las(dir.file("area.las")).extra_bytes, expected.extra_bytes) << area[0];
  }
}

TEST(HeightRules, ClassificationBandsAndIgnoredClasses) {
  auto points = ground_grid();
  // The ground is flat at 0. The heights are 3.0 (inside both between-bands), 5.5 (only in 2 to
  // 6), 1.0 (on the lower bound of 1 to 5), 0.2 (below 0.5) and 4.0 for a point of class 5.
  for (double z : {3.0, 5.5, 1.0, 0.2}) points.push_back({15.0, 15.0, z, 1});
  points.push_back({25.0, 25.0, 4.0, 5});
  const Measured m = measure(points, {"-classify_between", "1", "5", "3", "-classify_between", "2", "6", "4",
                                      "-classify_below", "0.5", "8", "-ignore_class", "5", "-quiet"});
  ASSERT_EQ(m.status, 0);
  // 3.0 gets class 3, the first band listed. 1.0 keeps class 1, so a height equal to a band's
  // lower bound is not inside it.
  const std::vector<int> expected = {3, 4, 1, 8, 5};
  for (std::size_t k = 0; k < expected.size(); k++) EXPECT_EQ(m.out.classification[25 + k], expected[k]) << k;
  EXPECT_EQ(m.out.classification[0], 8);  // ground points have height 0 and are not ignored
  EXPECT_EQ(m.out.user_data[29], 40);     // the ignored class still gets its height
}

TEST(HeightRules, DropBetweenWithMinAboveMaxDropsNothing) {
  auto points = ground_grid();
  points.push_back({15.0, 15.0, 2.5, 1});
  const Measured m = measure(points, {"-drop_between", "3", "2", "-quiet"});
  ASSERT_EQ(m.status, 0);
  // min 3 above max 2 drops nothing: all 25 ground points and the one at 2.5 m remain.
  EXPECT_EQ(m.out.x.size(), 26u);
  const Measured below = measure(points, {"-drop_below", "0.5", "-quiet"});
  // -drop_below 0.5 removes the 25 ground points, so only the point at 2.5 m is left, and the
  // header count follows.
  EXPECT_EQ(below.out.x.size(), 1u);  // the ground points have height 0
  EXPECT_EQ(below.out.header.number_of_point_records, 1u);
}

TEST(HeightRules, TooFewGroundPointsAreCopiedOrSkipped) {
  // Three ground points are too few here: the file is copied, or with -skip_files no output
  // appears.
  std::vector<test::TestPoint> points = {{0, 0, 0, 2}, {10, 0, 0, 2}, {0, 10, 0, 2}, {5, 5, 3, 1}};
  for (bool skip : {false, true}) {
    test::TempDir dir;
    const std::string input = dir.file("in.las");
    ASSERT_TRUE(test::write_las(input, points));
    std::vector<std::string> args = {"-i", input, "-o", dir.file("out.las")};
    if (skip) args.push_back("-skip_files");
    const auto run = run_binary(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "only 3 points match classification_mask 4." +
                           std::string(skip ? " skipping '" : " copying '") + input + "' ...\n");
    EXPECT_EQ(std::filesystem::exists(dir.file("out.las")), !skip);
    if (!skip) {
      EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
    }
  }
}

TEST(HeightRules, CollinearGroundIsADegenerateTinAndTheFileIsCopied) {
  std::vector<test::TestPoint> points;
  // Every ground point lies on the line y = 2x, so no triangle has area.
  for (int i = 0; i < 6; i++) points.push_back({1.0 * i, 2.0 * i, 0.0, 2});
  points.push_back({3, 1, 5, 1});
  test::TempDir dir;
  const std::string input = dir.file("in.las");
  ASSERT_TRUE(test::write_las(input, points));
  const auto run = run_binary({"-i", input, "-o", dir.file("out.las"), "-replace_z"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "the 6 ground points form degenerate TIN. copying '" + input + "' ...\n");
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  const auto out = test::read_las(dir.file("out.las"));
  ASSERT_EQ(out.z.size(), 7u);
  // The copy made under -replace_z holds z 0 for every point, including the one at 5 m.
  for (double z : out.z) EXPECT_EQ(z, 0.0);
}

TEST(HeightRules, GroundFileFarAwayWarnsAndStillMeasures) {
  test::TempDir dir;
  const std::string surface = dir.file("surface.las");
  // The ground lies at x 1000 to 1040, all at z 10, far from the input at 0 to 5. The warnings
  // must be the start of standard error.
  auto grid = ground_grid(0.0, 1000.0);
  for (auto& p : grid) p.z = 10.0;
  ASSERT_TRUE(test::write_las(surface, grid));
  const std::string input = dir.file("in.las");
  ASSERT_TRUE(test::write_las(input, {{0, 0, 12.5, 1}, {5, 5, 11.0, 1}}));
  const auto run = run_binary({"-ground_points", surface, "-all_ground_points", "-i", input, "-o", dir.file("out.las"),
                               "-store_precise_as_extra_bytes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("WARNING: using only 25 ground points from '" + surface + "'.\n"
                          "WARNING: bounding boxes of '" + surface + "' and '" + input + "' have no overlap\n"
                          "         '" + surface + "' has bounding box:\n"
                          "         [1000,0] to [1040,40]\n"
                          "         '" + input + "' has bounding box:\n"
                          "         [0,0] to [5,5]\n", 0), 0u)
      << run.err;
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  const auto out = test::read_las(dir.file("out.las"));
  // Outside the ground's hull, heights still come from the flat surface at 10 m. 12.5 gives 2.5 m
  // and 11.0 gives 1.0 m.
  EXPECT_EQ(precise_height(out, 0), 2500);
  EXPECT_EQ(precise_height(out, 1), 1000);
}

TEST(HeightRules, AnExistingHeightAttributeIsReplacedAndOthersKeepTheirBytes) {
  auto points = ground_grid();
  points.push_back({15.0, 15.0, 4.0, 1});
  // Attributes: an old precise height, then a 16-bit "tag" holding the point index.
  auto configure = [](LASheader& h) {
    // In the LAS descriptor, type 6 is a signed 32-bit value. With scale 0.001 it matches the
    // tool's own precise height. Type 3 is an unsigned 16-bit tag.
    LASextraAttribute old(6, "height above ground", "old");
    old.set_scale(0.001);
    h.add_attribute(old);
    h.add_attribute(LASextraAttribute(3, "tag", "index"));
    // Version 1.4 with its 375-byte header. Point data is declared to start right after the
    // header.
    h.version_minor = 4;
    h.header_size = 375;
    h.offset_to_point_data = 375;
    h.refresh_extra_bytes_vlr();
  };
  // Every point's old height is set to 777777, so a value left over from it would show. The tag
  // 1000 + i lets each point be told apart after rewriting.
  auto fill = [](LASpoint& p, std::size_t i) {
    const std::int32_t old = 777777;
    const std::uint16_t tag = static_cast<std::uint16_t>(1000 + i);
    std::memcpy(p.extra_bytes, &old, 4);
    std::memcpy(p.extra_bytes + 4, &tag, 2);
  };
  // Record length 28 + 6 holds the old height's four bytes and the tag's two.
  const Measured m = measure(points, {"-store_precise_as_extra_bytes", "-quiet"}, configure, fill, 28 + 6);
  ASSERT_EQ(m.status, 0) << m.err;
  // The length is unchanged. The old four-byte height is removed, and the new one takes its place
  // at the end.
  EXPECT_EQ(m.out.header.point_data_record_length, 34);
  ASSERT_EQ(m.out.header.attribute_count(), 2);
  // The tag moves to the front of the extra bytes and the height attribute comes last. That is why
  // the tag is read from offset 0 and the height from the end.
  EXPECT_STREQ(m.out.header.attributes[0].name, "tag");
  EXPECT_STREQ(m.out.header.attributes[1].name, "height above ground");
  for (std::size_t i = 0; i < m.out.x.size(); i++) {
    std::uint16_t tag;
    std::memcpy(&tag, m.out.extra_bytes[i].data(), 2);
    EXPECT_EQ(tag, 1000 + i);
    EXPECT_EQ(precise_height(m.out, i), i == 25 ? 4000 : 0);
  }
}

TEST(HeightRules, UndocumentedExtraBytesSurviveTheNewAttribute) {
  auto points = ground_grid();
  points.push_back({15.0, 15.0, 4.0, 1});
  // Record length 30 leaves two extra bytes that no descriptor names. They are filled with the
  // point index and 0xAB.
  auto fill = [](LASpoint& p, std::size_t i) { p.extra_bytes[0] = static_cast<std::uint8_t>(i); p.extra_bytes[1] = 0xAB; };
  const Measured m = measure(points, {"-store_precise_as_extra_bytes", "-quiet"}, nullptr, fill, 30);
  ASSERT_EQ(m.status, 0) << m.err;
  // The new height adds 4 to 30. The two unnamed bytes stay in front of it.
  EXPECT_EQ(m.out.header.point_data_record_length, 34);
  for (std::size_t i = 0; i < m.out.x.size(); i++) {
    EXPECT_EQ(m.out.extra_bytes[i][0], i);
    EXPECT_EQ(m.out.extra_bytes[i][1], 0xAB);
  }
  EXPECT_EQ(precise_height(m.out, 25), 4000);
}

// ---- the origin of the vertices, and ground that cannot be triangulated ----

TEST(HeightRules, AHeaderBoxThatCannotBeTheOriginGivesWayToThePoints) {
  // Offsets of the header's box: max_x 179, min_x 187, max_y 195, min_y 203.
  const double inf = std::numeric_limits<double>::infinity();
  // Each case damages one box field, runs the tool and expects the height still to come from the
  // points.
  struct Case {
    const char* what;
    std::size_t field;
    double value;
    int warnings;  // the reader warns at its two openings (ground read, height pass), the writer too unless NaN
  };
  const Case cases[] = {
      // As origin, every vertex x would be -1e30 (one line: a degenerate TIN).
      {"min x far beyond max x", 187, 1e30, 3},
      // As origin, every vertex x would be infinite.
      {"min x of -inf", 187, -inf, 0},
      {"min y NaN", 203, std::numeric_limits<double>::quiet_NaN(), 2},
  };
  // The grid is shifted to x 700000, with z = 0.1 times x minus 700000. The point at x 700015 has
  // ground 1.5 under it.
  auto points = ground_grid(0.1, 700000.0);
  points.push_back({700015.0, 12.0, 75.0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string input = dir.file("in.las");
    ASSERT_TRUE(test::write_las(input, points));
    Bytes bytes = test::read_file_bytes(input);
    // Only the chosen field is overwritten in the written file. Every other header field and every
    // record stays as written.
    test::put<double>(bytes, c.field, c.value);
    test::write_file_bytes(input, bytes);
    const auto run = run_binary({"-i", input, "-o", dir.file("out.las"), "-store_precise_as_extra_bytes", "-quiet"});
    EXPECT_EQ(run.status, 0);
    const LASheader& h = test::read_las(input).header;
    char warning[160];
    // The expected warning is printed from the header as read back, so it uses the same %g
    // formatting of the damaged values.
    std::snprintf(warning, sizeof(warning), "WARNING: invalid bounding box [ %g %g %g / %g %g %g ]\n", h.min_x, h.min_y,
                  h.min_z, h.max_x, h.max_y, h.max_z);
    std::string warnings;
    for (int i = 0; i < c.warnings; i++) warnings += warning;
    EXPECT_EQ(run.err, warnings);
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
    const auto out = test::read_las(dir.file("out.las"));
    // The check stops before the height is indexed when the attribute is missing, so that case
    // fails instead of reading out of range.
    if (out.x.size() != 26u || out.extra_bytes[25].size() != 4u) {
      ADD_FAILURE() << "no height attribute";
      continue;
    }
    EXPECT_EQ(precise_height(out, 25), 73500);  // 75 m above the plane's 1.5 m
  }
}

TEST(HeightRules, DamagedGroundBeyondThirtyTwoBitFloatsEndsTheRunWithoutACrash) {
  // A damaged file: LAS 1.2, a header box with min x 3.99e252, a z offset of
  // -5.5e303, a record count of 6280 where four ground records follow (two at
  // the same x and y). Its ground once ran the TIN past its triangle records.
  const std::string damaged = std::string(TINRISE_TEST_DATA) + "/damaged/tin-overrun.las";
  // The input's bytes are kept in order to show that the run leaves the damaged file untouched.
  const Bytes before = test::read_file_bytes(damaged);
  ASSERT_EQ(before.size(), 610u);
  test::TempDir dir;
  const auto run = run_binary({"-i", damaged, "-o", dir.file("out.las")});
  // The run ends with status 1 and, as checked below, writes no output.
  EXPECT_EQ(run.status, 1);
  const std::string header_warnings =
      "WARNING: invalid bounding box [ 3.99284e+252 1.19049e-37 9.54304e+281 / 1.15172e+164 3.31433e+98 "
      "4.58487e+92 ]\n"
      "WARNING: only 217 bytes until point block when trying to read 5304 bytes into header.vlrs[0].data\n"
      "WARNING: only 0 bytes until point block after reading 1 of 2 vlrs. skipping remaining vlrs ...\n";
  // The box is not the origin, the points' minimum is; their z is beyond a
  // float. The ground points are read once, so the reader's warnings come once.
  EXPECT_EQ(run.err, header_warnings + "WARNING: end-of-file after 4 of 6280 points\n" +
                         "ERROR: ground point (1.50995e+06, 0.24, -5.48612e+303) of '" + damaged +
                         "' does not fit the TIN's 32-bit floats\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.las")));
  EXPECT_TRUE(test::read_file_bytes(damaged) == before);
}

TEST(HeightRules, GroundFileVerticesKeepTheirPrecisionUnderTheAreaAroundTheInput) {
  // A single input reads only the ground within ten times its extent, here
  // 40 km around it. The origin stays at the ground file's own box: with the
  // area's corner as origin the vertices lie 40 km from it, on a 4 mm float
  // grid, and heights change by millimetres.
  test::TempDir dir;
  // The ground covers 4000 m by 4000 m with a slight x shear of 0.37 m per row. Its z rises 40 m
  // per column, plus a varying term from 0 to 48 m.
  std::vector<test::TestPoint> ground, input;
  for (int i = 0; i <= 40; i++) {
    for (int j = 0; j <= 40; j++) {
      const double z = 200.0 + 40.0 * i + 3.0 * (i * j % 17);
      ground.push_back({500000.0 + 100.0 * i + 0.37 * j, 6000000.0 + 100.0 * j, z, 2});
    }
  }
  for (int k = 0; k < 2000; k++) {
    // The integer products stay within int, at most 1999 × 104729, or about 2.1e8. The modulo and
    // division spread the points over 0 to 3979.99 m from 500010, 6000010, with z from 2000 to
    // 2009.99.
    input.push_back({500010.0 + k * 7919 % 398000 / 100.0, 6000010.0 + k * 104729 % 398000 / 100.0,
                     2000.0 + k * 31 % 1000 / 100.0, 1});
  }
  ASSERT_TRUE(test::write_las(dir.file("ground.las"), ground));
  ASSERT_TRUE(test::write_las(dir.file("in.las"), input));
  // Index 0 holds the run limited to the area around the input, and index 1 the run with
  // -all_ground_points.
  std::vector<std::vector<std::uint8_t>> heights[2];
  for (int all = 0; all < 2; all++) {
    std::vector<std::string> args = {"-ground_points", dir.file("ground.las"), "-i", dir.file("in.las"), "-o",
                                     dir.file("out.las"), "-store_precise_as_extra_bytes", "-quiet"};
    if (all) args.push_back("-all_ground_points");
    const auto run = run_binary(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "") << (all ? "all ground points" : "ground around the input");
    heights[all] = test::read_las(dir.file("out.las")).extra_bytes;
  }
  ASSERT_EQ(heights[0].size(), input.size());
  int differing = 0;
  // The height bytes of every point must be the same with and without the area query.
  for (std::size_t k = 0; k < input.size(); k++) differing += heights[0][k] != heights[1][k];
  EXPECT_EQ(differing, 0) << "heights that the area around the input changed";
}

TEST(HeightRules, CocircularGroundKeepsThePinnedTriangulation) {
  // A 120 x 120 grid of ground points 1 m apart: the four corners of every
  // cell lie on one circle, so insertion order alone decides each diagonal.
  // Past the first 10003 points the order comes from the ring of 10000 and its
  // random swaps (18 of them here), drawn from the generator's sequence from
  // its initial state. Checkerboard z makes the height at a cell's centre
  // show the diagonal: the surface there is the z of the diagonal's ends.
  const int n = 120;
  std::vector<test::TestPoint> points;
  for (int j = 0; j < n; j++) {
    // Checkerboard z: a corner's z is 10 when i + j is even and 10.5 when it is odd. The corners
    // at the two ends of a diagonal share parity, and so share z.
    for (int i = 0; i < n; i++) points.push_back({300000.0 + i, 5000000.0 + j, 10.0 + 0.5 * ((i + j) % 2), 2});
  }
  for (int j = 0; j + 1 < n; j++) {
    // One non-ground point at z 20 sits at each cell's centre. These follow the 14400 ground
    // points in order.
    for (int i = 0; i + 1 < n; i++) points.push_back({300000.5 + i, 5000000.5 + j, 20.0, 1});
  }
  test::TempDir dir;
  ASSERT_TRUE(test::write_las(dir.file("in.las"), points));
  const auto run =
      run_binary({"-i", dir.file("in.las"), "-o", dir.file("out.las"), "-store_precise_as_extra_bytes", "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  const auto out = test::read_las(dir.file("out.las"));
  ASSERT_EQ(out.x.size(), points.size());

  // One line per row of cells, bottom row first: '/' for the diagonal from
  // the cell's lower left corner, '\' for the other one.
  std::string picture;
  for (int j = 0; j + 1 < n; j++) {
    for (int i = 0; i + 1 < n; i++) {
      // Cell (i, j) is the point after the n × n ground points and j rows of n - 1 centres.
      const std::size_t k = n * n + j * (n - 1) + i;
      ASSERT_EQ(out.extra_bytes[k].size(), 4u);
      const int lower_left_up = (i + j) % 2;  // z of the lower left corner is 10 + 0.5 of this
      const int height = precise_height(out, k);
      ASSERT_TRUE(height == 10000 || height == 9500) << "cell " << i << " " << j << ": " << height;
      // The '/' diagonal joins the lower left and upper right corners, both at z 10 + 0.5 ×
      // lower_left_up. The centre's height is then 20 minus that. For example, cell (0,0) gives
      // 10000 for '/' and 9500 for '\'.
      picture += (height == 10000 - 500 * lower_left_up) ? '/' : '\\';
    }
    picture += '\n';
  }
  std::ifstream in(std::string(TINRISE_TEST_DATA) + "/heights/cocircular_grid.diagonals");
  std::string golden, line;
  while (std::getline(in, line)) {
    // Lines starting with '#' are comments in the golden file. Each other line gets back the
    // newline that getline removed.
    if (!line.empty() && line[0] != '#') golden += line + '\n';
  }
  // Both pictures must have 119 rows of 119 cells plus a newline, which is 14280 characters.
  ASSERT_EQ(golden.size(), picture.size());
  int differing = 0;
  std::size_t first = 0;
  for (std::size_t c = 0; c < golden.size(); c++) {
    // The post-increment is zero only at the first mismatch, so first keeps the earliest differing
    // position.
    if (golden[c] != picture[c] && differing++ == 0) first = c;
  }
  // Each row is n - 1 cells plus a newline, exactly n characters, so position modulo n is the cell
  // and position divided by n is the row.
  EXPECT_EQ(differing, 0) << "cells with another diagonal; the first is cell " << first % n << " of row " << first / n;
}

}  // namespace
}  // namespace tinrise

namespace tinrise {
namespace {

// The filter decides which points are read at all, and so which points count
// as ground; the transform moves points before they are measured.
TEST(FilterAndTransform, ShapeTheInputOfTheHeightPasses) {
  const auto in = test::read_las(real("simple.las"));
  const std::vector<int> heights = expected_heights("simple");
  {
    test::TempDir dir;
    // The filter drops points above 500 m and the transform raises z by 10 m. Heights must come
    // out the same as without either option.
    const auto run = run_binary({"-i", real("simple.las"), "-o", dir.file("out.las"), "-quiet", "-translate_z", "10",
                                 "-drop_z_above", "500", "-store_precise_as_extra_bytes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
    const auto out = test::read_las(dir.file("out.las"));
    // The filter sees the points before the transform moves them. Every ground
    // point lies below 500 m, so the surface is the same, only shifted.
    std::size_t o = 0;
    for (std::size_t i = 0; i < in.z.size(); i++) {
      // The filter applies to the z the file holds, not to z + 10. Points at 490 to 500 m
      // therefore survive.
      if (in.z[i] > 500) continue;
      ASSERT_LT(o, out.z.size());
      // Every survivor, ground included, is raised by 10, so heights above the raised ground stay
      // as in the reference.
      EXPECT_DOUBLE_EQ(out.z[o], in.z[i] + 10);
      EXPECT_EQ(precise_height(out, o), heights[i]) << i;
      o++;
    }
    EXPECT_EQ(o, out.z.size());
    EXPECT_EQ(out.header.number_of_point_records, o);
    EXPECT_DOUBLE_EQ(out.header.max_z, *std::max_element(out.z.begin(), out.z.end()));
    EXPECT_DOUBLE_EQ(out.header.min_z, *std::min_element(out.z.begin(), out.z.end()));
  }
  {
    test::TempDir dir;
    // Keeping only class 1 removes every class 2 point, so none match mask 4. The file is copied,
    // but only the filtered 789 points are written.
    const auto run = run_binary({"-i", real("simple.las"), "-o", dir.file("out.las"), "-keep_class", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "zero points match classification mask 4. copying '" + real("simple.las") + "' ...\n");
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
    const auto out = test::read_las(dir.file("out.las"));
    EXPECT_EQ(out.z.size(), 789u);
    EXPECT_EQ(out.header.number_of_point_records, 789u);
  }
}

}  // namespace
}  // namespace tinrise

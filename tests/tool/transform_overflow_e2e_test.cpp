// Coordinate transforms whose results do not fit the 32-bit stored integers,
// on the built tool: the run stops with status 1 and one line naming the
// operation and the coordinate, and leaves no output, where it used to write
// wrapped-around coordinates. Points the filter drops may overflow freely.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;
using test::run_binary;

const std::string real = std::string(TINRISE_TEST_DATA) + "/real/";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The lines of standard error that begin with "ERROR: ".
std::vector<std::string> error_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    if (err.compare(start, 7, "ERROR: ") == 0) lines.push_back(err.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

struct RealCase {
  std::vector<std::string> options;
  std::string output;
  std::string err;
};

// The first point of simple.las is at x 637012.24, y 849028.31, z 431.66 in
// centimetres without offsets.
TEST(TransformOverflow, RealSurveyStopsAtTheFirstPointThatDoesNotFit) {
  const RealCase cases[] = {
      {{"-translate_z", "30000000"},
       "ovf.kpz",
       "ERROR: '-translate_z 3e+07' causes LAS integer overflow for z = 30000431.66 (scale factor 0.01, offset 0)\n"},
      {{"-scale_z", "1e8"},
       "ovf.kpz",
       "ERROR: '-scale_z 1e+08' causes LAS integer overflow for z = 43166000000 (scale factor 0.01, offset 0)\n"},
      {{"-translate_x", "1e9"},
       "ovf.las",
       "ERROR: '-translate_x 1e+09' causes LAS integer overflow for x = 1000637012.24 (scale factor 0.01, offset 0)\n"},
      {{"-translate_xyz", "0", "0", "30000000"},
       "ovf.las",
       "ERROR: '-translate_xyz 0 0 3e+07' causes LAS integer overflow for z = 30000431.66 (scale factor 0.01, offset "
       "0)\n"},
      {{"-scale_xyz", "1", "1", "1e8"},
       "ovf.las",
       "ERROR: '-scale_xyz 1 1 1e+08' causes LAS integer overflow for z = 43166000000 (scale factor 0.01, offset "
       "0)\n"},
      {{"-rotate_xy", "90", "-1e8", "0"},
       "ovf.las",
       "ERROR: '-rotate_xy 90 -1e+08 0' causes LAS integer overflow for x = -100849028.31 (scale factor 0.01, offset "
       "0)\n"},
      {{"-translate_then_scale_z", "0", "1e8"},
       "ovf.las",
       "ERROR: '-translate_then_scale_z 0 1e+08' causes LAS integer overflow for z = 43166000000 (scale factor 0.01, "
       "offset 0)\n"},
      {{"-clamp_z_below", "1e9"},
       "ovf.las",
       "ERROR: '-clamp_z_below 1e+09' causes LAS integer overflow for z = 1000000000 (scale factor 0.01, offset 0)\n"},
  };
  for (const std::string input : {"simple.las", "simple.kpz"}) {
    for (const std::string threads : {"1", "2"}) {
      for (const RealCase& c : cases) {
        test::TempDir dir;
        std::vector<std::string> args = {"-i", real + input, "-threads", threads};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", dir.file(c.output)});
        SCOPED_TRACE(testing::PrintToString(args));
        const test::RunResult run = run_binary(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(exists(dir.file(c.output)));
      }
    }
  }
}

// Large translations that still fit are written as usual.
TEST(TransformOverflow, LargeTransformsThatFitAreWritten) {
  test::TempDir dir;
  const std::string out = dir.file("up.las");
  const test::RunResult run =
      run_binary({"-i", real + "simple.las", "-translate_z", "20000000", "-o", out, "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::validate_point_file(out), "");
  const Bytes in = test::read_file_bytes(real + "simple.las");
  const Bytes written = test::read_file_bytes(out);
  EXPECT_DOUBLE_EQ(get<double>(written, 211), get<double>(in, 211) + 20000000);  // max z
  EXPECT_DOUBLE_EQ(get<double>(written, 219), get<double>(in, 219) + 20000000);  // min z
}

// The other ways of running: a ground file (the output is open before the
// input is read), a LAY file in place of an output, standard output, and an
// output named like an existing file, which stays as it was.
TEST(TransformOverflow, NoOutputIsLeftOnAnyPath) {
  const std::string error =
      "ERROR: '-translate_z 3e+07' causes LAS integer overflow for z = 30000431.66 (scale factor 0.01, offset 0)\n";
  {
    test::TempDir dir;
    const test::RunResult run = run_binary({"-i", real + "simple.las", "-ground_points", real + "simple.kpz",
                                            "-translate_z", "30000000", "-o", dir.file("out.las")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(error_lines(run.err), std::vector<std::string>{error}) << run.err;
    EXPECT_EQ(run.err.substr(0, error.size()), error);
    EXPECT_FALSE(exists(dir.file("out.las")));
  }
  {
    test::TempDir dir;
    std::filesystem::copy_file(real + "simple.las", dir.file("in.las"));
    const test::RunResult run = run_binary({"-i", dir.file("in.las"), "-translate_z", "30000000", "-olay"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(error_lines(run.err), std::vector<std::string>{error}) << run.err;
    EXPECT_FALSE(exists(dir.file("in.lay")));
  }
  {
    const test::RunResult run = run_binary({"-i", real + "simple.las", "-translate_z", "30000000", "-stdout"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, error);
    EXPECT_EQ(run.out, "");
  }
  {
    test::TempDir dir;
    const std::string old = dir.touch("out.las", "an older file");
    const test::RunResult run = run_binary({"-i", real + "simple.las", "-translate_z", "30000000", "-o", old});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, error);
    EXPECT_EQ(test::read_whole_file(old), "an older file");
  }
}

// 3000 points on a 1 m grid, every other one ground at z 100, the others at
// z 105, except point 2500: class 5 at z 20000000, which a translation by
// 2000 km carries beyond the centimetre integers. Uncompressed inputs are
// changed in runs of records, each point is checked on its own.
Bytes grid_file(int point_type) {
  const int minor = point_type >= 6 ? 4 : 2;
  const int record_length = point_type >= 6 ? 30 : 28;
  constexpr std::uint32_t count = 3000;
  Bytes b = test::las_header(minor, point_type, record_length, count);
  for (std::uint32_t i = 0; i < count; i++) {
    Bytes r(record_length, 0);
    const bool tall = i == 2500;
    const std::uint8_t classification = tall ? 5 : i % 2 == 0 ? 2 : 1;
    put<std::int32_t>(r, 0, static_cast<std::int32_t>(i % 50) * 100);
    put<std::int32_t>(r, 4, static_cast<std::int32_t>(i / 50) * 100);
    put<std::int32_t>(r, 8, tall ? 2000000000 : classification == 2 ? 10000 : 10500);
    if (point_type >= 6) {
      r[14] = 0x11;
      r[16] = classification;
      put<double>(r, 22, i * 0.5);
    } else {
      r[14] = 0x09;
      r[15] = classification;
      put<double>(r, 20, i * 0.5);
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  put<double>(b, 179, 49.0);
  put<double>(b, 187, 0.0);
  put<double>(b, 195, 59.0);
  put<double>(b, 203, 0.0);
  put<double>(b, 211, 20000000.0);
  put<double>(b, 219, 100.0);
  put<std::uint32_t>(b, 111, count);  // all first returns
  if (minor >= 4) put<std::uint64_t>(b, 255, count);
  return b;
}

TEST(TransformOverflow, OnlyThePointsDeliveredMustFit) {
  test::TempDir dir;
  test::write_file_bytes(dir.file("grid1.las"), grid_file(1));
  test::write_file_bytes(dir.file("grid6.las"), grid_file(6));
  // The same points compressed, through the tool without a transform.
  const test::RunResult packed = run_binary({"-i", dir.file("grid1.las"), "-o", dir.file("grid1.kpz"), "-quiet"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::string error =
      "ERROR: '-translate_z 2e+06' causes LAS integer overflow for z = 22000000 (scale factor 0.01, offset 0)\n";
  struct Case {
    std::vector<std::string> options;
    bool fits;
  };
  const Case cases[] = {
      {{}, false},
      {{"-keep_class", "1", "5"}, false},
      {{"-drop_class", "5"}, true},
      {{"-drop_z_above", "1000"}, true},
  };
  for (const std::string input : {"grid1.las", "grid6.las", "grid1.kpz"}) {
    for (const std::string threads : {"1", "2"}) {
      for (const Case& c : cases) {
        const std::string out = dir.file("out.las");
        std::filesystem::remove(out);
        std::vector<std::string> args = {"-i", dir.file(input), "-threads", threads, "-quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-translate_z", "2000000", "-o", out});
        SCOPED_TRACE(testing::PrintToString(args));
        const test::RunResult run = run_binary(args);
        if (!c.fits) {
          EXPECT_EQ(run.status, 1);
          EXPECT_EQ(run.err, error);
          EXPECT_FALSE(exists(out));
          continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(test::validate_point_file(out), "");
        const Bytes written = test::read_file_bytes(out);
        const std::uint64_t points =
            written[25] >= 4 ? get<std::uint64_t>(written, 247) : get<std::uint32_t>(written, 107);
        EXPECT_EQ(points, 2999u);
        EXPECT_DOUBLE_EQ(get<double>(written, 211), 2000105.0);  // max z
        EXPECT_DOUBLE_EQ(get<double>(written, 219), 2000100.0);  // min z
      }
    }
  }
}

}  // namespace
}  // namespace tinrise

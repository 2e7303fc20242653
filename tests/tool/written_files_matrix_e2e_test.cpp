// Every point file the tool writes agrees with its own header, whatever the
// input's format and whatever the run does to the points: each input format
// the tool reads (real samples, and BIN and text made from one) times the
// ways of storing heights, a drop, a classification, an input filter, an area
// query and a ground file, times LAS and .kpz output.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;

std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

struct MatrixInput {
  const char* label;
  const char* sample;  // a real sample, or the source of a converted input
  const char* convert_to;  // output options that make the input from the sample, or null
  const char* name;        // the input's file name in the test's directory
  std::vector<std::string> read_options;
};

void PrintTo(const MatrixInput& input, std::ostream* out) { *out << input.label; }

std::string label_of(const testing::TestParamInfo<MatrixInput>& info) { return info.param.label; }

class WrittenFilesMatrix : public testing::TestWithParam<MatrixInput> {};

// The box of a LAS file's header: min x, min y, min z, max x, max y, max z.
std::vector<double> box_of(const std::string& path) {
  const test::Bytes b = test::read_file_bytes(path);
  if (b.size() < 227) return {};
  using test::get;
  return {get<double>(b, 187), get<double>(b, 203), get<double>(b, 219),
          get<double>(b, 179), get<double>(b, 195), get<double>(b, 211)};
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.6f", value);
  return text;
}

TEST_P(WrittenFilesMatrix, EveryOutputAgreesWithItsHeader) {
  const MatrixInput& input = GetParam();
  test::TempDir dir;
  std::string path = real(input.sample);
  if (input.convert_to) {
    std::vector<std::string> args = {"-i", path, "-quiet", "-o", dir.file(input.name)};
    for (const char* p = input.convert_to; *p;) {
      const char* end = p;
      while (*end && *end != ' ') end++;
      args.emplace_back(p, end);
      p = *end ? end + 1 : end;
    }
    const test::RunResult made = run_binary(args);
    ASSERT_EQ(made.status, 0) << made.err;
    path = dir.file(input.name);
  }

  // The plain run gives the box from which the area and the ground are made.
  std::vector<std::string> plain = {"-i", path, "-quiet", "-o", dir.file("plain.las")};
  plain.insert(plain.end(), input.read_options.begin(), input.read_options.end());
  const test::RunResult first = run_binary(plain);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(test::validate_point_file(dir.file("plain.las")), "");
  const std::vector<double> box = box_of(dir.file("plain.las"));
  ASSERT_EQ(box.size(), 6u);
  const double dx = box[3] - box[0], dy = box[4] - box[1];
  const std::vector<std::string> inside = {"-inside",
                                           number(box[0] + dx / 4), number(box[1] + dy / 4),
                                           number(box[3] - dx / 4), number(box[4] - dy / 4)};
  // A tilted plane a little below the points, wider than them.
  std::string ground;
  for (double fx : {-0.1, 0.5, 1.1}) {
    for (double fy : {-0.1, 1.1}) {
      const double x = box[0] + fx * dx, y = box[1] + fy * dy;
      ground += number(x) + " " + number(y) + " " + number(box[2] - 1.0 + 0.5 * fx) + "\n";
    }
  }
  const std::string ground_file = dir.touch("ground.txt", ground);

  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-replace_z"},
      {"-store_precise_as_extra_bytes"},
      {"-drop_below", "0.5"},
      {"-classify_between", "0.5", "2", "3", "-ignore_class", "7"},
      {"-drop_every_nth", "3"},
      inside,
      {"-ground_points", ground_file, "-store_as_extra_bytes"},
  };
  for (const std::vector<std::string>& options : runs) {
    std::int64_t las_points = -1;
    for (const char* extension : {".las", ".kpz"}) {
      const std::string out = dir.file(std::string("out") + extension);
      std::vector<std::string> args = {"-i", path, "-quiet", "-o", out};
      args.insert(args.end(), input.read_options.begin(), input.read_options.end());
      args.insert(args.end(), options.begin(), options.end());
      std::string shown;
      for (const std::string& a : args) shown += a + " ";
      SCOPED_TRACE(shown);
      const test::RunResult run = run_binary(args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.find("WARNING: written"), std::string::npos) << run.err;
      EXPECT_EQ(test::validate_point_file(out), "");
      // The same points either way.
      const test::Bytes b = test::read_file_bytes(out);
      ASSERT_GE(b.size(), 227u);
      const std::int64_t points = b[25] >= 4 && test::get<std::uint32_t>(b, 107) == 0
                                      ? static_cast<std::int64_t>(test::get<std::uint64_t>(b, 247))
                                      : test::get<std::uint32_t>(b, 107);
      if (las_points < 0) {
        las_points = points;
      } else {
        EXPECT_EQ(points, las_points);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachInputFormat, WrittenFilesMatrix,
    testing::Values(MatrixInput{"las_1_2", "simple.las", nullptr, "", {}},
                    MatrixInput{"las_1_2_wkt", "warsaw_small.las", nullptr, "", {}},
                    MatrixInput{"las_1_4_extra_bytes", "extrabytes.las", nullptr, "", {}},
                    MatrixInput{"las_1_4_all_ground", "test1_4.las", nullptr, "", {}},
                    MatrixInput{"kpz", "simple.kpz", nullptr, "", {}},
                    MatrixInput{"kpz_layered_other_writer", "1.2-with-color.chunked.kpz", nullptr, "", {}},
                    MatrixInput{"kpz_no_ground", "long_type1_extra_bytes.kpz", nullptr, "", {}},
                    MatrixInput{"pts", "test.pts", nullptr, "", {"-ipts"}},
                    MatrixInput{"ptx", "1.2-with-color.ptx", nullptr, "", {"-iptx"}},
                    MatrixInput{"qfit", "14-word.qi", nullptr, "", {}},
                    MatrixInput{"bin", "simple.las", "-obin", "in.bin", {}},
                    MatrixInput{"text", "simple.las", "-otxt -oparse xyzcirn", "in.txt", {"-iparse", "xyzcirn"}}),
    label_of);

}  // namespace
}  // namespace tinrise

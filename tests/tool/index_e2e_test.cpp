// Area queries on the built tool with a LAX index beside the input: the same
// output bytes as without it, for .las and .kpz and upper-case names; an
// index that cannot be read or does not fit is reported once, and the run
// reads every point instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/index_survey.h"
#include "support/las_bytes.h"
#include "support/lax_writer.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::LaxIndex;
using test::run_binary;

constexpr std::size_t survey_points = 30000;

LaxIndex survey_index(const test::IndexSurvey& survey) {
  test::LaxBuildOptions options;
  options.levels = 7;
  options.split_above = 100;
  options.join_gap = 20;
  options.root = std::array<float, 4>{0.0f, 2048.0f, 0.0f, 2048.0f};
  return test::build_lax_index(survey.x, survey.y, options);
}

std::string with_path(const std::string& text, const std::string& path) {
  const std::size_t at = text.find("%s");
  return at == std::string::npos ? text : text.substr(0, at) + path + text.substr(at + 2);
}

TEST(IndexEndToEnd, AreaQueriesWriteTheSameBytesWithTheIndex) {
  const test::IndexSurvey survey = test::make_index_survey(survey_points);
  const LaxIndex index = survey_index(survey);
  const Bytes good = test::lax_bytes(index);
  // The damaged variants break the last cell, whose numbers the messages show.
  const test::LaxCell& last = index.cells.back();
  const std::string last_run = std::to_string(last.runs.size() - 1);
  LaxIndex past_the_end = index;
  past_the_end.cells.back().runs.back().second = survey_points;

  struct Case {
    const char* what;
    const char* input;  // written as .kpz when the name says so, else as .las
    std::vector<std::string> area;
    Bytes lax;
    const char* lax_name;
    std::string err;  // printed with the index only; "%s" stands for the LAX file's path
  };
  const Case cases[] = {
      {"tile on a .las", "tile.las", {"-inside_tile", "900", "300", "240"}, good, "tile.lax", ""},
      {"circle on a .kpz", "tile.kpz", {"-inside_circle", "1054", "1054", "140"}, good, "tile.lax", ""},
      {"rectangle on an upper-case name", "TILE.LAS", {"-inside", "1024", "0", "1300", "2048"}, good, "TILE.LAX", ""},
      {"rectangle outside the index", "tile.las", {"-inside", "2100", "0", "2200", "100"}, good, "tile.lax", ""},
      {"older layout", "tile.kpz", {"-inside_rectangle", "500", "500", "800", "700"}, [&] {
         LaxIndex older = index;
         older.older_layout = true;
         return test::lax_bytes(older);
       }(), "tile.lax", ""},
      {"a run past the last point", "tile.las", {"-inside_tile", "900", "300", "240"},
       test::lax_bytes(past_the_end), "tile.lax",
       "WARNING: spatial index '%s' does not fit the file: run " + last_run + " of cell " +
           std::to_string(last.cell_index) + " ends at point " + std::to_string(survey_points) +
           ", past the last point. reading without it\n"},
      {"a cut index", "tile.kpz", {"-inside_circle", "1054", "1054", "140"}, Bytes(good.begin(), good.end() - 1),
       "tile.lax",
       "ERROR (LASinterval): reading end " + last_run +
           " of interval\nERROR (LASindex): reading LASinterval\nERROR (LASindex): cannot read '%s'\n"},
      {"no area query: the index is not read", "tile.las", {}, Bytes(good.begin(), good.end() - 1), "tile.lax", ""},
      {"not an index", "TILE.KPZ", {"-inside_tile", "900", "300", "240"}, Bytes(100, 'x'), "TILE.LAX",
       "ERROR (LASindex): wrong signature xxxx instead of 'LASX'\nERROR (LASindex): cannot read '%s'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = c.input;
    const bool compressed = input.find(".kpz") != std::string::npos || input.find(".KPZ") != std::string::npos;
    test::TempDir without, with;
    for (const test::TempDir* dir : {&without, &with}) {
      ASSERT_TRUE(test::write_index_survey(dir->file(input), survey, compressed ? 2 : 0));
    }
    test::write_file_bytes(with.file(c.lax_name), c.lax);
    Bytes outputs[2];
    std::string errs[2];
    for (const test::TempDir* dir : {&without, &with}) {
      std::vector<std::string> args = {"-i", dir->file(input)};
      args.insert(args.end(), c.area.begin(), c.area.end());
      for (const char* option : {"-o", "out.las", "-quiet"}) args.push_back(option);
      const auto run = run_binary(args, dir->dir());
      EXPECT_EQ(run.status, 0);
      errs[dir == &with] = run.err;
      outputs[dir == &with] = test::read_file_bytes(dir->file("out.las"));
    }
    // The output's header counts what the query let through, with the
    // index or without it.
    EXPECT_EQ(test::validate_point_file(without.file("out.las")), "");
    EXPECT_EQ(test::validate_point_file(with.file("out.las")), "");
    EXPECT_EQ(errs[1], with_path(c.err, with.file(c.lax_name)) + errs[0]);
    ASSERT_GE(outputs[0].size(), 227u);
    EXPECT_TRUE(outputs[1] == outputs[0]);
  }
}

}  // namespace
}  // namespace tinrise

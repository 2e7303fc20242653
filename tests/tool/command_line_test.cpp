/*
 * Unit tests of the tool's option parsing. Each case builds an argument vector, runs
 * prepare_arguments and then parse_height_options inside a temporary working directory holding a
 * few empty files, and captures standard error. It then checks the returned status, the exact
 * message and, through an optional callback, the resulting HeightOptions and reader factory. A
 * status of continue_run means the parse succeeded, 0 follows -h, and 1 marks an error. Further
 * tests check how -cores is blanked, the cap on the recorded command line, and that every example
 * line of the -h summary parses without error.
 */
#include "tool/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geo_projection_parser.h"
#include "options/open/las_reader_factory.h"
#include "support/arguments.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Arguments;

// One row of the option tables: the arguments that follow the program name, the expected result,
// and a check of the parsed state that may be null.
struct OptionCase {
  std::vector<std::string> args;
  int status;       // continue_run, or the exit status
  std::string err;  // exact standard error
  // Runs only when set; it receives the options and the factory that collected the input names.
  std::function<void(const HeightOptions&, const LASreaderFactory&)> check;
};

// Bare names are input files only where a file of that name exists.
struct InputFiles {
  // Empty files named after bare words used in the cases: the file '0' makes the 0 after -class an
  // input name.
  InputFiles() {
    for (const char* name : {"0", "in.las", "a.las", "b.las"}) dir.touch(name);
  }
  test::TempDir dir;
  // Switches the working directory to the temporary one so bare names resolve against the touched
  // files; it is declared after dir, which must exist first.
  test::WorkingDirectory here{dir.dir()};
};

void run_case(const OptionCase& c) {
  // Fresh files and working directory for every case, so no case sees another's files.
  InputFiles files;
  Arguments arguments(c.args);
  HeightOptions options;
  LASreaderFactory read_opener;
  testing::internal::CaptureStderr();
  // prepare_arguments fills the recorded command line that the -olayx case and the 4095-character
  // test check.
  prepare_arguments(arguments.argc(), arguments.argv(), options);
  const int status = parse_height_options(arguments.argc(), arguments.argv(), options, read_opener);
  const std::string err = testing::internal::GetCapturedStderr();
  std::string joined;
  // The joined arguments label any failure with the case that caused it.
  for (const std::string& a : c.args) joined += a + " ";
  EXPECT_EQ(status, c.status) << joined;
  EXPECT_EQ(err, c.err) << joined;
  if (c.check) c.check(options, read_opener);
}

TEST(HeightOptions, SettingsOfTheOptionTable) {
  // Each row parses on its own. Among them: -class 35 expects the same bit as class 3. The 0 after
  // '-class 2' is an input name because a file '0' exists, but after in.las it is a second bare
  // name and is refused. -drop_between accepts min above max, which -classify_between refuses.
  // Blanks around a number are accepted. A number after -ilay is consumed, while a file name after
  // it stays an input.
  const OptionCase cases[] = {
      {{"-v"}, continue_run, "", [](auto& o, auto&) { EXPECT_TRUE(o.verbose); EXPECT_FALSE(o.very_verbose); }},
      {{"-vv"}, continue_run, "", [](auto& o, auto&) { EXPECT_TRUE(o.verbose && o.very_verbose); }},
      {{"-class", "2", "8"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_EQ(o.ground_classification_mask, (1u << 2) | (1u << 8)); }},
      {{"-class", "35"}, continue_run, "", [](auto& o, auto&) { EXPECT_EQ(o.ground_classification_mask, 1u << 3); }},
      {{"-class", "2", "0"}, continue_run, "",
       [](auto& o, auto& r) {
         EXPECT_EQ(o.ground_classification_mask, 1u << 2);
         // The 0 became the only input name rather than a second classification.
         ASSERT_EQ(r.input_count(), 1u);
         EXPECT_STREQ(r.current_input_name(), "0");
       }},
      {{"in.las", "-class", "2", "0"}, 1, "ERROR: cannot understand argument '0'\n", nullptr},
      {{"in.las", "-ignore_class", "0", "7", "x"}, 1, "ERROR: cannot understand argument 'x'\n", nullptr},
      {{"-ignore_class", "0", "7"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_EQ(o.ignore_classification_mask, 1u | (1u << 7)); }},
      {{"-drop_between", "3", "2"}, continue_run, "",
       [](auto& o, auto&) {
         // Min 3 and max 2 are kept as given, in that order.
         EXPECT_TRUE(o.drop);
         EXPECT_EQ(o.drop_between_min, 3.0f);
         EXPECT_EQ(o.drop_between_max, 2.0f);
       }},
      {{"-drop_below", "abc"}, 1, "ERROR: '-drop_below' needs a number but got 'abc'\n", [](auto&, auto&) {}},
      {{"-drop_above", "1.5x"}, 1, "ERROR: '-drop_above' needs a number but got '1.5x'\n", [](auto&, auto&) {}},
      {{"-cores", "abc"}, 1, "ERROR: '-cores' needs a number but got 'abc'\n", [](auto&, auto&) {}},
      {{"-classify_between", "1", "2", "3.5"}, 1, "ERROR: '-classify_between' needs a number but got '3.5'\n",
       [](auto&, auto&) {}},
      {{"-class", "2", "8b"}, 1, "ERROR: '-class' needs a number but got '8b'\n", [](auto&, auto&) {}},
      {{"-drop_below", " -1.5 "}, continue_run, "", [](auto& o, auto&) { EXPECT_EQ(o.drop_below, -1.5f); }},
      {{"-classify_between", "0.5", "2", "3", "-classify_between", "2", "5", "4"}, continue_run, "",
       [](auto& o, auto&) {
         // Repeated -classify_between options accumulate, one entry each in the order given.
         ASSERT_EQ(o.classify_between.size(), 2u);
         EXPECT_EQ(o.classify_between[1].max, 5.0f);
         EXPECT_EQ(o.classify_between[1].classification, 4);
         EXPECT_TRUE(o.classify);
       }},
      {{"-classify_below", "-1", "7"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_EQ(o.classify_below_value, -1.0f); EXPECT_EQ(o.classify_below_class, 7); }},
      {{"-replace_z", "-store_in_user_data"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_TRUE(o.replace_z && o.store_in_user_data); }},
      {{"-store_precise_as_extra_bytes"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_TRUE(o.store_as_extra_bytes && o.store_precise && !o.store_in_user_data); }},
      {{"-do_not_store_in_user_data"}, continue_run, "", [](auto& o, auto&) { EXPECT_FALSE(o.store_in_user_data); }},
      {{"\x96quiet"}, continue_run, "", [](auto& o, auto&) { EXPECT_TRUE(o.quiet); }},
      {{"-olayx"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_TRUE(o.olay); EXPECT_EQ(o.command_line, "tinrise -olayx"); }},
      {{"-ilay", "7"}, continue_run, "", [](auto& o, auto& r) { EXPECT_TRUE(o.ilay); EXPECT_EQ(r.input_count(), 0u); }},
      {{"-ilay", "-7"}, continue_run, "", [](auto& o, auto&) { EXPECT_TRUE(o.ilay); }},
      {{"-ilay", "in.las"}, continue_run, "", [](auto&, auto& r) { EXPECT_EQ(r.input_count(), 1u); }},
      {{"-ilaydir", "layers"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_TRUE(o.ilay); EXPECT_EQ(o.ilay_directory, "layers"); }},
      {{"-olaydir", "out"}, continue_run, "",
       [](auto& o, auto&) { EXPECT_TRUE(o.olay); EXPECT_EQ(o.olay_directory, "out"); }},
      {{"-cores", "4"}, continue_run, "", [](auto& o, auto&) { EXPECT_EQ(o.cores, 4); }},
      {{"-scale_u", "2.5", "-ground_points", "g.las", "-parse", "xyz", "-all_ground_points"}, continue_run, "",
       [](auto& o, auto&) {
         // Name arguments are kept as given; -ground_points does not need its file to exist at
         // parse time.
         EXPECT_EQ(o.scale_u, 2.5f);
         EXPECT_EQ(o.ground_points_file, "g.las");
         EXPECT_EQ(o.ground_parse_string, "xyz");
         EXPECT_TRUE(o.all_ground_points);
       }},
  };
  for (const OptionCase& c : cases) run_case(c);
}

TEST(HeightOptions, ErrorsOfTheOptionTable) {
  // Missing, too few or out-of-range arguments each end the parse with status 1 and one exact
  // error line; classifications for the classify options must lie between 0 and 31, and a second
  // bare file name is refused.
  const OptionCase cases[] = {
      {{"-cores"}, 1, "ERROR: '-cores' needs 1 argument: number\n", nullptr},
      {{"-ground_points"}, 1, "ERROR: '-ground_points' needs 1 argument: file_name\n", nullptr},
      {{"-parse"}, 1, "ERROR: '-parse' needs 1 argument: <parse string>\n", nullptr},
      {{"-class"}, 1, "ERROR: '-class' needs at least 1 argument: classification\n", nullptr},
      {{"-classification"}, 1, "ERROR: '-classification' needs at least 1 argument: classification\n", nullptr},
      {{"-ignore_class"}, 1, "ERROR: '-ignore_class' needs 1 at least argument: classification\n", nullptr},
      {{"-drop_below"}, 1, "ERROR: '-drop_below' needs 1 argument: value\n", nullptr},
      {{"-drop_above"}, 1, "ERROR: '-drop_above' needs 1 argument: value\n", nullptr},
      {{"-drop_between", "1"}, 1, "ERROR: '-drop_between' needs 2 arguments: min max\n", nullptr},
      {{"-classify_below", "1"}, 1, "ERROR: '-classify_below' needs 2 arguments: value classification\n", nullptr},
      {{"-classify_above", "1"}, 1, "ERROR: '-classify_above' needs 2 arguments: value classification\n", nullptr},
      {{"-classify_between", "1", "2"}, 1, "ERROR: '-classify_between' needs 3 arguments: min max classification\n",
       nullptr},
      {{"-classify_below", "1", "32"}, 1,
       "ERROR: '-classify_below' had classification 32 but it to be between 0 and 31\n", nullptr},
      {{"-classify_above", "1", "-1"}, 1,
       "ERROR: '-classify_above' had classification -1 but it to be between 0 and 31\n", nullptr},
      {{"-classify_between", "3", "2", "5"}, 1, "ERROR: '-classify_between' had min 3 larger than max 2\n", nullptr},
      {{"-classify_between", "1", "2", "40"}, 1,
       "ERROR: '-classify_between' had classification 40 but it to be between 0 and 31\n", nullptr},
      {{"-scale_u"}, 1, "ERROR: '-scale_u' needs 1 argument: value\n", nullptr},
      {{"-ilaydir"}, 1, "ERROR: '-ilaydir' needs 1 argument: directory name\n", nullptr},
      {{"-olaydir"}, 1, "ERROR: '-olaydir' needs 1 argument: directory name\n", nullptr},
      {{"-unknown"}, 1, "ERROR: cannot understand argument '-unknown'\n", nullptr},
      {{"a.las", "b.las"}, 1, "ERROR: cannot understand argument 'b.las'\n", nullptr},
  };
  for (const OptionCase& c : cases) run_case(c);
}

// After parsing, the argv entries of -cores and its value become empty strings while later
// arguments stay, so what remains in argv no longer holds -cores.
TEST(HeightOptions, CoresAndItsNumberAreBlankedForChildProcesses) {
  Arguments arguments({"-cores", "3", "-v"});
  HeightOptions options;
  LASreaderFactory read_opener;
  // No prepare_arguments here: the blanking comes from parse_height_options alone.
  ASSERT_EQ(parse_height_options(arguments.argc(), arguments.argv(), options, read_opener), continue_run);
  EXPECT_STREQ(arguments.argv()[1], "");
  EXPECT_STREQ(arguments.argv()[2], "");
  EXPECT_STREQ(arguments.argv()[3], "-v");
}

TEST(HeightOptions, LongCommandLinesAreCutAt4095Characters) {
  // The full line would be 'tinrise -olay ' plus 5000 characters, 5014 in all; the record keeps
  // the first 4095.
  Arguments arguments({"-olay", std::string(5000, 'x')});
  HeightOptions options;
  prepare_arguments(arguments.argc(), arguments.argv(), options);
  EXPECT_EQ(options.command_line.size(), 4095u);
  EXPECT_EQ(options.command_line.substr(0, 14), "tinrise -olay ");
}

// Every line -h shows for the projection options and the tool's own is a
// command the parsers take as shown: the projection parser or the tool's
// loop understands each word before the comment in parentheses.
TEST(HeightOptions, EveryExampleOfTheSummaryIsTaken) {
  // Path of the EPSG tables fixed at build time; it is empty when they were not generated.
  const std::string tables = TINRISE_EPSG_TABLES;
  if (tables.empty()) GTEST_SKIP() << "the EPSG tables were not generated (scripts/setup.sh), which -sp83 needs";
  std::string summary;
  {
    Arguments help({"-h"});
    HeightOptions options;
    LASreaderFactory read_opener;
    testing::internal::CaptureStderr();
    // -h ends the parse with status 0 and prints the summary to standard error.
    EXPECT_EQ(parse_height_options(help.argc(), help.argv(), options, read_opener), 0);
    summary = testing::internal::GetCapturedStderr();
  }
  ASSERT_NE(summary.find("Pelotrax"), std::string::npos);
  // Cut at the marker word, so only the text before it is scanned for examples.
  summary.resize(summary.find("Pelotrax"));
  std::istringstream lines(summary);
  int examples = 0;
  for (std::string line; std::getline(lines, line);) {
    // Example lines start with two blanks and a dash; every other line is skipped.
    if (line.rfind("  -", 0) != 0) continue;
    // The command is the words before ' ('; with no comment, find gives npos and substr keeps the
    // whole line.
    std::istringstream words(line.substr(0, line.find(" (")));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    // Each example gets its own files and working directory, as in run_case.
    InputFiles files;
    Arguments arguments(args);
    GeoProjectionParser projection;
    projection.set_table_folder(tables);
    HeightOptions options;
    LASreaderFactory read_opener;
    testing::internal::CaptureStderr();
    // The projection parser runs first over the same argv, then the tool's parser; an example
    // passes only when neither reports an error and the status is not 1.
    const bool projection_ok = projection.parse(arguments.argc(), arguments.argv());
    const int status = parse_height_options(arguments.argc(), arguments.argv(), options, read_opener);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(projection_ok) << line << "\n" << err;
    EXPECT_NE(status, 1) << line << "\n" << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << line << "\n" << err;
    examples++;
  }
  // Guards against a summary with no example lines, which would let the loop pass without checking
  // anything.
  EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace tinrise

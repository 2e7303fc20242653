/*
 * Drives the read opener through its command-line parse, its list of inputs and the readers it
 * opens. Each test builds arguments with test::Arguments, hands argc and argv to parse, then reads
 * back the input names, formats, echoed options, leftover words or captured standard error. The
 * fixture creates its files in a temporary directory and makes that the working directory, so
 * relative names and wildcards resolve against those files only. The reader tests then open, read
 * to the end, reopen and check that area, rescale and flight-line options reach the reader and
 * outlast reopening.
 */
#include "options/open/las_reader_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/arguments.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Arguments;

// Path of the real sample under the test data root the build defines; the opening tests expect it
// to hold 1065 points.
const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.las";

class ReaderFactoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three names start with area_ and two of them end in .las, while other.txt matches neither
    // pattern, so the wildcard cases can tell the patterns apart.
    for (const char* name : {"area_a.las", "area_b.las", "area_c.kpz", "other.txt"}) dir.touch(name);
    // The list mixes a trailing run of blanks, an empty line and an absolute path ended by a tab
    // and a carriage return; the -lof case expects exactly the three names with those ends
    // dropped.
    dir.touch("list.txt", "area_a.las\narea_b.las   \n\n" + dir.file("area_c.kpz") + "\t\r\n");
  }
  test::TempDir dir;
  // Declared after dir, so the temporary directory exists before it becomes the working directory,
  // and it is destroyed only after the previous working directory is back.
  test::WorkingDirectory here{dir.dir()};
};

TEST_F(ReaderFactoryFiles, NamesFromWildcardsListsAndDuplicates) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;
  };
  // A second -i with the same name keeps both copies; only -unique drops the second area_a.las
  // that the wildcard would add again. A pattern that matches nothing still parses and gives no
  // inputs.
  const Case cases[] = {
      {{"-i", "area_*.las"}, {"area_a.las", "area_b.las"}},
      {{"-i", "area_a.las", "-i", "area_a.las"}, {"area_a.las", "area_a.las"}},
      {{"-unique", "-i", "area_a.las", "area_*.las"}, {"area_a.las", "area_b.las"}},
      {{"-i", "nothing_*.las"}, {}},
      {{"-lof", "list.txt"}, {"area_a.las", "area_b.las", dir.file("area_c.kpz")}},
      {{"-i", "area_?.*", "other.txt"}, {"area_a.las", "area_b.las", "area_c.kpz", "other.txt"}},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.args);
    LASreaderFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    std::vector<std::string> names;
    for (unsigned i = 0; i < factory.input_count(); i++) names.push_back(factory.input_name(i));
    // The second word tells which case failed.
    EXPECT_EQ(names, c.names) << c.args[1];
    // Every word, each wildcard included, must be consumed by parse.
    EXPECT_TRUE(arguments.left().empty());
  }
}

// What a line of a list names: line ends (of any system), trailing blanks,
// blank lines and a byte order mark are no part of any name, double quotes keep the blanks a
// name ends in, and a line longer than any buffer is one name.
TEST_F(ReaderFactoryFiles, ListLinesNameFilesWithoutTheirEndsAndBlanks) {
  std::string deep;
  // Six levels of 200 characters and a slash make 1206 characters of directories; with the file
  // name the list line is 1216 characters long.
  for (int level = 0; level < 6; level++) deep += std::string(200, 'd') + "/";
  // The directories must exist before the file can be touched inside them.
  std::filesystem::create_directories(dir.file(deep));
  deep += "area_d.las";
  dir.touch(deep);
  // Exists only with its trailing blank, so an unquoted line that loses the blank names a file
  // that is not there.
  dir.touch("ends in blank ");
  struct Case {
    std::string list;
    std::vector<std::string> names;
    std::vector<std::string> missing;
  };
  // The missing column lists names parse took but found no file for: the unquoted blank-ended
  // line, and a lone double quote that stays a name, while an empty pair of quotes names nothing
  // at all.
  const Case cases[] = {
      {"area_a.las\r\n\r\n \t\r\narea_b.las \t\r\n\r\n", {"area_a.las", "area_b.las"}, {}},
      {"\n\narea_a.las\n\t\narea_b.las", {"area_a.las", "area_b.las"}, {}},
      {"\xEF\xBB\xBF" "area_a.las\r\n", {"area_a.las"}, {}},
      {"area_a.las\rarea_b.las\r", {"area_a.las", "area_b.las"}, {}},
      {"\"ends in blank \"\r\n\"area_a.las\"\r\n", {"ends in blank ", "area_a.las"}, {}},
      {"ends in blank \r\n", {}, {"ends in blank"}},
      {"\"\"\r\n\"\r\n", {}, {"\""}},
      {deep + "\r\narea_a.las\r\n", {deep, "area_a.las"}, {}},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same list file before a fresh factory parses it.
    dir.touch("lines.txt", c.list);
    Arguments arguments({"-lof", "lines.txt"});
    LASreaderFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    // A missing name goes to missing_inputs without any message on standard error, and parse still
    // succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> names;
    for (unsigned i = 0; i < factory.input_count(); i++) names.push_back(factory.input_name(i));
    EXPECT_EQ(names, c.names) << c.list;
    EXPECT_EQ(factory.missing_inputs(), c.missing) << c.list;
  }
}

// The lines -h shows beyond the common ones (after the filter's, the
// transform's and the input summaries) are examples the read opener takes
// as shown, with the filter and the transform it runs, leaving no word.
TEST_F(ReaderFactoryFiles, EveryAddedExampleOfTheSummaryIsTaken) {
  // Lets an example that names neighbors.txt load a list naming one of the fixture's files.
  dir.touch("neighbors.txt", "area_a.las\n");
  std::string summary;
  {
    Arguments help({"-h"});
    LASreaderFactory factory;
    testing::internal::CaptureStderr();
    // Parsing -h alone prints the summary to standard error and still succeeds.
    EXPECT_TRUE(factory.parse(help.argc(), help.argv()));
    summary = testing::internal::GetCapturedStderr();
  }
  // Returns the text after the first occurrence of after, up to the next before. If before is not
  // found, find gives npos, the length npos - start - after.size() still reaches past the end, and
  // substr takes the rest of the summary.
  auto between = [&summary](const std::string& after, const std::string& before) {
    const std::size_t start = summary.find(after);
    EXPECT_NE(start, std::string::npos) << after;
    return summary.substr(start + after.size(), summary.find(before, start) - start - after.size());
  };
  // The three pieces skip the common lines and keep only the added filter, transform and input
  // examples, the last piece ending at the first blank line after the -inside_circle line.
  const std::string added = between("More filter options\n", "Transform coordinates.\n") +
                            between("More transform options\n", "Supported LAS Inputs\n") +
                            between("  -inside_circle center_x center_y radius\n", "\n\n");
  // What an example needs before it: filters to combine, a buffer for neighbours.
  const std::map<std::string, std::vector<std::string>> needs = {
      {"-filter_or", {"-keep_first", "-keep_last"}}, {"-neighbors_lof", {"-buffered", "25"}}};
  std::istringstream lines(added);
  int examples = 0;
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with two blanks and a dash are examples; rfind at position 0 is a prefix
    // test.
    if (line.rfind("  -", 0) != 0) continue;
    // The words before a parenthesized note form the example; the note is not passed.
    std::istringstream words(line.substr(0, line.find(" (")));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    // args[0] is the example's option; when needs lists it, the prerequisite words go in ahead of
    // it.
    if (needs.count(args[0])) args.insert(args.begin(), needs.at(args[0]).begin(), needs.at(args[0]).end());
    Arguments arguments(args);
    LASreaderFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(factory.parse(arguments.argc(), arguments.argv())) << line;
    const std::string err = testing::internal::GetCapturedStderr();
    // Warnings are allowed; only a message containing ERROR fails the example.
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << line << "\n" << err;
    EXPECT_TRUE(arguments.left().empty()) << line;
    examples++;
  }
  // Fails if the delimiters match no example lines, so the loop cannot pass by checking nothing.
  EXPECT_GT(examples, 0);
}

TEST(LASreaderFactory, FormatsByExtensionSubstring) {
  test::TempDir dir;
  test::WorkingDirectory here(dir.dir());
  // The extension is matched anywhere in the name and regardless of case, so a.LAS gets the code
  // of a.las, and lidar.las.txt gets that code too rather than the code of a text file.
  const std::pair<const char*, int> cases[] = {
      {"a.las", 1}, {"a.LAS", 1}, {"a.kpz", 2}, {"a.bin", 3}, {"a.shp", 7}, {"a.qi", 4}, {"a.asc", 8},
      {"a.bil", 9}, {"a.dtm", 11}, {"a.xyz", 6}, {"lidar.las.txt", 1}};
  LASreaderFactory factory;
  // add_input takes the path touch returns, one input per case.
  for (const auto& c : cases) factory.add_input(dir.touch(c.first).c_str());
  // Inputs keep the order they were added in, so index i pairs with cases[i].
  for (unsigned i = 0; i < factory.input_count(); i++) EXPECT_EQ(factory.input_format(i), cases[i].second) << i;
}

TEST(LASreaderFactory, OptionsParseEchoAndLeaveTheRest) {
  struct Case {
    std::vector<std::string> args;
    // ok is parse's expected result and err the exact standard error; echo and left are checked
    // only when parsing succeeds.
    bool ok;
    std::string err;
    std::string echo;
    std::vector<std::string> left;
  };
  // -rescale with a zero z scale is echoed as -rescale_xy, -inside as -inside_rectangle, and the
  // -temp_files value in quotes; an -auto_reoffset after -reoffset is consumed but not echoed.
  // -faf takes 7 as its start value but leaves 0 among the unconsumed words.
  const Case cases[] = {
      {{"-rescale_z", "0.001"}, true, "", "-rescale_z 0.001 ", {}},
      {{"-rescale", "0.01", "0.01", "0"}, true, "", "-rescale_xy 0.01 0.01 ", {}},
      {{"-rescale", "0.01", "0.01", "0.001"}, true, "", "-rescale 0.01 0.01 0.001 ", {}},
      {{"-reoffset", "600000", "4000000", "0", "-auto_reoffset"}, true, "", "-reoffset 600000 4e+06 0 ", {}},
      {{"-auto_reoffset"}, true, "", "-auto_reoffset ", {}},
      {{"-faf", "0"}, true, "", "-faf ", {"0"}},
      {{"-faf", "7"}, true, "", "-faf 7 ", {}},
      {{"-inside_tile", "100", "200", "50"}, true, "", "-inside_tile 100 200 50 ", {}},
      {{"-inside_circle", "1", "2", "3"}, true, "", "-inside_circle 1.000000 2.000000 3.000000 ", {}},
      {{"-inside", "1", "2", "3", "4"}, true, "", "-inside_rectangle 1.000000 2.000000 3.000000 4.000000 ", {}},
      // Numbers that six decimals or "%g" would change are echoed whole.
      {{"-inside_circle", "630000.1234567", "4834500.5", "0.0000001"}, true, "",
       "-inside_circle 630000.1234567 4834500.500000 1e-07 ", {}},
      {{"-rescale", "0.0001234567", "0.01", "0.01"}, true, "", "-rescale 0.0001234567 0.01 0.01 ", {}},
      {{"-inside_tile", "630000.25", "4834000", "1000"}, true, "", "-inside_tile 630000.25 4.834e+06 1000 ", {}},
      {{"-stored", "-populate", "-io_ibuffer", "1000", "-temp_files", "tmp"}, true, "",
       "-stored -populate -io_ibuffer 1000 -temp_files \"tmp\" ", {}},
      {{"-apply_file_source_ID", "-unknown", "x"}, true, "", "-apply_file_source_ID ", {"-unknown", "x"}},
      {{"-iadd_extra", "5", "height", "meters", "0.01", "0.0", "-i"}, false,
       "ERROR: '-i' needs at least 1 argument: file_name or wild_card\n", "", {}},
      {{"-inside_tile", "1", "2"}, false, "ERROR: '-inside_tile' needs 3 arguments: ll_x, ll_y, size\n", "", {}},
      {{"-inside_box", "1"}, false, "ERROR: unknown '-inside' option '-inside_box'\n", "", {}},
      {{"-lof", "no_such_list.txt"}, false,
       "ERROR: cannot open 'no_such_list.txt'\nERROR: cannot load list of files 'no_such_list.txt'\n", "", {}},
      {{"-rescale_xy", "1"}, false, "ERROR: '-rescale_xy' needs 2 argument: rescale_x rescale_y\n", "", {}},
      {{"-neighbors", sample}, false,
       "ERROR: neighbors only make sense when used with '-buffered 50' or similar\n", "", {}},
      {{"-buffered"}, false, "ERROR: '-buffered' needs 1 argument: size\n", "", {}},
      {{"-faf", "70000"}, true, "WARNING: files_are_flightlines start value 70000 is too large\n", "-faf 70000 ", {}},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.args);
    LASreaderFactory factory;
    testing::internal::CaptureStderr();
    // Every case gets a fresh factory and its own capture of standard error.
    EXPECT_EQ(factory.parse(arguments.argc(), arguments.argv()), c.ok) << c.args[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.args[0];
    if (c.ok) {
      EXPECT_EQ(factory.echo_options(), c.echo) << c.args[0];
      EXPECT_EQ(arguments.left(), c.left) << c.args[0];
    }
  }
}

TEST(LASreaderFactory, OpensReopensAndRunsOutOfInputs) {
  LASreaderFactory factory;
  ASSERT_TRUE(factory.add_input(sample.c_str()));
  // The same file twice makes two inputs; before any open, the current name is the first of them.
  ASSERT_TRUE(factory.add_input(sample.c_str()));
  EXPECT_STREQ(factory.current_input_name(), sample.c_str());
  for (int file = 0; file < 2; file++) {
    ASSERT_TRUE(factory.has_more_input());
    // Each open moves on to the next input.
    std::unique_ptr<LASreader> reader = factory.open();
    ASSERT_NE(reader, nullptr);
    int first_pass = 0;
    while (reader->next_point()) first_pass++;
    // reopen restarts the same reader at the first point, so the second pass counts the same 1065
    // points.
    ASSERT_TRUE(factory.reopen(reader.get()));
    int second_pass = 0;
    while (reader->next_point()) second_pass++;
    EXPECT_EQ(first_pass, 1065);
    EXPECT_EQ(second_pass, 1065);
  }
  EXPECT_FALSE(factory.has_more_input());
  // With both inputs used, has_more_input is false and open returns null until rewind_inputs
  // starts the list again.
  EXPECT_EQ(factory.open(), nullptr);
  factory.rewind_inputs();
  EXPECT_TRUE(factory.has_more_input());
}

TEST(LASreaderFactory, AreaOptionsReachTheReaderAndSurviveReopen) {
  // -inside 0 0 1 1 becomes the reader's area selection; the sample has no point in it, so the
  // first next_point fails.
  Arguments arguments({"-i", sample, "-inside", "0", "0", "1", "1"});
  LASreaderFactory factory;
  ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
  std::unique_ptr<LASreader> reader = factory.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_inside(), 3u);
  EXPECT_FALSE(reader->next_point());
  ASSERT_TRUE(factory.reopen(reader.get()));
  // After reopen the reader keeps the same selection, and the header's max_x equals the
  // rectangle's upper x of 1.
  EXPECT_EQ(reader->get_inside(), 3u);
  EXPECT_EQ(reader->header.max_x, 1.0);
}

TEST(LASreaderFactory, RescalingAndFlightLineOptionsShapeTheReader) {
  // -rescale sets the header's scale factors, and -faf 3 gives the first opened file the source ID
  // 3.
  Arguments arguments({"-i", sample, "-rescale", "0.001", "0.001", "0.001", "-faf", "3"});
  LASreaderFactory factory;
  ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
  std::unique_ptr<LASreader> reader = factory.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->header.x_scale_factor, 0.001);
  EXPECT_EQ(reader->header.file_source_ID, 3);
}

TEST(LASreaderFactory, RasterInputTakesTheCommaOptionTheRescaleAndReopens) {
  test::TempDir dir;
  const std::string grid =
      dir.touch("dem.asc", "ncols 2\nnrows 1\nxllcenter 600000,5\nyllcenter 4000000\ncellsize 1\n2,5 7,25\n");
  Arguments arguments({"-i", grid, "-comma_not_point", "-rescale_z", "0.001"});
  LASreaderFactory factory;
  ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
  std::unique_ptr<LASreader> reader = factory.open();
  ASSERT_NE(reader, nullptr);
  // The same code the formats test expects for a .asc name.
  EXPECT_EQ(reader->format_code(), 8);
  EXPECT_EQ(reader->header.z_scale_factor, 0.001);
  // Two passes, each ending in reopen, show that the comma option and the rescale outlast
  // reopening.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(reader->next_point());
    EXPECT_DOUBLE_EQ(reader->point.dequantize_x(), 600000.5);
    EXPECT_EQ(reader->point.Z, 2500);
    ASSERT_TRUE(reader->next_point());
    EXPECT_EQ(reader->point.Z, 7250);
    EXPECT_FALSE(reader->next_point());
    ASSERT_TRUE(factory.reopen(reader.get()));
  }
}

TEST(LASreaderFactory, VendorInputThatIsNotItsFormatFailsWithTheReadersMessage) {
  test::TempDir dir;
  // One hundred zero bytes under a .shp name: add_input accepts the name, but the reader rejects
  // the content.
  const std::string shp = dir.touch("points.shp", std::string(100, '\0'));
  LASreaderFactory factory;
  ASSERT_TRUE(factory.add_input(shp.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(factory.open(), nullptr);
  // The reader's own line comes first, then the factory's line naming the reader and the file.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: wrong shapefile code 0 != 9994\nERROR: cannot open lasreadershp with file name '" + shp + "'\n");
}

}  // namespace
}  // namespace tinrise

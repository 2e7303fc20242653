/*
 * Tests the write opener: how parse turns options into an output name, directory, appendix and
 * format; how derive_output_name builds a name from an input name and a number; and how open
 * yields a writer for a file, for standard output or for nothing. Each case parses fresh arguments
 * and compares output_name, output_format and captured standard error with exact strings. The
 * writing tests put three points through the writer, then read the bytes back with the LAS reader
 * or check the file size.
 */
#include "options/open/las_writer_factory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"
#include "support/arguments.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Arguments;

// Expected result of one derive_output_name call; number -1 passes no number, and format 0 is
// checked as the code 1.
struct NameCase {
  std::vector<std::string> args;
  std::string input;  // empty: no input name
  int number;
  std::string name;
  std::string err;
  int format;
};

TEST(LASwriterFactory, OutputNamesDerivedFromTheInput) {
  test::TempDir dir;
  const std::string out = dir.dir();
  // Without -odix the input's stem gets _1; a number replaces the stem's trailing digits at their
  // width, so scan_001 with 42 gives scan_042, while with no input the base output takes seven
  // digits, so 12345678 keeps 2345678 and warns. -ocut 2 cuts tile to ti, backslash paths keep
  // their directory, and a dot in a directory name is not taken as the extension.
  const NameCase cases[] = {
      {{}, "data/tile.las", -1, "data/tile_1.las", "", 0},
      {{"-odix", "_g"}, "data/tile.las", -1, "data/tile_g.las", "", 0},
      {{"-odir", out}, "data/tile.las", -1, out + "/tile.las", "", 0},
      {{"-odir", out + "/"}, "data/tile.las", -1, out + "/tile.las", "", 0},
      {{"-ocut", "2", "-okpz"}, "data/tile.las", -1, "data/ti.kpz", "", 2},
      {{"-odix", "_h", "-okpz"}, "C:\\data\\tile.las", -1, "C:\\data\\tile_h.kpz", "", 2},
      {{}, "tile", -1, "tile_1.las", "", 0},
      {{"-otxt"}, "a.b/tile.las", -1, "a.b/tile_1.txt", "", 6},
      {{}, "", -1, "output.las", "", 0},
      {{}, "", 5, "output_0000005.las", "", 0},
      {{}, "", 12345678, "output_2345678.las",
       "WARNING: file name number 12345678 too big to store in 'output_2345678'. use more digits.\n", 0},
      {{}, "scan_001.las", 42, "scan_042.las", "", 0},
      // The renamed output stays in the directory it was meant for and
      // keeps the input's name.
      {{"-odir", out}, out + "/tile.las", -1, out + "/tile_temp.las",
       "WARNING: generated output name '" + out + "/tile.las'\n"
       "         identical to input name. changed to '" + out + "/tile_temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n", 0},
      {{"-odir", out, "-oqfit"}, out + "/tile.v2.qi", -1, out + "/tile.v2_temp.qi",
       "WARNING: generated output name '" + out + "/tile.v2.qi'\n"
       "         identical to input name. changed to '" + out + "/tile.v2_temp.qi'.\n"
       "         you can override this safety measure with '-oforce'.\n", 4},
      {{"-odir", out, "-oforce"}, out + "/tile.las", -1, out + "/tile.las", "", 0},
  };
  for (const NameCase& c : cases) {
    Arguments arguments(c.args);
    LASwriterFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    testing::internal::CaptureStderr();
    // An empty input string is passed as a null pointer.
    factory.derive_output_name(c.input.empty() ? nullptr : c.input.c_str(), c.number);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_STREQ(factory.output_name(), c.name.c_str());
    // The format follows the options, not the input's extension.
    EXPECT_EQ(factory.output_format(), c.format == 0 ? 1 : c.format) << c.name;
  }
}

TEST(LASwriterFactory, ExplicitNamesAndFormats) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    int format;
  };
  // An explicit -olas outranks the extension of the -o name; a name without an extension gets the
  // format's one, trailing blanks are dropped, and -odix applies to an -o name too. -oqfit on
  // out.las keeps the name but still selects the QFIT code.
  const Case cases[] = {
      {{"-o", "out.kpz"}, "out.kpz", 2},
      {{"-olas", "-o", "out.kpz"}, "out.kpz", 1},
      {{"-o", "out"}, "out.las", 1},
      {{"-okpz", "-o", "out"}, "out.kpz", 2},
      {{"-o", "out.las  "}, "out.las", 1},
      {{"-o", "dir/out.las", "-odix", "_x"}, "dir/out_x.las", 1},
      {{"-o", "out.txt"}, "out.txt", 6},
      // Both spellings of the QFIT format, the one the summary shows too.
      {{"-oqi", "-o", "out"}, "out.qi", 4},
      {{"-oqfit", "-o", "out"}, "out.qi", 4},
      {{"-oqfit", "-o", "out.las"}, "out.las", 4},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.args);
    LASwriterFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    EXPECT_STREQ(factory.output_name(), c.name.c_str());
    EXPECT_EQ(factory.output_format(), c.format) << c.name;
    EXPECT_TRUE(factory.has_output());
  }
}

// The lines -h shows beyond the common ones are examples the write opener
// takes as shown, leaving no word.
TEST(LASwriterFactory, EveryAddedExampleOfTheSummaryIsTaken) {
  std::string summary;
  {
    Arguments help({"-h"});
    LASwriterFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(factory.parse(help.argc(), help.argv()));
    summary = testing::internal::GetCapturedStderr();
  }
  // Every line after the last common one is taken as an example, so each must parse with empty
  // standard error and leave no word.
  const std::string last_common = "  -nil    (pipe to NULL)\n";
  ASSERT_NE(summary.find(last_common), std::string::npos);
  std::istringstream lines(summary.substr(summary.find(last_common) + last_common.size()));
  int examples = 0;
  for (std::string line; std::getline(lines, line);) {
    // The words before a parenthesized note form the arguments.
    std::istringstream words(line.substr(0, line.find(" (")));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    Arguments arguments(args);
    LASwriterFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(factory.parse(arguments.argc(), arguments.argv())) << line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << line;
    EXPECT_TRUE(arguments.left().empty()) << line;
    examples++;
  }
  EXPECT_GT(examples, 0);
}

TEST(LASwriterFactory, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each option without its argument fails with a message naming what it needs; a directory that
  // does not exist fails, and 'a;b' gets the quoted-backslash warning ahead of the same error.
  const Case cases[] = {
      {{"-o"}, "ERROR: '-o' needs 1 argument: file_name\n"},
      {{"-odir"}, "ERROR: '-odir' needs 1 argument: directory\n"},
      {{"-odir", "/no/such/directory"}, "ERROR: '/no/such/directory' is not a valid directory\n"},
      {{"-odix"}, "ERROR: '-odix' needs 1 argument: appendix\n"},
      {{"-ocut"}, "ERROR: '-ocut' needs 1 argument: number of characters to cut\n"},
      {{"-chunk_size"}, "ERROR: '-chunk_size' needs 1 argument: number_points\n"},
      {{"-oparse"}, "ERROR: '-oparse' needs 1 argument: string\n"},
      {{"-io_obuffer"}, "ERROR: '-io_obuffer' needs 1 argument: size\n"},
      {{"-odir", "a;b"},
       "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n"
       "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n"
       "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n"
       "         instead.\n"
       "ERROR: 'a;b' is not a valid directory\n"},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.args);
    LASwriterFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(factory.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  Arguments drive({"-odir", "D:\\"});
  LASwriterFactory factory;
  EXPECT_TRUE(factory.parse(drive.argc(), drive.argv()));
  // The trailing backslash after the drive letter is dropped from the stored directory.
  EXPECT_STREQ(factory.output_directory(), "D:");
}

// Header for three point records of format 1, each 28 bytes long, matching what write_three puts.
LASheader three_point_header() {
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.number_of_point_records = 3;
  return header;
}

// Each point gets X equal to its index and gps_time half a unit more, which the read-back checks;
// close finishes the output.
void write_three(LASwriter& writer, const LASheader& header) {
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28, &header));
  for (int i = 0; i < 3; i++) {
    point.X = i;
    point.gps_time = i + 0.5;
    ASSERT_TRUE(writer.put_point(point));
  }
  writer.close();
}

TEST(LASwriterFactory, WritesToStandardOutputReadBackAsLas) {
  Arguments arguments({"-stdout"});
  LASwriterFactory factory;
  ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
  const LASheader header = three_point_header();
  // Both streams are captured before open, so the LAS bytes and any messages land in separate
  // strings.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    // The writer is destroyed at the end of the block, before standard output is flushed and read.
    std::unique_ptr<LASwriter> writer = factory.open(header);
    ASSERT_NE(writer, nullptr);
    write_three(*writer, header);
  }
  // Flushes the C stream buffer so every written byte reaches the capture.
  std::fflush(stdout);
  const std::string bytes = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // 227 header bytes plus three 28-byte records, 311 bytes in all.
  ASSERT_EQ(bytes.size(), 227u + 3 * 28);
  LASreaderLAS reader;
  // The captured bytes are read back through an in-memory stream handed to the reader.
  ASSERT_TRUE(reader.open(new ByteStreamInArray(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                static_cast<std::int64_t>(bytes.size()))));
  int n = 0;
  while (reader.next_point()) {
    EXPECT_EQ(reader.point.X, n);
    EXPECT_EQ(reader.point.gps_time, n + 0.5);
    n++;
  }
  EXPECT_EQ(n, 3);
}

TEST(LASwriterFactory, NilAndFileOutputs) {
  test::TempDir dir;
  const std::string file = dir.file("out.las");
  {
    // -nil wins over -o, so nothing is written to the file.
    Arguments arguments({"-nil", "-o", file});
    LASwriterFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    const LASheader header = three_point_header();
    std::unique_ptr<LASwriter> writer = factory.open(header);
    ASSERT_NE(writer, nullptr);
    write_three(*writer, header);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  {
    // With -stdout after -o, the file still receives all 311 bytes.
    Arguments arguments({"-o", file, "-stdout"});
    LASwriterFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    const LASheader header = three_point_header();
    std::unique_ptr<LASwriter> writer = factory.open(header);
    ASSERT_NE(writer, nullptr);
    write_three(*writer, header);
    EXPECT_EQ(std::filesystem::file_size(file), 227u + 3 * 28);
  }
  {
    // A factory that never parsed has no output, so open fails with this message.
    LASwriterFactory factory;
    testing::internal::CaptureStderr();
    EXPECT_EQ(factory.open(three_point_header()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no laswriter output specified\n");
  }
}

}  // namespace
}  // namespace tinrise

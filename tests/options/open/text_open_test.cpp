// The openers with text: the text input options reach the text reader (for a
// file and for standard input) and survive reopening; the text output options
// reach the text and VRML writers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "options/open/las_reader_factory.h"
#include "options/open/las_writer_factory.h"
#include "support/arguments.h"
#include "support/las_bytes.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Arguments;

TEST(TextOpeners, InputOptionsReachTheTextReader) {
  test::TempDir dir;
  // A header line for -iskip 1 to drop, then two points of six columns each.
  const std::string scan = dir.touch("scan.txt", "a header line\n1.5 2.5 3.5 10 -20 7\n4 5 6 11 30 8\n");
  struct Case {
    std::vector<std::string> options;
    std::function<void(const LASreader&)> check;
  };
  // With xyzias the fourth and fifth columns become intensity and scan angle; translation is
  // applied before scaling, so intensity becomes (10 + 5) * 2 = 30.
  const Case cases[] = {
      {{"-iparse", "xyzias", "-iskip", "1"},
       [](const LASreader& r) {
         EXPECT_EQ(r.point.intensity, 10);
         EXPECT_EQ(r.point.scan_angle_rank, -20);
       }},
      {{"-iparse", "xyzias", "-iskip", "1", "-itranslate_intensity", "5", "-iscale_intensity", "2",
        "-itranslate_scan_angle", "1", "-iscale_scan_angle", "0.5"},
       [](const LASreader& r) {
         EXPECT_EQ(r.point.intensity, 30);
         EXPECT_EQ(r.point.scan_angle_rank, -9);  // (-20 + 1) * 0.5, toward zero
       }},
      {{"-iparse", "xyzsss", "-iskip", "1", "-populate", "-rescale", "0.001", "0.001", "0.001", "-reoffset", "1", "2",
        "3"},
       [](const LASreader& r) {
         // With -reoffset 1 2 3 and scale 0.001, the first x of 1.5 is stored as X = (1.5 - 1) /
         // 0.001 = 500, and -populate gives max_x 4 from the second line.
         EXPECT_EQ(r.point_count, 2);
         EXPECT_EQ(r.header.x_scale_factor, 0.001);
         EXPECT_EQ(r.header.y_offset, 2.0);
         EXPECT_EQ(r.point.X, 500);
         EXPECT_EQ(r.header.max_x, 4.0);
       }},
      {{"-iparse", "xyzss0", "-iskip", "1", "-iadd_attribute", "3", "range", "metres", "0.1"},
       [](const LASreader& r) {
         ASSERT_EQ(r.header.attribute_count(), 1);
         EXPECT_STREQ(r.header.attributes[0].name, "range");
         EXPECT_EQ(r.header.attributes[0].scale[0], 0.1);
         // The sixth column, 7, under the attribute scale 0.1 is stored as 70 in the first two
         // extra bytes.
         EXPECT_EQ(test::get<std::uint16_t>(test::Bytes(r.point.extra_bytes, r.point.extra_bytes + 2), 0), 70);
       }},
      {{"-iparse", "xyzi", "-iskip", "1", "-iptx"},
       [](const LASreader& r) { EXPECT_EQ(r.point.intensity, 40950); }},
  };
  for (const Case& c : cases) {
    // Every case reads the same file, its own options following -i.
    std::vector<std::string> args = {"-i", scan};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Arguments arguments(args);
    LASreaderFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    EXPECT_TRUE(arguments.left().empty());
    // Captured so reader messages stay out of the log, yet shown if open fails.
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader = factory.open();
    ASSERT_NE(reader, nullptr) << testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader->format_code(), 6);
    ASSERT_TRUE(reader->next_point());
    c.check(*reader);
    // Reopened, the reader starts again at the first point with the same header.
    while (reader->next_point()) {
    }
    // Taken after the first full read, so reopen can be shown to keep the same bounds.
    const double max_x = reader->header.max_x;
    ASSERT_TRUE(factory.reopen(reader.get()));
    ASSERT_TRUE(reader->next_point());
    c.check(*reader);
    EXPECT_EQ(reader->header.max_x, max_x);
    // Ends the capture; its text is discarded.
    testing::internal::GetCapturedStderr();
  }
}

TEST(TextOpeners, StandardInputAsText) {
  test::TempDir dir;
  const std::string lines = dir.touch("in.txt", "1 2 3 4\n5 6 7 8\n");
  // The test process's own standard input becomes the file for a while.
  const int saved = dup(0);
  const int file = open(lines.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  // dup2 points descriptor 0 at the file; the extra descriptor is then closed.
  dup2(file, 0);
  close(file);
  // Clears any end-of-file or error state the stdin stream holds, so reads see the new file.
  std::clearerr(stdin);
  Arguments arguments({"-stdin", "-itxt", "-iparse", "xyzi"});
  LASreaderFactory factory;
  ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
  EXPECT_TRUE(factory.reads_stdin());
  std::unique_ptr<LASreader> reader = factory.open();
  ASSERT_NE(reader, nullptr);
  std::vector<int> intensities;
  while (reader->next_point()) intensities.push_back(reader->point.intensity);
  // The reader is closed and destroyed before descriptor 0 is restored, so it reads only the file.
  reader->close();
  reader.reset();
  dup2(saved, 0);
  close(saved);
  // Clears the end-of-file the reader reached, so later reads of stdin are not cut short.
  std::clearerr(stdin);
  EXPECT_EQ(intensities, (std::vector<int>{4, 8}));
  EXPECT_EQ(factory.open(), nullptr);  // standard input is read once
}

TEST(TextOpeners, OutputOptionsReachTheTextAndVrmlWriters) {
  LASheader header;
  header.point_data_format = 2;
  header.point_data_record_length = 26;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 2, 26, &header));
  point.X = 150;
  point.Y = -25;
  point.Z = 7;
  point.rgb[0] = 512;
  point.rgb[1] = 1;
  point.rgb[2] = 0;
  struct Case {
    std::vector<std::string> args;
    int format;
    std::string text;
  };
  // X 150, Y -25 and Z 7 print as 1.50 -0.25 0.07; -oscale_rgb 0.5 halves 512 and 1 to 256.00 and
  // 0.50, while plain -otxt prints colours as integers. -otxt with an out.las name keeps the name
  // but writes text, and a .wrl name selects the VRML writer.
  const Case cases[] = {
      {{"-o", "out.txt", "-oparse", "xyzRGB", "-osep", "semicolon", "-oscale_rgb", "0.5"}, 6,
       "1.50;-0.25;0.07;256.00;0.50;0.00\n"},
      {{"-o", "out.las", "-otxt"}, 6, "1.50 -0.25 0.07 512 1 0\n"},
      {{"-o", "out.txt", "-opts", "-oparse", "xyz"}, 6,
       "1       \n1.50 -0.25 0.07\n"},
      {{"-o", "out.wrl", "-oparse", "xyz"}, 5,
       "Shape {\n\tappearance Appearance {\n\t\tmaterial Material {\n\t\t\temmissiveColor .5 .2 .7\n\t\t}\n\t}\n"
       "\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n1.50 -0.25 0.07\n\t\t\t]\n\t\t}\n\t}\n}\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // Each case writes into its own temporary working directory.
    test::WorkingDirectory here(dir.dir());
    Arguments arguments(c.args);
    LASwriterFactory factory;
    ASSERT_TRUE(factory.parse(arguments.argc(), arguments.argv()));
    EXPECT_TRUE(arguments.left().empty());
    EXPECT_EQ(factory.output_format(), c.format);
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer = factory.open(header);
    ASSERT_NE(writer, nullptr) << testing::internal::GetCapturedStderr();
    writer->put_point(point);
    writer->close();
    testing::internal::GetCapturedStderr();
    // Read after close, so the whole text is in the file.
    const test::Bytes bytes = test::read_file_bytes(factory.output_name());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text) << c.args[1];
  }
}

}  // namespace
}  // namespace tinrise

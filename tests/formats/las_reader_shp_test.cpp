// The shapefile reader on files built byte by byte: the six point shape
// types, the point count derived from the file length, and damaged files
// (other shape types, records cut short or announcing more points than they
// hold, lengths beyond the file).
#include "formats/las_reader_shp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// Appends value as four bytes, most significant first, the order of the file code, the file length
// and both record header fields; for example, 1 becomes 00 00 00 01. The cast to unsigned keeps
// the shifts defined for negative values.
void be32(std::string& out, std::int32_t value) {
  for (int b = 3; b >= 0; b--) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
}
// Appends the same four bytes least significant first (1 becomes 01 00 00 00), the order of the
// version, the shape types and the multipoint counts.
void le32(std::string& out, std::int32_t value) {
  for (int b = 0; b < 4; b++) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
}
// Appends the double's eight bytes in the host's byte order; the format stores its doubles
// little-endian.
void f64(std::string& out, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

// One point as written and as read back; the defaulted == compares x, y and z exactly.
struct Xyz {
  double x, y, z;
  bool operator==(const Xyz&) const = default;
};

// Shape type codes: 1, 11 and 21 are single points, and 8, 18 and 28 are multipoints. The Z types
// 11 and 18 also carry m values, so has_m holds for them as well as for the M types 21 and 28.
bool has_z(int type) { return type == 11 || type == 18; }
bool has_m(int type) { return type == 11 || type == 18 || type == 21 || type == 28; }
bool is_multi(int type) { return type == 8 || type == 18 || type == 28; }

// The content of one record of `type` holding `points` (one for the
// single-point types); m values are 1000 + the point's index.
std::string shape(int type, const std::vector<Xyz>& points) {
  std::string out;
  le32(out, type);
  // Single-point content is 20 bytes for type 1, 28 for type 21 and 36 for type 11. Only the first
  // entry of points is used, and at() throws on an empty vector.
  if (!is_multi(type)) {
    const Xyz& p = points.at(0);
    f64(out, p.x);
    f64(out, p.y);
    if (has_z(type)) f64(out, p.z);
    if (has_m(type)) f64(out, 1000.0);
    return out;
  }
  // Multipoint content is the type, a bounding box left at zeros, the count, then every x/y pair.
  // Type 8 with n points takes 40 + 16n bytes; Z types add a 16-byte z range and 8n bytes of z,
  // and M types add the same for m.
  for (int k = 0; k < 4; k++) f64(out, 0.0);  // box
  // The count fills content bytes 36 to 39, least significant first; the damaged-record test
  // overwrites the last of them.
  le32(out, static_cast<std::int32_t>(points.size()));
  for (const Xyz& p : points) {
    f64(out, p.x);
    f64(out, p.y);
  }
  // The z range written is -1 to 1, whatever the z values.
  if (has_z(type)) {
    f64(out, -1.0);
    f64(out, 1.0);
    for (const Xyz& p : points) f64(out, p.z);
  }
  if (has_m(type)) {
    f64(out, 0.0);
    f64(out, 0.0);
    for (std::size_t i = 0; i < points.size(); i++) f64(out, 1000.0 + static_cast<double>(i));
  }
  return out;
}

// A whole file built in memory. code, version and type go into the 100-byte main header, and
// records become numbered records. length_words and cut let a test announce a length that the file
// does not have.
struct ShpFile {
  int code = 9994, version = 1000, type = 1;
  std::vector<std::string> records;  // contents
  std::int32_t length_words = -1;    // -1: the file's length
  std::size_t cut = 0;               // bytes removed from the end

  std::string bytes() const {
    std::string body;
    int number = 1;
    // Each record gets a big-endian number counting from 1 and its content length in 16-bit words.
    // Every content built here has an even size, so the halving loses nothing.
    for (const std::string& content : records) {
      be32(body, number++);
      be32(body, static_cast<std::int32_t>(content.size() / 2));
      body += content;
    }
    std::string out;
    // Header layout: the code at byte 0, twenty unused zero bytes, the length at 24, the version
    // at 28, the type at 32, and the box of eight doubles from 36 to 100.
    be32(out, code);
    out.append(20, '\0');
    // The default length counts the 100-byte header plus every record and is taken before cut.
    // Cutting therefore leaves a header that announces more bytes than the file holds.
    be32(out, length_words >= 0 ? length_words : static_cast<std::int32_t>((100 + body.size()) / 2));
    le32(out, version);
    le32(out, type);
    // The box in the format's order: xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax. The tests
    // expect the reader's header bounds to come from here.
    const double box[8] = {10.0, 20.0, 110.0, 220.0, -5.0, 50.0, 0.0, 0.0};
    for (double v : box) f64(out, v);
    out += body;
    // cut must not exceed the file's size, or the unsigned subtraction wraps.
    out.resize(out.size() - cut);
    return out;
  }
};

struct Read {
  bool opened = false;
  std::string err;
  LASheader header;
  std::vector<Xyz> points;
  bool failed = false;
};

// Writes the file into a temporary directory and opens it while stderr is captured. It then reads
// every point dequantized and replaces the path in the captured text by "F", so expected messages
// do not depend on the directory. The header and read_failed are taken only when open succeeds.
Read read(const ShpFile& shp) {
  test::TempDir dir;
  const std::string path = dir.touch("points.shp", shp.bytes());
  Read result;
  LASreaderSHP reader;
  testing::internal::CaptureStderr();
  result.opened = reader.open(path.c_str());
  if (result.opened) {
    result.header = reader.header;
    while (reader.next_point()) {
      result.points.push_back({reader.point.dequantize_x(), reader.point.dequantize_y(), reader.point.dequantize_z()});
    }
    result.failed = reader.read_failed();
  }
  result.err = test::with_name_replaced(testing::internal::GetCapturedStderr(), path, "F");
  return result;
}

TEST(LASreaderSHP, EveryPointOfEveryRecordOfEachPointShapeType) {
  // Coordinates on the 0.01 grid; z is kept only by the Z types.
  const std::vector<Xyz> first = {{10.25, 20.5, 3.75}, {11.0, 21.0, -4.5}}, second = {{109.99, 219.01, 49.5}};
  // Six types in mixed order. Single-point types get one record per point, three records in all.
  // Multipoint types hold the first two points in one record and the third in another, so both
  // layouts must give the same three points.
  for (int type : {1, 11, 21, 8, 18, 28}) {
    SCOPED_TRACE(type);
    ShpFile shp;
    shp.type = type;
    if (is_multi(type)) {
      shp.records = {shape(type, first), shape(type, second)};
    } else {
      shp.records = {shape(type, {first[0]}), shape(type, {first[1]}), shape(type, second)};
    }
    const Read r = read(shp);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.failed);
    // For types without z the reader stores 0, so the expected z is the written z times 0.
    const double z = has_z(type) ? 1.0 : 0.0;
    const std::vector<Xyz> expected = {{10.25, 20.5, 3.75 * z}, {11.0, 21.0, -4.5 * z}, {109.99, 219.01, 49.5 * z}};
    ASSERT_EQ(r.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
      EXPECT_NEAR(r.points[i].x, expected[i].x, 1e-9);
      EXPECT_NEAR(r.points[i].y, expected[i].y, 1e-9);
      EXPECT_NEAR(r.points[i].z, expected[i].z, 1e-9);
    }
    EXPECT_EQ(r.header.point_data_format, 0);
    // The scale 0.01 is why the test coordinates lie on that grid and match within 1e-9.
    EXPECT_EQ(r.header.x_scale_factor, 0.01);
    EXPECT_EQ(r.header.z_scale_factor, 0.01);
    EXPECT_EQ(r.header.min_x, 10.0);
    EXPECT_EQ(r.header.max_y, 220.0);
    EXPECT_EQ(r.header.min_z, -5.0);
    EXPECT_EQ(r.header.max_z, 50.0);
    EXPECT_STREQ(r.header.generating_software, "via LASreaderSHP (180303)");
  }
}

TEST(LASreaderSHP, ThePointCountFollowsFromTheFileLength) {
  // One record per point, or all points in one multipoint record with its
  // m values: the length in 16-bit words announces exactly the points held.
  struct Case {
    int type;
    int points;
    std::int32_t words;  // the file's length
  } cases[] = {
      {1, 5, 50 + 14 * 5}, {11, 4, 50 + 22 * 4}, {21, 3, 50 + 18 * 3},
      {8, 6, 70 + 8 * 6 + 4}, {18, 2, 86 + 16 * 2 + 4}, {28, 7, 78 + 12 * 7 + 4},
  };
  // Word counts: the 100-byte header is 50 words. A point record is 8 header bytes plus 20, 36 or
  // 28 content bytes, that is 14, 22 or 18 words. A type 8 multipoint record is 8 + 40 + 16n
  // bytes, or 24 + 8n words, so the table's 70 + 8n + 4 is 50 + 24 + 8n.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ShpFile shp;
    shp.type = c.type;
    std::vector<Xyz> points;
    for (int i = 0; i < c.points; i++) points.push_back({1.0 * i, 2.0 * i, 3.0 * i});
    if (is_multi(c.type)) {
      shp.records = {shape(c.type, points)};
    } else {
      for (const Xyz& p : points) shp.records.push_back(shape(c.type, {p}));
    }
    // Checks the built file against the table before the reader sees it, so a wrong table fails
    // here rather than as a wrong count.
    ASSERT_EQ(shp.bytes().size(), static_cast<std::size_t>(c.words) * 2);
    const Read r = read(shp);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.header.number_of_point_records, static_cast<std::uint32_t>(c.points));
    EXPECT_EQ(r.header.number_of_points_by_return[0], static_cast<std::uint32_t>(c.points));
    EXPECT_EQ(r.points.size(), static_cast<std::size_t>(c.points));
  }
}

TEST(LASreaderSHP, OtherFilesAndShapeTypesAreRefused) {
  struct Case {
    const char* name;
    int code, version, type;
    const char* err;
  } cases[] = {
      {"polygons", 9994, 1000, 5, "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n"},
      {"polylines Z", 9994, 1000, 13, "ERROR: wrong shape type 13 != 1,11,21,8,18,28\n"},
      {"not a shapefile", 1234, 1000, 1, "ERROR: wrong shapefile code 1234 != 9994\n"},
      {"another version", 9994, 999, 1, "ERROR: wrong shapefile version 999 != 1000\n"},
  };
  // Each case changes one main header field of an otherwise valid file holding one point record.
  // Polygon and polyline Z types are refused at open, like a wrong code or version.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShpFile shp;
    shp.code = c.code;
    shp.version = c.version;
    shp.type = c.type;
    shp.records = {shape(1, {{1, 2, 3}})};
    const Read r = read(shp);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, c.err);
  }
  // With no records the file is 100 bytes; cutting 40 leaves 60, too short for the main header.
  ShpFile short_header;
  short_header.cut = 40;
  const Read r = read(short_header);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "ERROR: reading 100 byte shapefile header of 'F'\n");
}

TEST(LASreaderSHP, DamagedRecordsEndTheReadingWithAMessage) {
  struct Case {
    const char* name;
    ShpFile shp;
    std::size_t points;  // delivered before the damage
    bool failed;
    const char* err;
  };
  // A one-point multipoint is 56 bytes of content; its count occupies bytes 36 to 39, least
  // significant first.
  std::string huge_multipoint = shape(8, {{1, 2, 3}});
  huge_multipoint[39] = '\x40';  // 2^30 + 1 points announced, one held
  std::vector<Case> cases;
  {
    // The err given here is replaced below, once the length warning that comes first is known.
    Case c{"record cut by the end of the file", {}, 1, true,
           "ERROR: shapefile record 2 of 'F' is cut short after 1 points\n"};
    c.shp.records = {shape(1, {{1, 2, 3}}), shape(1, {{4, 5, 6}})};
    // Two 28-byte point records make 156 bytes, or 78 words, announced as such. Cutting 6 bytes
    // leaves 150, so the second record's header is whole and its 20-byte content loses its last 6
    // bytes.
    c.shp.length_words = (100 + 2 * 28) / 2;
    c.shp.cut = 6;
    c.err = "WARNING: shapefile 'F' holds 150 bytes but its header announces 156\n"
            "ERROR: shapefile record 2 of 'F' is cut short after 1 points\n";
    cases.push_back(c);
  }
  {
    Case c{"header of a record cut", {}, 1, true, ""};
    c.shp.records = {shape(1, {{1, 2, 3}}), shape(1, {{4, 5, 6}})};
    c.shp.length_words = (100 + 2 * 28) / 2;
    // Cutting 24 bytes leaves 132. The second record starts at byte 128, so only 4 of its 8 header
    // bytes remain.
    c.shp.cut = 24;
    c.err = "WARNING: shapefile 'F' holds 132 bytes but its header announces 156\n"
            "ERROR: shapefile 'F' ends inside the header of record 2 after 1 points\n";
    cases.push_back(c);
  }
  {
    Case c{"multipoint announcing more points than it holds", {}, 1, true,
           "ERROR: shapefile record 2 of 'F' holds 56 bytes, too few for its points\n"};
    c.shp.type = 8;
    // The file length is consistent; only the second record announces 2^30 + 1 points in 56 bytes.
    // The first record's point is delivered, and then the reading fails.
    c.shp.records = {shape(8, {{1, 2, 3}}), huge_multipoint};
    cases.push_back(c);
  }
  {
    Case c{"null shape among points", {}, 2, false, "WARNING: wrong shape type 0 != 1 in record\n"};
    // A null shape is only its four-byte type 0. It is skipped with a warning, and the point after
    // it is still read without failure.
    std::string null_shape;
    le32(null_shape, 0);
    c.shp.records = {shape(1, {{1, 2, 3}}), null_shape, shape(1, {{4, 5, 6}})};
    cases.push_back(c);
  }
  {
    Case c{"header announcing more than the file holds", {}, 2, false,
           "WARNING: shapefile 'F' holds 156 bytes but its header announces 2000000000\n"};
    c.shp.records = {shape(1, {{1, 2, 3}}), shape(1, {{4, 5, 6}})};
    // The header announces 2,000,000,000 bytes for a 156-byte file. The reader warns once and
    // still delivers both points.
    c.shp.length_words = 1000000000;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.shp);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.points.size(), c.points);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.err, c.err);
  }
}

// seek counts points, not records. Point 2 is the only point of the second multipoint, and point 1
// is the second point inside the first.
TEST(LASreaderSHP, SeekingBackRewindsTheRecords) {
  ShpFile shp;
  shp.type = 8;
  shp.records = {shape(8, {{1, 2, 3}, {4, 5, 6}}), shape(8, {{7, 8, 9}})};
  test::TempDir dir;
  const std::string path = dir.touch("points.shp", shp.bytes());
  LASreaderSHP reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_TRUE(reader.seek(2));
  ASSERT_TRUE(reader.next_point());
  // At the scale 0.01, x 7 is stored as 700; likewise 4 gives 400 below, which shows seek moved
  // back into the first record.
  EXPECT_EQ(reader.point.X, 700);
  ASSERT_TRUE(reader.seek(1));
  ASSERT_TRUE(reader.next_point());
  EXPECT_EQ(reader.point.X, 400);
}

}  // namespace
}  // namespace tinrise

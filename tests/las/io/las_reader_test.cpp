/*
 * Tests the LAS reader by opening real sample files and small in-memory byte images, then
 * comparing what it reports with raw bytes read at fixed header and record offsets. Helpers build
 * valid files (three_points, with_descriptors, descriptor, joined), and test cases then damage
 * single fields by overwriting bytes. open_bytes wraps the bytes in a ByteStreamInArray and
 * captures stderr, so each case can assert the exact warning or error text as well as whether open
 * succeeds. Reader state carries across open, next_point, seek and the inside_* queries, so
 * several tests depend on call order, such as seek(0) before reading again after a query.
 */
#include "las/io/las_reader_las.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "las/core/bytestream_array.h"
#include "support/las_bytes.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;

// Builds a path under the real-sample directory given by the TINRISE_TEST_DATA build macro.
std::string real(const char* name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// Opens LAS bytes held in memory; the captured stderr goes to `err`.
bool open_bytes(LASreaderLAS& reader, const Bytes& bytes, std::string& err) {
  // Capture has to start before open, because open prints its warnings and errors to stderr while
  // it parses the header.
  testing::internal::CaptureStderr();
  // The stream is allocated with new and handed to open; it is not freed here.
  const bool opened = reader.open(new ByteStreamInArray(bytes.data(), static_cast<std::int64_t>(bytes.size())));
  err = testing::internal::GetCapturedStderr();
  return opened;
}

// Parameterised over sample file names, so one byte-level check runs on every listed file.
class RealSample : public ::testing::TestWithParam<const char*> {};

// Everything the reader reports is checked against the file's bytes read at
// their fixed offsets, not against another part of the library.
TEST_P(RealSample, MatchesAnIndependentByteLevelRead) {
  const Bytes bytes = test::read_file_bytes(real(GetParam()));
  // 227 bytes is the smallest header the reader accepts, so this guarantees that every
  // fixed-offset header read below stays inside the buffer.
  ASSERT_GT(bytes.size(), 227u);
  LASreaderLAS reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(real(GetParam()).c_str()));
  // The captured text is thrown away because some samples, such as bad_vlr_count.las, warn on
  // open.
  testing::internal::GetCapturedStderr();
  const LASheader& h = reader.header;
  // Byte 25 is the minor version, which decides whether the 64-bit point count exists.
  const int minor = bytes[25];
  std::int64_t count = get<std::uint32_t>(bytes, 107);
  // For 1.4 files a zero legacy 32-bit count means the real count is in the 64-bit field at 247;
  // the reader is expected to make the same choice.
  if (count == 0 && minor >= 4) count = static_cast<std::int64_t>(get<std::uint64_t>(bytes, 247));
  EXPECT_EQ(reader.point_count, count);
  EXPECT_EQ(h.x_scale_factor, get<double>(bytes, 131));
  EXPECT_EQ(h.z_scale_factor, get<double>(bytes, 147));
  EXPECT_EQ(h.x_offset, get<double>(bytes, 155));
  EXPECT_EQ(h.max_x, get<double>(bytes, 179));
  EXPECT_EQ(h.min_x, get<double>(bytes, 187));
  EXPECT_EQ(h.min_z, get<double>(bytes, 219));
  const std::uint32_t offset = get<std::uint32_t>(bytes, 96);
  const std::uint16_t length = get<std::uint16_t>(bytes, 105);
  // Only the low six bits give the point type; the high bits are flags, as the compression case
  // 131 = 0x80 | 3 shows further down.
  const int type = bytes[104] & 0x3F;
  std::int64_t read = 0;
  while (reader.next_point()) {
    // Record address is offset plus index times record length; for example, with offset 227 and
    // length 20 the third point starts at 267.
    const std::size_t at = offset + static_cast<std::size_t>(read) * length;
    // Only the first and the last records are compared, and a file with one point checks that same
    // record once.
    if (read == 0 || read == count - 1) {
      const LASpoint& p = reader.point;
      EXPECT_EQ(p.X, get<std::int32_t>(bytes, at));
      EXPECT_EQ(p.Y, get<std::int32_t>(bytes, at + 4));
      EXPECT_EQ(p.Z, get<std::int32_t>(bytes, at + 8));
      EXPECT_EQ(p.intensity, get<std::uint16_t>(bytes, at + 12));
      if (type < 6) {
        // For types below 6 the first 20 bytes of LASpoint must mirror the stored record, so the
        // whole prefix is compared at once.
        EXPECT_EQ(std::memcmp(&p.X, bytes.data() + at, 20), 0);
        EXPECT_EQ(p.gps_time, get<double>(bytes, at + 20));
        // Type 3 holds RGB after the GPS time, so the blue channel sits at byte 32 of the record.
        if (type == 3) {
          EXPECT_EQ(p.rgb[2], get<std::uint16_t>(bytes, at + 32));
        }
      } else {
        // Types 6 and up use a different layout: the classification byte is at 16 and the GPS time
        // at 22.
        EXPECT_EQ(p.extended_classification, bytes[at + 16]);
        EXPECT_EQ(p.gps_time, get<double>(bytes, at + 22));
      }
      if (p.extra_byte_count > 0) {
        // Extra bytes are always the tail of a record, starting at length minus extra_byte_count.
        EXPECT_EQ(std::memcmp(p.extra_bytes, bytes.data() + at + length - p.extra_byte_count, p.extra_byte_count), 0);
      }
    }
    read++;
  }
  // After the loop the number of points delivered must equal the count from the header, and a
  // further call must still return false.
  EXPECT_EQ(read, count);
  EXPECT_FALSE(reader.next_point());
}

// Files with no points and with a damaged VLR count are included so the generic check also covers
// those cases.
INSTANTIATE_TEST_SUITE_P(Files, RealSample,
                         ::testing::Values("simple.las", "100-points.las", "warsaw_small.las", "test1_4.las",
                                           "extrabytes.las", "no-points.las", "bad_vlr_count.las"));

TEST(LASreaderLAS, SamplesWithRecordsAndOddHeaders) {
  {
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    // The file announces 3 VLRs but the point block starts after 2, so the reader keeps 2 and
    // lowers the header count to match.
    ASSERT_TRUE(reader.open(real("bad_vlr_count.las").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: only 0 bytes until point block after reading 2 of 3 vlrs. skipping remaining vlrs ...\n");
    EXPECT_EQ(reader.header.number_of_variable_length_records, 2u);
    int n = 0;
    while (reader.next_point()) n++;
    EXPECT_EQ(n, 10);
  }
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(real("no-points.las").c_str()));
    EXPECT_EQ(reader.point_count, 0);
    EXPECT_FALSE(reader.next_point());
  }
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(real("extrabytes.las").c_str()));
    EXPECT_GT(reader.header.attribute_count(), 1);
    // Together the attributes describe exactly the 27 extra bytes that each point carries.
    EXPECT_EQ(reader.header.attributes_size(), 27);
    EXPECT_EQ(reader.point.extra_byte_count, 27);
  }
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(real("warsaw_small.las").c_str()));
    int length = 0;
    // Returns the WKT text and writes its length through the pointer.
    EXPECT_NE(reader.header.vlr_wkt_coordinate_system(&length), nullptr);
    EXPECT_GT(length, 0);
  }
}

// A small valid file: LAS 1.2, type 0, three points on a line.
Bytes three_points(int minor = 2) {
  Bytes b = test::las_header(minor, 0, 20, 3);
  for (int i = 0; i < 3; i++) {
    Bytes record(20, 0);
    // With a 0.01 scale, X = 10000 + 100 * i gives 100, 101 and 102.
    put<std::int32_t>(record, 0, 10000 + 100 * i);  // x = 100, 101, 102
    put<std::int32_t>(record, 4, 20000 + 100 * i);
    put<std::int32_t>(record, 8, i);
    record[14] = 9;  // return 1 of 1
    b.insert(b.end(), record.begin(), record.end());
  }
  // Sets the header box to match the three points: max_x 102, min_x 100, max_y 202, min_y 200.
  put<double>(b, 179, 102.0);
  put<double>(b, 187, 100.0);
  put<double>(b, 195, 202.0);
  put<double>(b, 203, 200.0);
  return b;
}

// Each case changes one field of an otherwise valid file; opens records whether open still
// succeeds, and err holds the exact text expected on stderr.
TEST(LASreaderLAS, HostileAndDamagedHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
    std::string err;
  };
  std::vector<Case> cases;
  // With no bytes at all, the read fails at the very first field.
  cases.push_back({"empty", {}, false, "ERROR: reading header.file_signature\n"});
  {
    Bytes b = three_points();
    // Cutting the file at 100 bytes falls inside the 4-byte VLR count, which starts at byte 100.
    b.resize(100);
    cases.push_back({"cut in number_of_variable_length_records", b, false,
                     "ERROR: reading header.number_of_variable_length_records\n"});
  }
  {
    Bytes b = three_points();
    // Cutting at 120 falls inside the counts by return, and the message names the count whose read
    // failed.
    b.resize(120);
    cases.push_back({"cut in counts by return", b, false, "ERROR: reading header.number_of_points_by_return 2\n"});
  }
  {
    Bytes b = three_points();
    // Damages the first byte of the signature; the message echoes the four bytes that were read.
    b[0] = 'X';
    cases.push_back({"signature", b, false, "ERROR: wrong file signature 'XASF'\n"});
  }
  {
    Bytes b = three_points();
    // The header size field at 94 is set below the 227-byte minimum.
    put<std::uint16_t>(b, 94, 200);
    cases.push_back({"header size", b, false, "ERROR: header size is 200 but should be at least 227\n"});
  }
  {
    Bytes b = three_points();
    // The point-data offset at 96 is set one byte below the header size.
    put<std::uint32_t>(b, 96, 226);
    cases.push_back({"offset", b, false, "ERROR: offset to point data 226 is smaller than header size 227\n"});
  }
  {
    Bytes b = three_points(4);
    // An unknown minor version only warns, and the file still opens.
    b[25] = 7;
    cases.push_back({"version", b, true, "WARNING: unknown version 1.7 (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n"});
  }
  {
    Bytes b = three_points();
    // A zero y scale and min_x 200 above max_x 102 both warn without failing; the message lists
    // the minima, then the maxima.
    put<double>(b, 139, 0.0);
    put<double>(b, 187, 200.0);  // min_x above max_x
    cases.push_back({"zero scale and box", b, true,
                     "WARNING: y scale factor is zero.\nWARNING: invalid bounding box [ 200 200 0 / 102 202 0 ]\n"});
  }
  {
    Bytes b = three_points(3);
    // Removes the 8 bytes at 227 that a 1.3 header adds and sets size and offset to 227; for 1.3
    // this only warns.
    b.erase(b.begin() + 227, b.begin() + 235);
    put<std::uint16_t>(b, 94, 227);
    put<std::uint32_t>(b, 96, 227);
    cases.push_back({"1.3 with a 227-byte header", b, true,
                     "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n"});
  }
  {
    Bytes b = three_points(2);
    // A 1.2 file is relabelled 1.4 with a 235-byte header; 1.4 needs 375 bytes, so open fails.
    b[25] = 4;
    b.insert(b.begin() + 227, 8, 0);
    put<std::uint16_t>(b, 94, 235);
    put<std::uint32_t>(b, 96, 235);
    cases.push_back({"1.4 with a 235-byte header", b, false,
                     "ERROR: for LAS 1.4 header_size should at least be 375 but it is only 235\n"});
  }
  {
    Bytes b = three_points();
    // 131 sets the compression flag on type 3 without the compressor's VLR, so open refuses the
    // file.
    b[104] = 131;
    cases.push_back({"compressed bit without record", b, false,
                     "ERROR: this file was compressed with an experimental version of pakmor\n"
                     "ERROR: please contact support@pelotrax.example for assistance\n"});
  }
  {
    Bytes b = three_points();
    // Type 11 is not a known point type, and the message also reports the record size.
    b[104] = 11;
    cases.push_back({"unknown point type", b, false, "ERROR: unknown point type 11 with point size 20\n"});
  }
  {
    Bytes b = test::las_header(2, 0, 20, 0);
    Bytes payload(40, 7);
    test::add_vlr(b, "other", 1, payload);
    // Lowering the offset by 10 leaves 30 of the 40 payload bytes before the points; the file ends
    // at the offset, so it holds no points.
    put<std::uint32_t>(b, 96, get<std::uint32_t>(b, 96) - 10);  // the payload runs 10 bytes into the points
    b.resize(get<std::uint32_t>(b, 96));
    cases.push_back({"payload past the points", b, true,
                     "WARNING: only 30 bytes until point block when trying to read 40 bytes into header.vlrs[0].data\n"});
  }
  {
    Bytes b = test::las_header(2, 0, 20, 0);
    // The reader requires exactly 28 bytes for this tiling record (id 10), so a 20-byte payload is
    // an error.
    test::add_vlr(b, "Pelotrax", 10, Bytes(20, 0));
    cases.push_back({"tiling record of the wrong length", b, false,
                     "ERROR: record_length_after_header of VLR Pelotrax (10) is 20 instead of 28\n"});
  }
  {
    Bytes b = test::las_header(2, 0, 20, 0);
    test::add_vlr(b, "other", 1, Bytes(8, 0));
    // Byte 20 of the 54-byte VLR header is the payload length; the offset is kept consistent, so
    // only the missing bytes cause the failure.
    put<std::uint16_t>(b, 227 + 20, 60000);  // announces far more than the file holds
    put<std::uint32_t>(b, 96, 227 + 54 + 60000);
    cases.push_back({"payload longer than the file", b, false, "ERROR: reading 60000 bytes of data into header.vlrs[0].data\n"});
  }
  {
    Bytes b = three_points(4);
    // Byte 243 holds the EVLR count and 235 the 64-bit start of the first EVLR, placed 1 GiB past
    // the end.
    put<std::uint32_t>(b, 243, 1);               // one EVLR
    put<std::uint64_t>(b, 235, 1u << 30);        // far beyond the end
    cases.push_back({"evlr beyond the end", b, false, "ERROR: reading header.evlrs[0].reserved\n"});
  }
  {
    Bytes b = three_points();
    // Losing 5 bytes of point data does not stop open; the warning comes only while reading, as
    // the next test shows.
    b.resize(b.size() - 5);
    cases.push_back({"points cut short", b, true, ""});
  }
  for (const Case& c : cases) {
    // Each case gets a fresh reader, so no state leaks between cases.
    LASreaderLAS reader;
    std::string err;
    EXPECT_EQ(open_bytes(reader, c.bytes, err), c.opens) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
}

TEST(LASreaderLAS, TruncatedPointDataWarnsAtTheEnd) {
  Bytes b = three_points();
  // Removing 5 bytes leaves 2 whole 20-byte records out of 3; the third read hits the end and
  // warns.
  b.resize(b.size() - 5);
  LASreaderLAS reader;
  std::string err;
  ASSERT_TRUE(open_bytes(reader, b, err));
  EXPECT_TRUE(reader.next_point());
  EXPECT_TRUE(reader.next_point());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.next_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 2 of 3 points\n");
}

// The tiling (10) and id-20 records of that user id are parsed into header fields and removed from
// vlrs, while the projection record and the id-2001 record stay.
TEST(LASreaderLAS, PrivateRecordsLeaveTheVlrList) {
  Bytes b = test::las_header(2, 0, 20, 0);
  test::add_vlr(b, "LASF_Projection", 2112, Bytes(10, 'w'));
  Bytes tiling(28, 0);
  // The first uint32 of the tiling payload becomes vlr_lastiling->level.
  put<std::uint32_t>(tiling, 0, 3);
  test::add_vlr(b, "Pelotrax", 10, tiling);
  test::add_vlr(b, "Pelotrax", 20, Bytes(176, 0));
  test::add_vlr(b, "Pelotrax", 2001, Bytes(4, 1));
  LASreaderLAS reader;
  std::string err;
  ASSERT_TRUE(open_bytes(reader, b, err));
  EXPECT_EQ(err, "");
  const LASheader& h = reader.header;
  ASSERT_EQ(h.vlrs.size(), 2u);
  EXPECT_EQ(h.number_of_variable_length_records, 2u);
  // The offset is recomputed from the two kept records only: a 10-byte and a 4-byte payload, each
  // with its 54-byte header.
  EXPECT_EQ(h.offset_to_point_data, 227u + 54 + 10 + 54 + 4);
  ASSERT_TRUE(h.vlr_lastiling.has_value());
  EXPECT_EQ(h.vlr_lastiling->level, 3u);
  EXPECT_TRUE(h.vlr_lasoriginal.has_value());
}

TEST(LASreaderLAS, ExtendedCountOf14FilesAndUserDataAfterHeader) {
  Bytes b = three_points(4);
  // Zeroing the legacy count forces the reader to use the 64-bit count of a 1.4 header.
  put<std::uint32_t>(b, 107, 0);
  // 375 is the 1.4 header size, so these 3 bytes sit between the header and the points, and the
  // offset moves to 378.
  b.insert(b.begin() + 375, {1, 2, 3});  // user data between header and points
  put<std::uint32_t>(b, 96, 378);
  LASreaderLAS reader;
  std::string err;
  ASSERT_TRUE(open_bytes(reader, b, err));
  EXPECT_EQ(reader.point_count, 3);
  EXPECT_EQ(reader.header.user_data_after_header, (Bytes{1, 2, 3}));
  int n = 0;
  while (reader.next_point()) n++;
  EXPECT_EQ(n, 3);
}

TEST(LASreaderLAS, AreaQueriesShrinkTheBoxAndSkipOutsidePoints) {
  const Bytes b = three_points();
  LASreaderLAS reader;
  std::string err;
  ASSERT_TRUE(open_bytes(reader, b, err));
  // A tile of size 2 at (100, 200) covers [100, 102) by [200, 202); the header box is clipped to
  // it, with each maximum one 0.01 step below the open edge, 101.99.
  reader.inside_tile(100, 200, 2);
  EXPECT_EQ(reader.header.min_x, 100.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 101.99);
  EXPECT_DOUBLE_EQ(reader.header.max_y, 201.99);
  std::vector<std::int32_t> xs;
  while (reader.next_point()) xs.push_back(reader.point.X);
  EXPECT_EQ(xs, (std::vector<std::int32_t>{10000, 10100}));  // x = 102 lies on the open edge
  // Clearing the query restores the box the file stored.
  reader.inside_clear();
  EXPECT_EQ(reader.header.max_x, 102.0);
  EXPECT_EQ(reader.header.min_x, 100.0);

  // The previous query exhausted the points, so the reader must rewind before the next one.
  ASSERT_TRUE(reader.seek(0));
  // Only the point at the centre (101, 201) is kept; the other two lie about 1.41 from it, beyond
  // the radius of 1.
  reader.inside_circle(101, 201, 1.0);
  xs.clear();
  while (reader.next_point()) xs.push_back(reader.point.X);
  EXPECT_EQ(xs, (std::vector<std::int32_t>{10100}));  // the others lie on the circle

  reader.inside_clear();
  ASSERT_TRUE(reader.seek(0));
  // The rectangle lies far from all three points, so the first read already fails.
  reader.inside_rectangle(500, 500, 600, 600);
  EXPECT_FALSE(reader.next_point());
}

// An extra-bytes descriptor of the given data type (and options).
Bytes descriptor(std::uint8_t data_type, std::uint8_t options = 0) {
  // A descriptor is 192 bytes, with the data type at byte 2 and the options at byte 3; with type
  // 0, the options give the byte count, 3 here.
  Bytes d(192, 0);
  d[2] = data_type;
  d[3] = options;
  return d;
}

// Concatenates byte blocks, so several descriptors can share one VLR payload.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Three records of point type 1 with `extra` extra bytes, after a LAS 1.4
// header with "LASF_Spec" records 4 of these payloads among its VLRs and
// (behind the points) its EVLRs, and 3 bytes of user data before the points.
Bytes with_descriptors(int extra, const std::vector<Bytes>& vlr_payloads,
                       const std::vector<Bytes>& evlr_payloads = {}) {
  // Type 1 records are 28 bytes; the extra bytes lengthen each record.
  Bytes b = test::las_header(4, 1, 28 + extra, 3);
  for (const Bytes& payload : vlr_payloads) test::add_vlr(b, "LASF_Spec", 4, payload);
  b.insert(b.end(), {7, 8, 9});
  // The 3 user bytes after the VLRs push the point offset forward by 3.
  put<std::uint32_t>(b, 96, get<std::uint32_t>(b, 96) + 3);
  for (int k = 0; k < 3; k++) {
    // Each record is filled with the byte k + 1, so X reads as 0x01010101 * (k + 1).
    Bytes record(28 + extra, static_cast<std::uint8_t>(k + 1));
    record[14] = 9;
    b.insert(b.end(), record.begin(), record.end());
  }
  // EVLRs start right after the last point, and their start is written to the 64-bit field at 235.
  put<std::uint64_t>(b, 235, b.size());
  for (const Bytes& payload : evlr_payloads) {
    // Builds a 60-byte EVLR header: the user id at byte 2, record id 4 at 18, and the 64-bit
    // payload length at 20.
    Bytes record(60, 0);
    std::memcpy(record.data() + 2, "LASF_Spec", 9);
    put<std::uint16_t>(record, 18, 4);
    put<std::uint64_t>(record, 20, payload.size());
    record.insert(record.end(), payload.begin(), payload.end());
    b.insert(b.end(), record.begin(), record.end());
    // Raises the EVLR count at 243 once for each EVLR appended.
    put<std::uint32_t>(b, 243, get<std::uint32_t>(b, 243) + 1);
  }
  return b;
}

// Descriptors that cannot describe the records are dropped, with those
// behind them, and the header left describes itself: the kept record holds
// just the kept descriptors and the offset to the points counts it.
TEST(LASreaderLAS, ExtraBytesDescriptorsAreCutToTheBytesOfTheRecords) {
  const Bytes u16 = descriptor(3), i32 = descriptor(6), raw3 = descriptor(0, 3);
  struct Case {
    const char* what;
    Bytes file;
    std::string err;
    int attributes;  // kept
  };
  // For example, in "a remainder" a payload of 192 + 191 = 383 bytes keeps one u16 descriptor,
  // which fits the 2 extra bytes; in "three records" the last record, u16 + u16, fills exactly 4
  // bytes.
  const Case cases[] = {
      {"sound", with_descriptors(6, {joined({u16, i32})}), "", 2},
      {"undocumented bytes fill the record", with_descriptors(5, {joined({u16, raw3})}), "", 2},
      {"fewer bytes described than there are", with_descriptors(9, {joined({u16, i32})}), "", 2},
      {"type 31", with_descriptors(6, {joined({u16, descriptor(31), i32})}),
       "WARNING: extra-bytes attribute 1 has data type 31, which is not defined. keeping 1 of 3 descriptors\n", 1},
      {"type 255 first", with_descriptors(2, {descriptor(255)}),
       "WARNING: extra-bytes attribute 0 has data type 255, which is not defined. keeping 0 of 1 descriptors\n", 0},
      {"one byte too many", with_descriptors(5, {joined({u16, i32})}),
       "WARNING: extra-bytes attribute 1 ends at byte 6, beyond the 5 extra bytes of each point. keeping 1 of 2 "
       "descriptors\n",
       1},
      {"undocumented bytes beyond", with_descriptors(2, {raw3}),
       "WARNING: extra-bytes attribute 0 ends at byte 3, beyond the 2 extra bytes of each point. keeping 0 of 1 "
       "descriptors\n",
       0},
      {"a remainder", with_descriptors(2, {joined({u16, Bytes(191, 0)})}),
       "WARNING: extra-bytes record of 383 bytes is not a multiple of 192. ignoring its last 191 bytes\n", 1},
      {"a remainder and a type beyond", with_descriptors(2, {joined({descriptor(40), Bytes(10, 0)})}),
       "WARNING: extra-bytes record of 202 bytes is not a multiple of 192. ignoring its last 10 bytes\n"
       "WARNING: extra-bytes attribute 0 has data type 40, which is not defined. keeping 0 of 1 descriptors\n",
       0},
      {"three records", with_descriptors(4, {u16, descriptor(99), joined({u16, u16})}),
       "WARNING: 3 extra-bytes records. keeping the last\n", 2},
      {"in an EVLR", with_descriptors(2, {}, {joined({u16, u16})}),
       "WARNING: extra-bytes attribute 1 ends at byte 4, beyond the 2 extra bytes of each point. keeping 1 of 2 "
       "descriptors\n",
       1},
      {"in a VLR and an EVLR", with_descriptors(2, {descriptor(99)}, {u16}),
       "WARNING: 2 extra-bytes records. keeping the last\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LASreaderLAS reader;
    std::string err;
    ASSERT_TRUE(open_bytes(reader, c.file, err));
    EXPECT_EQ(err, c.err);
    const LASheader& h = reader.header;
    EXPECT_EQ(h.attribute_count(), c.attributes);
    // Whatever is kept never describes more bytes than each point carries.
    EXPECT_LE(h.attributes_size(), reader.point.extra_byte_count);
    std::uint32_t vlr_bytes = 0;
    std::vector<const std::vector<std::uint8_t>*> records_4;
    for (const LASvariableRecord& vlr : h.vlrs) {
      EXPECT_EQ(vlr.record_length_after_header, vlr.data.size());
      // Each VLR takes its 54-byte header plus its payload; this sum checks the offset below.
      vlr_bytes += 54u + vlr.record_length_after_header;
      if (vlr.record_id == 4) records_4.push_back(&vlr.data);
    }
    for (const LASextendedVariableRecord& evlr : h.evlrs) {
      EXPECT_EQ(evlr.record_length_after_header, evlr.data.size());
      if (evlr.record_id == 4) records_4.push_back(&evlr.data);
    }
    // One record, holding the kept descriptors as they were stored.
    ASSERT_EQ(records_4.size(), c.attributes > 0 ? 1u : 0u);
    if (c.attributes > 0) {
      ASSERT_EQ(records_4[0]->size(), 192u * c.attributes);
      // The surviving payload must be byte for byte the descriptors the header now holds.
      EXPECT_EQ(std::memcmp(records_4[0]->data(), h.attributes.data(), records_4[0]->size()), 0);
    }
    EXPECT_EQ(h.vlrs.size(), h.number_of_variable_length_records);
    EXPECT_EQ(h.evlrs.size(), h.number_of_extended_variable_length_records);
    EXPECT_EQ(h.user_data_after_header, (Bytes{7, 8, 9}));
    // The offset must equal the header size, plus the kept VLRs, plus the 3 user bytes.
    EXPECT_EQ(h.offset_to_point_data, h.header_size + vlr_bytes + 3);
    // The records are read where they are.
    int n = 0;
    while (reader.next_point()) {
      // The points are still read correctly, whatever was cut from the descriptors.
      EXPECT_EQ(reader.point.X, 0x01010101 * (n + 1));
      n++;
    }
    EXPECT_EQ(n, 3);
  }
}

// A zero scale factor puts every coordinate of its axis at the offset; a
// factor that is not a finite number gives no coordinate.
TEST(LASreaderLAS, ScaleFactorsThatGiveNoCoordinates) {
  struct Case {
    const char* what;
    std::size_t field;
    double factor;
    bool opens;
    std::string err;
  };
  const Case cases[] = {
      {"zero x", 131, 0.0, true, "WARNING: x scale factor is zero.\n"},
      {"negative zero z", 147, -0.0, true, "WARNING: z scale factor is zero.\n"},
      {"NaN x", 131, std::numeric_limits<double>::quiet_NaN(), false,
       "ERROR: x scale factor is nan. no coordinate can be read\n"},
      {"infinite y", 139, std::numeric_limits<double>::infinity(), false,
       "ERROR: y scale factor is inf. no coordinate can be read\n"},
  };
  const double offsets[3] = {1000.0, 2000.0, 300.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = three_points();
    for (int a = 0; a < 3; a++) put<double>(b, 155 + 8 * a, offsets[a]);
    // The box is moved to match the offsets, so only the scale factor can cause a message.
    put<double>(b, 179, 1102.0);  // the box with these offsets
    put<double>(b, 187, 1100.0);
    put<double>(b, 195, 2202.0);
    put<double>(b, 203, 2200.0);
    put<double>(b, 211, 300.02);
    put<double>(b, 219, 300.0);
    put<double>(b, c.field, c.factor);
    // Maps the field offset to an axis: 131 gives 0, 139 gives 1, 147 gives 2.
    const int axis = static_cast<int>(c.field - 131) / 8;
    // Both open modes, with and without the second argument to open, must print the same messages;
    // the peek pass stops after checking the header.
    for (const bool peek : {false, true}) {
      LASreaderLAS reader;
      testing::internal::CaptureStderr();
      const bool opened = reader.open(new ByteStreamInArray(b.data(), static_cast<std::int64_t>(b.size())), peek);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
      ASSERT_EQ(opened, c.opens);
      if (!opened) continue;
      const double factors[3] = {reader.header.x_scale_factor, reader.header.y_scale_factor,
                                 reader.header.z_scale_factor};
      // After the warning, the header reports 0.01 for the damaged axis.
      EXPECT_EQ(factors[axis], 0.01);
      if (peek) continue;
      // The reader reports that it does not hand out records as they are stored.
      EXPECT_FALSE(reader.hands_out_records());
      int n = 0;
      while (reader.next_point()) {
        const LASpoint& p = reader.point;
        const std::int32_t xyz[3] = {p.X, p.Y, p.Z};
        const double coordinates[3] = {p.dequantize_x(), p.dequantize_y(), p.dequantize_z()};
        // On the damaged axis the integer is 0, so the coordinate equals the offset, while the
        // next axis still dequantizes as value * 0.01 + offset.
        EXPECT_EQ(xyz[axis], 0);
        EXPECT_EQ(coordinates[axis], offsets[axis]);
        const int other = (axis + 1) % 3;
        EXPECT_EQ(coordinates[other], xyz[other] * 0.01 + offsets[other]);
        n++;
      }
      EXPECT_EQ(n, 3);
    }
  }
}

TEST(LASreaderLAS, SeekBoundsAndRewind) {
  const Bytes b = three_points();
  LASreaderLAS reader;
  std::string err;
  ASSERT_TRUE(open_bytes(reader, b, err));
  // Three points allow seek targets 0 to 2, so 3 is refused.
  EXPECT_FALSE(reader.seek(3));
  ASSERT_TRUE(reader.seek(2));
  ASSERT_TRUE(reader.next_point());
  EXPECT_EQ(reader.point.X, 10200);
  EXPECT_FALSE(reader.next_point());
  // Once exhausted, the reader keeps returning false until a seek rewinds it.
  EXPECT_FALSE(reader.next_point());
  ASSERT_TRUE(reader.seek(0));
  ASSERT_TRUE(reader.next_point());
  EXPECT_EQ(reader.point.X, 10000);
}

TEST(LASreaderLASrescaled, ReexpressesCoordinatesAndWarnsOnOverflow) {
  const Bytes b = three_points();
  LASreaderLASrescaled::Settings settings;
  settings.rescale = true;
  settings.scale[0] = 0.001;
  settings.reoffset = true;
  settings.offset[1] = 150.0;
  settings.offset[0] = 0.0;
  LASreaderLASrescaled reader(settings);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(new ByteStreamInArray(b.data(), static_cast<std::int64_t>(b.size()))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reader.header.x_scale_factor, 0.001);
  EXPECT_EQ(reader.header.y_offset, 150.0);
  ASSERT_TRUE(reader.next_point());
  // With an x scale of 0.001 and an x offset of 0, the first point, at 100, becomes 100000; with a
  // y offset of 150 its y of 200 becomes (200 - 150) / 0.01 = 5000.
  EXPECT_EQ(reader.point.X, 100000);  // 100 m at 1 mm
  EXPECT_EQ(reader.point.Y, 5000);    // 200 m - 150 m at 1 cm
  EXPECT_EQ(reader.point.Z, 0);

  LASreaderLASrescaled::Settings tiny;
  tiny.rescale = true;
  // At 1e-9, 100 / 1e-9 = 1e11 exceeds the int32 range, so the x bounds overflow; open still
  // succeeds and only warns.
  tiny.scale[0] = 1e-9;
  LASreaderLASrescaled overflowing(tiny);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(overflowing.open(new ByteStreamInArray(b.data(), static_cast<std::int64_t>(b.size()))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: rescaling from 0.01 to 1e-09 causes LAS integer overflow for min_x\n"
            "WARNING: rescaling from 0.01 to 1e-09 causes LAS integer overflow for max_x\n");
}

}  // namespace
}  // namespace tinrise

namespace tinrise {
namespace {

TEST(LASreaderLAS, ARefusedEngineSetUpSaysWhy) {
  // A compressor-3 record on a POINT10 list is refused by the engine.
  Bytes b = test::las_header(2, 0x80 | 0, 20, 0);
  Bytes config(34 + 6, 0);
  test::put<std::uint16_t>(config, 0, 3);   // compressor 3
  test::put<std::uint8_t>(config, 4, 3);    // version 3.2
  test::put<std::uint8_t>(config, 5, 2);
  test::put<std::uint32_t>(config, 12, 50000);
  test::put<std::int64_t>(config, 16, -1);
  test::put<std::int64_t>(config, 24, -1);
  // The single item declaration (type 6, size 20, version 2) is what the error message echoes
  // back.
  test::put<std::uint16_t>(config, 32, 1);  // one item: POINT10 v2
  test::put<std::uint16_t>(config, 34, 6);
  test::put<std::uint16_t>(config, 36, 20);
  test::put<std::uint16_t>(config, 38, 2);
  test::add_vlr(b, "pakmor encoded", 22204, config);
  LASreaderLAS reader;
  std::string err;
  EXPECT_FALSE(open_bytes(reader, b, err));
  EXPECT_EQ(err, "ERROR: item type 6 of size 20 and version 2 cannot be decompressed\n");
}

}  // namespace
}  // namespace tinrise

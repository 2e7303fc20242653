// The raster readers on files built byte by byte: ASCII grid cell centres
// and header keywords, BIL cell layouts (nbits, pixeltype, nodata), header
// and world files, DTM cell types, column order and GeoTIFF keys; and
// damaged rasters (missing or non-positive sizes, truncated headers, cells
// ending early).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/las_reader_asc.h"
#include "formats/las_reader_bil.h"
#include "formats/las_reader_dtm.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// Checks the ASCII grid, BIL and DTM raster readers, each of which turns every cell that is not
// no-data into one point at the cell's centre. Fixtures are written into a temporary directory, as
// text or byte by byte. read_all opens a file through the shared LASreaderRaster interface and
// collects each point's dequantized x, y and z along with the captured stderr; expect_points then
// compares them with a tolerance of 1e-6. Further helpers build BIL header, cell and world files
// and the 200-byte DTM header, and dtm_geo_keys is checked on its own.
struct Xyz {
  double x, y, z;
};

// What read_all takes from one reader: whether open succeeded, the stderr text, a copy of the
// header, and the points.
struct Read {
  bool opened = false;
  std::string err;
  LASheader header;
  std::vector<Xyz> points;
};

// Opens `path` with `reader`, reads every point, and puts "F" for `path` and
// "D" for the directory in the messages.
Read read_all(LASreaderRaster& reader, const std::string& path, const test::TempDir& dir) {
  Read r;
  testing::internal::CaptureStderr();
  r.opened = reader.open(path.c_str());
  // Header and points are only taken when open succeeds; a failed open leaves just the messages to
  // compare.
  if (r.opened) {
    r.header = reader.header;
    while (reader.next_point()) {
      r.points.push_back({reader.point.dequantize_x(), reader.point.dequantize_y(), reader.point.dequantize_z()});
    }
  }
  // The full path is replaced before its directory. Replacing the directory first would leave no
  // whole path to find.
  r.err = test::with_name_replaced(
      test::with_name_replaced(testing::internal::GetCapturedStderr(), path, "F"), dir.dir(), "D");
  return r;
}

void expect_points(const std::vector<Xyz>& got, const std::vector<Xyz>& expected) {
  // Asserting on the size first keeps the loop from indexing past the end of the shorter vector.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-6);
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-6);
    EXPECT_NEAR(got[i].z, expected[i].z, 1e-6);
  }
}

// ASCII grids.

TEST(LASreaderASC, CellCentresRowsFromTheNorthAndNoData) {
  test::TempDir dir;
  // 3 columns by 2 rows with -1 as no data; the first text row is the northern one.
  const std::string path = dir.touch("dem.asc",
                                     "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 2\nNODATA_value -1\n"
                                     "1 2 -1\n4 5 6\n");
  LASreaderASC reader;
  const Read r = read_all(reader, path, dir);
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.err, "");
  // The corner moves to the first cell's centre: x = 101.
  expect_points(r.points, {{101, 203, 1}, {103, 203, 2}, {101, 201, 4}, {103, 201, 5}, {105, 201, 6}});
  EXPECT_EQ(r.header.number_of_point_records, 5u);
  EXPECT_EQ(r.header.point_data_format, 0);
  EXPECT_EQ(r.header.min_x, 101.0);
  EXPECT_EQ(r.header.max_x, 105.0);
  EXPECT_EQ(r.header.min_y, 201.0);
  EXPECT_EQ(r.header.max_y, 203.0);
  EXPECT_EQ(r.header.min_z, 1.0);
  EXPECT_EQ(r.header.max_z, 6.0);
  // Chosen as for text points: every bound within ±360 reads as degrees.
  EXPECT_EQ(r.header.x_scale_factor, 1e-7);
  EXPECT_EQ(r.header.z_scale_factor, 0.01);
  EXPECT_STREQ(r.header.generating_software, "via LASreaderASC (180303)");
  // Reading again from the start gives the same points.
  ASSERT_TRUE(reader.seek(0));
  ASSERT_TRUE(reader.next_point());
  EXPECT_NEAR(reader.point.dequantize_y(), 203.0, 1e-9);
}

TEST(LASreaderASC, HeaderVariantsAndDamagedGrids) {
  // Each case sets comma_not_point, whether open succeeds, the exact stderr, and the points.
  // Without a NODATA_value line, -9999 is skipped; a file that names its own value keeps -9999 as
  // a height and skips that value instead. A header value that is no number reads as 0, and a
  // header with no cell after it fails like a file with no header.
  struct Case {
    const char* name;
    const char* text;
    bool comma_not_point;
    bool opened;
    const char* err;
    std::vector<Xyz> points;
  } cases[] = {
      {"centres, upper case", "NCOLS 2\nNROWS 1\nXLLCENTER 1000\nYLLCENTER 5000\nCELLSIZE 10\n7 -9999\n", false, true,
       "", {{1000, 5000, 7}}},
      {"mixed case, a no-data value of its own", "nCols 2\nnRows 1\nxllCorner 1000\nyllCorner 5000\ncellSize 10\nNoData_Value 3\n"
       "3 -9999\n", false, true, "", {{1015, 5005, -9999}}},
      {"comma as the decimal separator", "ncols 1\nnrows 1\nxllcenter 1000,5\nyllcenter 5000\ncellsize 0,5\n2,25\n",
       true, true, "", {{1000.5, 5000, 2.25}}},
      {"values ending early", "ncols 3\nnrows 2\nxllcenter 1000\nyllcenter 5000\ncellsize 1\n1 2 3\n4\n", false, true,
       "WARNING: end-of-file after 1 of 2 rows and 1 of 3 cols. read 4 points\n",
       {{1000, 5001, 1}, {1001, 5001, 2}, {1002, 5001, 3}, {1000, 5000, 4}}},
      {"only no data", "ncols 2\nnrows 1\nxllcenter 1000\nyllcenter 5000\ncellsize 1\n-9999 -9999\n", false, true,
       "WARNING: ASC raster contains only no data values\n", {}},
      {"no header", "1 2 3\n4 5 6\n", false, false, "ERROR: was not able to find header\n", {}},
      {"empty file", "", false, false, "ERROR: was not able to find header\n", {}},
      {"no cells after the header", "ncols 1\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n", false, false,
       "ERROR: was not able to find header\n", {}},
      {"zero columns", "ncols 0\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n1\n", false, false,
       "ERROR: ASC raster 'F' has 0 cols and 2 rows\n", {}},
      {"negative rows", "ncols 2\nnrows -3\nxllcenter 0\nyllcenter 0\ncellsize 1\n1\n", false, false,
       "ERROR: ASC raster 'F' has 2 cols and -3 rows\n", {}},
      {"a value far beyond the others", "ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n5 3.4e38\n", false,
       false, "ERROR: ASC raster 'F' spans 5 to 3.4e+38 in z, beyond 32-bit integers at scale factor 0.01\n", {}},
      {"a header value that is no number", "ncols 1\nnrows 1\nxllcenter east\nyllcenter 7\ncellsize 1\n2\n", false,
       true, "", {{0, 7, 2}}},
      {"zero cell size", "ncols 2\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 0\n1\n", false, false,
       "ERROR: ASC raster 'F' has cellsize 0\n", {}},
  };
  // In the mixed-case grid the kept cell is the second one: x = 1000 + 10 / 2 + 10 = 1015 and y =
  // 5000 + 10 / 2 = 5005, because corners move to the cell centre.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.touch("dem.asc", c.text);
    LASreaderASC reader;
    // Set before open, because it also decides how header numbers are read: xllcenter 1000,5 gives
    // 1000.5.
    reader.set_comma_not_point(c.comma_not_point);
    const Read r = read_all(reader, path, dir);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.err, c.err);
    expect_points(r.points, c.points);
  }
}

// BIL rasters.

struct BilFiles {
  std::string hdr;
  std::string cells;
  std::string world;  // empty: none
};

// Writes tile.hdr and, when one is given, tile.blw beside tile.bil, all with the same stem, and
// returns the .bil path the reader is opened with.
std::string bil_path(const test::TempDir& dir, const BilFiles& files) {
  dir.touch("tile.hdr", files.hdr);
  if (!files.world.empty()) dir.touch("tile.blw", files.world);
  return dir.touch("tile.bil", files.cells);
}

// le16 keeps only the low 16 bits, so le16(-9999) and le16(0xD8F1) give the same two bytes.
std::string le16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
std::string le32(std::int32_t value) {
  std::string out;
  for (int b = 0; b < 4; b++) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
  return out;
}
// Copies the float's bytes in host order.
std::string f32(float value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  return std::string(bytes, 4);
}

// The world-file lines the tests rely on: cells 10 apart in x and y, the first at (1000, 2000),
// and rows running south.
const char* const world_1000_2000 = "10\n0\n0\n-10\n1000\n2000\n";

TEST(LASreaderBIL, SixteenBitCellsWithoutPixelTypeAreUnsignedAndNoDataZeroIsSkipped) {
  test::TempDir dir;
  const std::string path = bil_path(
      dir, {"# a comment\nnrows 2\nncols 2\nnbands 1\nnbits 16\nlayout bil\nbyteorder I\nnodata 0\n",
            le16(0) + le16(65535) + le16(7) + le16(0), world_1000_2000});
  LASreaderBIL reader;
  const Read r = read_all(reader, path, dir);
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.err, "");
  // The first cell of the file lies at (ulxmap, ulymap); rows go south.
  expect_points(r.points, {{1010, 2000, 65535}, {1000, 1990, 7}});
  // The box spans only the two kept cells.
  EXPECT_EQ(r.header.min_x, 1000.0);
  EXPECT_EQ(r.header.max_x, 1010.0);
  EXPECT_EQ(r.header.min_y, 1990.0);
  EXPECT_EQ(r.header.max_y, 2000.0);
  EXPECT_STREQ(r.header.generating_software, "via LASreaderBIL (180303)");
}

TEST(LASreaderBIL, CellLayoutsByBitsAndPixelType) {
  struct Case {
    const char* name;
    const char* layout;  // the header lines after the size
    std::string cells;   // three cells in one row
    // The heights of the cells that remain once no-data cells are dropped.
    std::vector<double> z;
  } cases[] = {
      {"float", "nbits 32\npixeltype FLOAT\nnbands 1\n", f32(1.5f) + f32(-9999.0f) + f32(2.25f), {1.5, 2.25}},
      {"signed 32-bit integers", "nbits 32\nnbands 1\n", le32(-5) + le32(70000) + le32(-9999), {-5, 70000}},
      {"signed 16-bit", "nbits 16\npixeltype signedint\nnbands 1\n", le16(0xFFFE) + le16(300) + le16(0xD8F1),
       {-2, 300}},
      {"first of three signed bytes", "NBITS 8\nNBANDS 3\nPIXELTYPE SIGNEDINT\n",
       std::string("\xFF\x09\x09\x05\x09\x09\x7F\x00\x00", 9), {-1, 5, 127}},
      {"unsigned bytes, other no data", "nbits 8\nnbands 1\nnodata 200\n", std::string("\xFF\xC8\x01", 3), {255, 1}},
  };
  // Without a nodata line, -9999 is skipped for float and signed cells. 0xFFFE read as signed
  // 16-bit is -2, and 0xD8F1 is -9999. With three bands each cell is three bytes and only its
  // first byte gives z. nodata 200 drops the middle unsigned byte, 0xC8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = bil_path(dir, {std::string("ncols 3\nnrows 1\n") + c.layout, c.cells, world_1000_2000});
    LASreaderBIL reader;
    const Read r = read_all(reader, path, dir);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.points.size(), c.z.size());
    for (std::size_t i = 0; i < c.z.size(); i++) EXPECT_NEAR(r.points[i].z, c.z[i], 1e-9);
  }
}

TEST(LASreaderBIL, HeaderAndWorldFileProblems) {
  // Printed before the listing of the four sizes the reader found, when an entry is missing or a
  // size is not positive.
  const std::string listing_start = "WARNING: not able to find all entries in HDR file\n";
  struct Case {
    const char* name;
    BilFiles files;
    bool opened;
    std::string err;
    std::vector<Xyz> points;
  } cases[] = {
      {"no nbands line, whatever the cell size",
       {"ncols 2\nnrows 1\nnbits 32\npixeltype float\n", f32(1) + f32(2), world_1000_2000}, false,
       listing_start + "       ncols  = 2\n       nrows  = 1\n       nbands = 0\n       nbits  = 32\n"
                       "ERROR: reading the *.hdr file for 'F'\n", {}},
      {"zero columns", {"ncols 0\nnrows 1\nnbands 1\nnbits 8\n", "x", world_1000_2000}, false,
       listing_start + "       ncols  = 0\n       nrows  = 1\n       nbands = 1\n       nbits  = 8\n"
                       "ERROR: reading the *.hdr file for 'F'\n", {}},
      {"negative rows", {"ncols 2\nnrows -4\nnbands 1\nnbits 8\n", "x", world_1000_2000}, false,
       listing_start + "       ncols  = 2\n       nrows  = -4\n       nbands = 1\n       nbits  = 8\n"
                       "ERROR: reading the *.hdr file for 'F'\n", {}},
      {"keywords without values and unknown words",
       {"ncols 2\nnrows 1\nnbands 1\nnbits 8\nlayout\nlayout bsq\npixeltype complex\nbyteorder M\n", "\x01\x02", world_1000_2000},
       true,
       "WARNING: argument of layout missing for LASreader_bil\n"
       "WARNING: layout 'bsq' not recognized by LASreader_bil\n"
       "WARNING: pixeltype 'complex' not recognized by LASreader_bil\n"
       "WARNING: byteorder 'M' not recognized by LASreader_bil\n", {{1000, 2000, 1}, {1010, 2000, 2}}},
      {"position from the header file without a world file",
       {"ncols 2\nnrows 1\nnbands 1\nnbits 8\nulxmap 50.5\nulymap 70\nxdim 0.5\nydim 2\n", "\x01\x02", ""}, true,
       "WARNING: cannot open files 'D/tile.blw' or 'D/tile.BLW'\n"
       "WARNING: reading the *.blw file for 'F'\n", {{50.5, 70, 1}, {51, 70, 2}}},
      {"world file wins over the header file",
       {"ncols 1\nnrows 2\nnbands 1\nnbits 8\nulxmap 50\nulymap 70\nxdim 1\nydim 1\n", "\x01\x02",
        "0.25\n0\n0\n-0.5\n300\n400\n"}, true, "", {{300, 400, 1}, {300, 399.5, 2}}},
      {"nothing about the position",
       {"ncols 1\nnrows 2\nnbands 1\nnbits 8\n", "\x01\x02", "2\n0\n0\n"}, true,
       "WARNING: corrupt world file\nWARNING: reading the *.blw file for 'F'\n"
       "WARNING: ydim was not set. setting to 1\n"
       "WARNING: ulxcenter was not set. setting to 1\n"
       "WARNING: ulycenter was not set. setting to 1.5\n", {{1, 1.5, 1}, {1, 0.5, 2}}},
      {"cells ending early", {"ncols 2\nnrows 2\nnbands 1\nnbits 16\n", le16(1) + le16(2) + "\x03", world_1000_2000},
       true, "WARNING: end-of-file after 1 of 2 rows and 0 of 2 cols. read 2 points\n",
       {{1000, 2000, 1}, {1010, 2000, 2}}},
      {"only no data", {"ncols 1\nnrows 1\nnbands 1\nnbits 16\npixeltype signedint\n", le16(-9999), world_1000_2000},
       true, "WARNING: BIL raster contains only no data values\n", {}},
  };
  // With a world file of only three lines, the reader warns and falls back to the defaults its
  // warnings name. When a world file and header positions are both present, the world file's 0.25
  // and -0.5 spacing at (300, 400) places the second row at y 399.5. Five bytes of 16-bit cells
  // give two whole cells and a stray byte, so two points.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // An empty world string writes no .blw, which is how the missing-world-file cases arise.
    const std::string path = bil_path(dir, c.files);
    LASreaderBIL reader;
    const Read r = read_all(reader, path, dir);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.err, c.err);
    expect_points(r.points, c.points);
  }
}

// tile.b is refused by its name, lonely.bil fails because it has no header file, and upper-case
// .HDR and .BLW companions are accepted.
TEST(LASreaderBIL, NamesWithoutCompanionFilesAreRefused) {
  test::TempDir dir;
  LASreaderBIL reader;
  const std::string short_name = dir.touch("tile.b", "x");
  Read r = read_all(reader, short_name, dir);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "ERROR: file name 'F' is not a valid BIL file\n");
  const std::string lonely = dir.touch("lonely.bil", "x");
  r = read_all(reader, lonely, dir);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "ERROR: cannot open files 'D/lonely.hdr' or 'D/lonely.HDR'\nERROR: reading the *.hdr file for 'F'\n");
  // The upper-case companions are found too.
  dir.touch("upper.HDR", "ncols 1\nnrows 1\nnbands 1\nnbits 8\n");
  dir.touch("upper.BLW", world_1000_2000);
  // A single unsigned byte, 5, at the world file's first cell.
  r = read_all(reader, dir.touch("upper.bil", "\x05"), dir);
  ASSERT_TRUE(r.opened) << r.err;
  expect_points(r.points, {{1000, 2000, 5}});
}

// DTM rasters.

struct DtmFile {
  // The twenty characters plus the terminating NUL fill the 21-byte signature field.
  char signature[21] = "PLANS-PC BINARY .DTM";
  float version = 3.1f;
  double min_x = 1000.0, min_y = 5000.0, rotation = 0.0, xdim = 10.0, ydim = 20.0;
  std::int32_t cols = 3, rows = 2;
  // Written as seven consecutive 16-bit fields in this order. In the tests, data_type 0 to 3
  // selects 16-bit, 32-bit, float or double cells.
  std::int16_t horizontal_units = 1, vertical_units = 1, data_type = 0, system = 2, zone = 17, horizontal_datum = 2,
               vertical_datum = 2;
  std::string cells;

  // Lays out the 200-byte header: the signature at 0, the description field from 21 to 82, the
  // version at 82, the doubles min_x, min_y, max_x, max_y, rotation, xdim and ydim from 86 to 142,
  // cols and rows at 142 and 146, and the seven shorts from 150 to 164. All other bytes stay zero,
  // and the cells follow at 200.
  std::string bytes() const {
    std::string out(200, '\0');
    auto put = [&](std::size_t at, const void* value, std::size_t size) { std::memcpy(&out[at], value, size); };
    put(0, signature, 21);
    put(21, "a test raster", 13);
    put(82, &version, 4);
    put(86, &min_x, 8);
    put(94, &min_y, 8);
    const double max_x = 0.0, max_y = 0.0;
    // Written as 0, while the header box checked later is that of the cell centres.
    put(102, &max_x, 8);
    put(110, &max_y, 8);
    put(118, &rotation, 8);
    put(126, &xdim, 8);
    put(134, &ydim, 8);
    put(142, &cols, 4);
    put(146, &rows, 4);
    const std::int16_t shorts[7] = {horizontal_units, vertical_units, data_type, system, zone, horizontal_datum,
                                    vertical_datum};
    put(150, shorts, 14);
    return out + cells;
  }
};

template <class T>
std::string cells_of(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

TEST(LASreaderDTM, CellTypesInColumnsFromTheSouthWest) {
  struct Case {
    int data_type;
    std::string cells;  // column by column, each from the south
  } cases[] = {
      {0, cells_of<std::int16_t>({1, 2, -9999, 4, -5, 6})},
      {1, cells_of<std::int32_t>({1, 2, -9999, 4, -5, 6})},
      {2, cells_of<float>({1, 2, -9999, 4, -5, 6})},
      {3, cells_of<double>({1, 2, -9999, 4, -5, 6})},
  };
  // The six values fill three columns of two, each column bottom-up. So value 2 lands at row 1 of
  // column 0, (1005, 5030), and -9999, the first cell of column 1, gives no point for every cell
  // type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_type);
    DtmFile dtm;
    dtm.data_type = static_cast<std::int16_t>(c.data_type);
    dtm.cells = c.cells;
    test::TempDir dir;
    const std::string path = dir.touch("dem.dtm", dtm.bytes());
    LASreaderDTM reader;
    const Read r = read_all(reader, path, dir);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, "");
    // Cell centres: min_x + xdim / 2 + c × xdim, min_y + ydim / 2 + r × ydim.
    expect_points(r.points, {{1005, 5010, 1}, {1005, 5030, 2}, {1015, 5030, 4}, {1025, 5010, -5}, {1025, 5030, 6}});
    EXPECT_EQ(r.header.min_x, 1005.0);
    EXPECT_EQ(r.header.max_x, 1025.0);
    EXPECT_EQ(r.header.min_y, 5010.0);
    EXPECT_EQ(r.header.max_y, 5030.0);
    EXPECT_EQ(r.header.min_z, -5.0);
    EXPECT_EQ(r.header.max_z, 6.0);
    EXPECT_EQ(reader.format_code(), 9);
    EXPECT_STREQ(r.header.generating_software, "via LASreaderDTM (180303)");
  }
}

TEST(LASreaderDTM, UtmOnNad83InMetresWithNavd88HeightsCarriesFiveKeys) {
  // Uses the fixture's defaults: coordinate system 2, zone 17, horizontal datum 2, unit code 1 for
  // both units, and vertical datum 2.
  DtmFile dtm;
  dtm.cells = cells_of<std::int16_t>({1, 2, 3, 4, 5, 6});
  test::TempDir dir;
  const std::string path = dir.touch("dem.dtm", dtm.bytes());
  LASreaderDTM reader;
  const Read r = read_all(reader, path, dir);
  ASSERT_TRUE(r.opened) << r.err;
  std::uint64_t length = 0;
  const std::uint8_t* keys = r.header.find_record("LASF_Projection", 34735, &length);
  ASSERT_NE(keys, nullptr);
  // A directory header of four shorts ending in the key count 5, then five entries of key id, 0, 1
  // and value: 24 shorts, or 48 bytes.
  const std::uint16_t expected[] = {1, 1, 0, 5, 1024, 0, 1, 1, 3072, 0, 1, 26917, 3076, 0, 1, 9001,
                                    4099, 0, 1, 9001, 4096, 0, 1, 5103};
  ASSERT_EQ(length, sizeof(expected));
  std::uint16_t stored[sizeof(expected) / 2];
  // memcpy reads the shorts whatever the alignment of the record bytes.
  std::memcpy(stored, keys, sizeof(stored));
  for (std::size_t i = 0; i < sizeof(expected) / 2; i++) EXPECT_EQ(stored[i], expected[i]) << i;
}

TEST(LASreaderDTM, GeoKeysOfCoordinateSystemsUnitsAndDatums) {
  using Keys = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    int system, zone, horizontal_datum, horizontal_units, vertical_units, vertical_datum;
    Keys keys;
    const char* err;
  } cases[] = {
      {"UTM NAD27 in feet, NGVD29", 2, 10, 1, 0, 0, 1, {{1024, 1}, {3072, 26710}, {3076, 9002}, {4099, 9002}, {4096, 5102}}, ""},
      {"UTM NAD27 zone out of range", 2, 2, 1, 1, 1, 0, {{3076, 9001}, {4099, 9001}}, "UTM zone 2 for NAD27 out-of-range\n"},
      {"UTM NAD83 zone 30", 2, 30, 2, 1, 1, 0, {{1024, 1}, {3072, 25830}, {3076, 9001}, {4099, 9001}}, ""},
      {"UTM NAD83 zone 25", 2, 25, 2, 1, 1, 0, {{3076, 9001}, {4099, 9001}}, "UTM zone 25 for NAD83 out-of-range\n"},
      {"UTM WGS84, WGS84 heights", 2, 33, 3, 1, 1, 3, {{1024, 1}, {3072, 32633}, {3076, 9001}, {4099, 9001}, {4096, 5030}}, ""},
      {"UTM on another datum", 2, 33, 4, 1, 1, 0, {{3076, 9001}, {4099, 9001}}, ""},
      {"state plane NAD83", 3, 3401, 2, 0, 0, 0, {{1024, 1}, {3072, 32122}, {3076, 9002}, {4099, 9002}}, ""},
      {"state plane off the pattern", 3, 1601, 2, 2, 2, 0, {{1024, 1}, {3072, 2205}}, ""},
      {"state plane unknown", 3, 9999, 2, 2, 2, 0, {}, "state plane NAD83 zone 9999 not implemented\n"},
      {"state plane NAD27", 3, 3401, 1, 2, 2, 0, {}, ""},
      {"unknown vertical datum", 0, 0, 0, 2, 2, 9, {{4096, 32767}}, ""},
  };
  // A UTM zone out of range prints a message and, like horizontal datum 4, leaves only the two
  // unit keys. An unknown NAD83 state-plane zone and NAD27 state plane give no keys. Each case
  // compares the keys in order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const std::vector<LASdtmGeoKey> keys =
        dtm_geo_keys(c.system, c.zone, c.horizontal_datum, c.horizontal_units, c.vertical_units, c.vertical_datum);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    Keys got;
    for (const LASdtmGeoKey& key : keys) got.emplace_back(key.key_id, key.value);
    EXPECT_EQ(got, c.keys);
  }
}

TEST(LASreaderDTM, DamagedHeadersAndCells) {
  struct Case {
    const char* name;
    std::size_t keep;  // bytes of the file kept (0: all)
    // Edits the fixture before its bytes are built; nullptr leaves it unchanged.
    void (*change)(DtmFile&);
    bool opened;
    const char* err;
    std::size_t points;
  } cases[] = {
      {"signature cut", 10, nullptr, false, "ERROR: reading 21 byte signature for 'F'\n", 0},
      {"description cut", 50, nullptr, false, "ERROR: reading 61 byte description for 'F'\n", 0},
      {"version cut", 84, nullptr, false, "ERROR: reading 4 byte version for 'F'\n", 0},
      {"grid cut", 120, nullptr, false, "ERROR: reading 2 byte horizontal_units for 'F'\n", 0},
      {"vertical units cut", 153, nullptr, false, "ERROR: reading 2 byte vertical_units for 'F'\n", 0},
      {"data type cut", 155, nullptr, false, "ERROR: reading 2 byte data_type for 'F'\n", 0},
      {"coordinate system cut", 157, nullptr, false, "ERROR: reading 2 byte coordinate_system for 'F'\n", 0},
      {"zone cut", 159, nullptr, false, "ERROR: reading 2 byte coordinate_zone for 'F'\n", 0},
      {"horizontal datum cut", 161, nullptr, false, "ERROR: reading 2 byte horizontal_datum for 'F'\n", 0},
      {"vertical datum cut", 163, nullptr, false, "ERROR: reading 2 byte vertical_datum for 'F'\n", 0},
      {"wrong signature", 0, [](DtmFile& d) { std::memcpy(d.signature, "PLANS-PC ASCII", 15); }, false,
       "ERROR: cannot open DTM file 'F', wrong signature '       PLANS-PC ASCII'\n", 0},
      {"unknown data type", 0, [](DtmFile& d) { d.data_type = 7; }, false, "ERROR: unknown data type 7\n", 0},
      {"zero columns", 0, [](DtmFile& d) { d.cols = 0; }, false, "ERROR: DTM raster 'F' has 0 cols and 2 rows\n", 0},
      {"negative rows", 0, [](DtmFile& d) { d.rows = -1; }, false, "ERROR: DTM raster 'F' has 3 cols and -1 rows\n", 0},
      {"other version, rotated, no spacing", 0,
       [](DtmFile& d) {
         // A different version, a rotation and spacings that are not positive only cause warnings.
         // Both spacings are reset to 1.0 and all six cells are still read.
         d.version = 2.5f;
         d.rotation = 0.5;
         d.xdim = 0.0;
         d.ydim = -3.0;
       },
       true,
       "WARNING: expected 3.1 but version is 2.5\nWARNING: expected 0.0 but rotation is 0.5\n"
       "WARNING: xdim was 0. setting to 1.0\nWARNING: ydim was -3. setting to 1.0\n", 6},
      {"far more cells announced than held", 0,
       [](DtmFile& d) {
         // 100000 × 100000 cells are announced but six are held, so reading stops at the end of
         // the file with a warning and six points.
         d.cols = 100000;
         d.rows = 100000;
       },
       true, "WARNING: end-of-file after 6 of 100000 rows and 0 of 100000 cols. read 6 points\n", 6},
  };
  // The cut at 153 splits vertical_units, which occupies bytes 152 and 153, and the message names
  // that field. The cases that change the file instead check the messages and how many of the six
  // cells become points.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtmFile dtm;
    dtm.cells = cells_of<std::int16_t>({1, 2, 3, 4, 5, 6});
    if (c.change) c.change(dtm);
    std::string bytes = dtm.bytes();
    // A keep of 0 keeps every byte.
    if (c.keep) bytes.resize(c.keep);
    test::TempDir dir;
    const std::string path = dir.touch("dem.dtm", bytes);
    LASreaderDTM reader;
    const Read r = read_all(reader, path, dir);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.points.size(), c.points);
  }
}

}  // namespace
}  // namespace tinrise

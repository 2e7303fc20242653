// The EPSG table reader: CSV fields, columns found by name in any order,
// and damaged files that must neither crash nor be misread.
#include "geo/geo_epsg_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tinrise {
namespace {

TEST(GeoEpsgTable, SplitsQuotedFields) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"2056,\"CH1903+ / LV95\",9001", {"2056", "CH1903+ / LV95", "9001"}},
      {"1,\"a, b\",3", {"1", "a, b", "3"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"1,,3,", {"1", "", "3", ""}},
      {"", {""}},
      {"\"unclosed,quote", {"unclosed,quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

TEST(GeoEpsgTable, FindsRowsByCodeAndFieldsByName) {
  test::TempDir dir;
  // Columns in another order than the published tables, names padded, an
  // extra column, Windows line ends, and a code that only starts like 2056.
  const std::string path = dir.touch("pcs.csv",
                                     "EXTRA, UOM_CODE ,COORD_REF_SYS_NAME,COORD_REF_SYS_CODE\r\n"
                                     "x,9002,\"20560, not it\",20560\r\n"
                                     "y,9001,\"CH1903+ / LV95\",2056\r\n");
  GeoEpsgTable table;
  ASSERT_EQ(table.find(path, 2056), GeoEpsgTable::Found::row);
  int units = 0;
  EXPECT_TRUE(table.integer("UOM_CODE", units));
  EXPECT_EQ(units, 9001);
  EXPECT_EQ(table.text("COORD_REF_SYS_NAME"), "CH1903+ / LV95");
  EXPECT_EQ(table.row_text(), "y,9001,\"CH1903+ / LV95\",2056");
  double value = 0.0;
  EXPECT_FALSE(table.real("EXTRA", value));  // "y" is no number
  EXPECT_FALSE(table.integer("MISSING", units));
  EXPECT_EQ(table.find(path, 9999), GeoEpsgTable::Found::no_row);
  EXPECT_EQ(table.find(dir.file("absent.csv"), 2056), GeoEpsgTable::Found::no_file);
}

TEST(GeoEpsgTable, DamagedFilesAreNotMisread) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string text;
    GeoEpsgTable::Found found;
  };
  const std::string header = "COORD_REF_SYS_CODE,UOM_CODE\n";
  const Case cases[] = {
      {"empty file", "", GeoEpsgTable::Found::no_row},
      {"no code column", "CODE,UOM_CODE\n2056,9001\n", GeoEpsgTable::Found::no_row},
      {"binary junk", std::string("\0\xff\x01,\n\x80\x81", 7) + "2056", GeoEpsgTable::Found::no_row},
      // A line longer than any row is skipped, not grown into: the row
      // after it is still found.
      {"endless line first", header + std::string(100000, '7') + "\n2056,9001\n", GeoEpsgTable::Found::row},
      {"endless row", header + "2056," + std::string(100000, '1') + "\n", GeoEpsgTable::Found::no_row},
      {"row without line end", header + "2056,9001", GeoEpsgTable::Found::row},
      {"short row", header + "2056\n", GeoEpsgTable::Found::row},
      {"code with junk", header + "2056x,9001\n", GeoEpsgTable::Found::no_row},
  };
  for (const Case& c : cases) {
    const std::string path = dir.touch("pcs.csv", c.text);
    GeoEpsgTable table;
    EXPECT_EQ(table.find(path, 2056), c.found) << c.what;
    int units = 0;
    if (c.found == GeoEpsgTable::Found::row && c.text.find("2056,9001") != std::string::npos) {
      EXPECT_TRUE(table.integer("UOM_CODE", units)) << c.what;
      EXPECT_EQ(units, 9001) << c.what;
    } else {
      EXPECT_FALSE(table.integer("UOM_CODE", units)) << c.what;
    }
  }
}

}  // namespace
}  // namespace tinrise

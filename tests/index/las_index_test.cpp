// The spatial index on its own: the LAX bytes (both layouts) against a file
// written out byte by byte, read errors field by field, cell numbering,
// which cells a query selects, how their runs merge and are handed to a
// reader, and the checks that refuse an index that does not fit its file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "index/las_index.h"
#include "las/core/bytestream_array.h"
#include "support/lax_writer.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::LaxCell;
using test::LaxIndex;

// Root [0, 100] x [0, 100], two levels. Cell 5 is the lower-left quarter of
// the lower-left quarter ([0, 25]^2); cell 2 the lower-right quarter
// ([50, 100] x [0, 50]). 13 points: cell 5 holds 7 of them in two runs.
const std::uint8_t small_lax[] = {
    'L', 'A', 'S', 'X', 0, 0, 0, 0,                  // signature, version
    'L', 'A', 'S', 'S', 0, 0, 0, 0,                  // spatial signature, type quadtree
    'L', 'A', 'S', 'Q', 0, 0, 0, 0,                  // quadtree signature, version
    2, 0, 0, 0,                                      // levels
    0, 0, 0, 0, 0, 0, 0, 0,                          // level_index, implicit_levels
    0, 0, 0, 0, 0, 0, 0xC8, 0x42,                    // min_x 0, max_x 100
    0, 0, 0, 0, 0, 0, 0xC8, 0x42,                    // min_y 0, max_y 100
    'L', 'A', 'S', 'V', 0, 0, 0, 0,                  // runs signature, version
    2, 0, 0, 0,                                      // cells
    5, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0,              // cell 5: 2 runs, 7 points
    0, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 12, 0, 0, 0,  // [0, 3] [10, 12]
    2, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0,              // cell 2: 1 run, 6 points
    4, 0, 0, 0, 9, 0, 0, 0,                          // [4, 9]
};

// Mirrors small_lax: each cell is {cell index, points, inclusive runs}, and 4 + 3 points in cell 5
// plus 6 in cell 2 make the 13 points.
LaxIndex small_index() {
  LaxIndex index;
  index.levels = 2;
  index.min_x = index.min_y = 0;
  index.max_x = index.max_y = 100;
  index.cells = {{5, 7, {{0, 3}, {10, 12}}}, {2, 6, {{4, 9}}}};
  return index;
}

// Reads index bytes; the messages printed go to `err`.
bool read_index(LASindex& index, const Bytes& bytes, std::string& err) {
  ByteStreamInArray stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  testing::internal::CaptureStderr();
  const bool ok = index.read(stream);
  err = testing::internal::GetCapturedStderr();
  return ok;
}

LASindex read_ok(const LaxIndex& lax) {
  LASindex index;
  std::string err;
  EXPECT_TRUE(read_index(index, test::lax_bytes(lax), err)) << err;
  return index;
}

// Stands in for a reader: where it is, and seeks. Reading a record is
// points_done + 1.
struct FakeReader {
  std::int64_t points_done = 0;
  std::vector<std::int64_t> seeks;
  bool seek(std::int64_t target) {
    seeks.push_back(target);
    points_done = target;
    return true;
  }
};

// The point indices a reader visits through the selected runs.
std::vector<std::pair<std::int64_t, std::int64_t>> visited_runs(LASindex& index, FakeReader& reader) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  while (index.seek_candidate(reader)) {
    if (runs.empty() || runs.back().second + 1 != reader.points_done) {
      runs.push_back({reader.points_done, reader.points_done});
    } else {
      runs.back().second = reader.points_done;
    }
    reader.points_done++;
  }
  return runs;
}

TEST(LaxWriter, WritesTheFileByteByByte) {
  const Bytes expected(std::begin(small_lax), std::end(small_lax));
  EXPECT_EQ(test::lax_bytes(small_index()), expected);
  // The older layout: levels right after the spatial type.
  LaxIndex older = small_index();
  older.older_layout = true;
  Bytes older_expected = expected;
  // Removes bytes 16 to 24, the quadtree signature and version, so levels follow the spatial type
  // directly.
  older_expected.erase(older_expected.begin() + 16, older_expected.begin() + 24);
  EXPECT_EQ(test::lax_bytes(older), older_expected);
}

TEST(LASindex, ReadsBothLayouts) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older layout" : "with LASQ");
    Bytes bytes(std::begin(small_lax), std::end(small_lax));
    if (older) bytes.erase(bytes.begin() + 16, bytes.begin() + 24);
    LASindex index;
    std::string err;
    ASSERT_TRUE(read_index(index, bytes, err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(index.spatial->levels, 2u);
    EXPECT_EQ(index.spatial->min_x, 0.0f);
    EXPECT_EQ(index.spatial->max_x, 100.0f);
    EXPECT_EQ(index.spatial->max_y, 100.0f);
    ASSERT_EQ(index.interval->cells.size(), 2u);
    const LASinterval::Cell& cell5 = index.interval->cells.at(5);
    EXPECT_EQ(cell5.full, 7u);
    EXPECT_EQ(cell5.total, 7u);
    ASSERT_EQ(cell5.runs.size(), 2u);
    EXPECT_EQ(cell5.runs[1].start, 10u);
    EXPECT_EQ(cell5.runs[1].end, 12u);
    EXPECT_EQ(index.interval->cells.at(2).total, 6u);
    // The merge threshold is 1000 points even though the file does not carry it.
    EXPECT_EQ(index.interval->threshold, 1000);
    // The root and the lower-left quarter have children; the cells do not.
    EXPECT_TRUE(index.spatial->is_subdivided(0));
    EXPECT_TRUE(index.spatial->is_subdivided(1));
    EXPECT_FALSE(index.spatial->is_subdivided(2));
    EXPECT_FALSE(index.spatial->is_subdivided(5));
    std::string problem;
    // The runs cover points 0 to 12 exactly once, so 13 points fit.
    EXPECT_TRUE(index.fits(13, problem)) << problem;
  }
}

// Each cut ends inside one field, and the message names it, followed by the enclosing reader's
// message.
TEST(LASindex, ReadErrorsNameTheField) {
  const Bytes whole(std::begin(small_lax), std::end(small_lax));
  const std::string no_quadtree = "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n";
  const std::string no_interval = "ERROR (LASindex): reading LASinterval\n";
  struct Case {
    std::size_t length;  // the file cut after this many bytes
    std::string err;
  };
  const Case cases[] = {
      {0, "ERROR (LASindex): reading signature\n"},
      {6, "ERROR (LASindex): reading version\n"},
      {8, "ERROR (LASquadtree): reading LASspatial signature\n" + no_quadtree},
      {14, "ERROR (LASquadtree): reading LASspatial type\n" + no_quadtree},
      {16, "ERROR (LASquadtree): reading signature\n" + no_quadtree},
      {20, "ERROR (LASquadtree): reading version\n" + no_quadtree},
      {24, "ERROR (LASquadtree): reading levels\n" + no_quadtree},
      {28, "ERROR (LASquadtree): reading level_index\n" + no_quadtree},
      {32, "ERROR (LASquadtree): reading implicit_levels\n" + no_quadtree},
      {36, "ERROR (LASquadtree): reading min_x\n" + no_quadtree},
      {40, "ERROR (LASquadtree): reading max_x\n" + no_quadtree},
      {44, "ERROR (LASquadtree): reading min_y\n" + no_quadtree},
      {48, "ERROR (LASquadtree): reading max_y\n" + no_quadtree},
      {52, "ERROR (LASinterval): reading signature\n" + no_interval},
      {56, "ERROR (LASinterval): reading version\n" + no_interval},
      {60, "ERROR (LASinterval): reading number of cells\n" + no_interval},
      {64, "ERROR (LASinterval): reading cell index\n" + no_interval},
      {68, "ERROR (LASinterval): reading number of intervals in cell\n" + no_interval},
      {72, "ERROR (LASinterval): reading number of points in cell\n" + no_interval},
      {76, "ERROR (LASinterval): reading start 0 of interval\n" + no_interval},
      {80, "ERROR (LASinterval): reading end 0 of interval\n" + no_interval},
      {87, "ERROR (LASinterval): reading start 1 of interval\n" + no_interval},
      {88, "ERROR (LASinterval): reading end 1 of interval\n" + no_interval},
      {whole.size() - 1, "ERROR (LASinterval): reading end 0 of interval\n" + no_interval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LASindex index;
    std::string err;
    EXPECT_FALSE(read_index(index, Bytes(whole.begin(), whole.begin() + c.length), err));
    EXPECT_EQ(err, c.err);
  }
  struct Changed {
    std::size_t offset;
    const char* bytes;
    std::string err;
  };
  // Each change overwrites 4 bytes at the given offset of an otherwise whole file.
  const Changed changes[] = {
      {0, "LASY", "ERROR (LASindex): wrong signature LASY instead of 'LASX'\n"},
      {8, "LAS\0", "ERROR (LASquadtree): wrong LASspatial signature  LAS instead of 'LASS'\n" + no_quadtree},
      {12, "\1\0\0\0", "ERROR (LASquadtree): unknown LASspatial type 1\n" + no_quadtree},
      {52, "LASW", "ERROR (LASinterval): wrong signature LASW instead of 'LASV'\n" + no_interval},
  };
  for (const Changed& c : changes) {
    SCOPED_TRACE(c.offset);
    Bytes bytes = whole;
    std::copy(c.bytes, c.bytes + 4, bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    LASindex index;
    std::string err;
    EXPECT_FALSE(read_index(index, bytes, err));
    EXPECT_EQ(err, c.err);
  }
}

// Judging by the cases, the last three characters are replaced by "lax", in capitals only for
// "LAS" or "KPZ"; names shorter than three characters give "".
TEST(LASindex, LaxNameBesideThePointFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"tile.las", "tile.lax"},       {"tile.kpz", "tile.lax"},         {"TILE.LAS", "TILE.LAX"},
      {"TILE.KPZ", "TILE.LAX"},       {"tile.txt", "tile.lax"},         {"dir/Tile.LAS.las", "dir/Tile.LAS.lax"},
      {"a.b", "lax"},                 {"ab", ""},                       {"TILE.TXT", "TILE.lax"},
  };
  for (const auto& [name, lax] : cases) EXPECT_EQ(lax_file_name(name), lax) << name;
  EXPECT_EQ(lax_file_name(nullptr), "");
}

TEST(LASquadtree, CellNumberingAndLevels) {
  LASquadtree tree;
  const std::uint32_t offsets[] = {0, 1, 5, 21, 85, 341};
  // level_offset[l] is (4^l - 1) / 3, the number of cells on all levels above l; e.g. level 3
  // starts at 1 + 4 + 16 = 21.
  for (std::uint32_t l = 0; l < 6; l++) EXPECT_EQ(tree.level_offset[l], offsets[l]);
  // (4^16 - 1) / 3 still fits in 32 bits; it is the first cell number past level 15.
  EXPECT_EQ(tree.level_offset[16], 1431655765u);
  const std::pair<std::uint32_t, std::uint32_t> levels[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {20, 2}, {21, 3},
                                                            {1431655764, 15}, {1431655765, 15}};
  // A cell's level is the l with level_offset[l] <= cell < level_offset[l + 1]; numbers at or past
  // the limit stay at level 15.
  for (const auto& [cell, level] : levels) EXPECT_EQ(tree.get_level(cell), level) << cell;
  // 23 minus level 3's offset 21 gives index 2.
  EXPECT_EQ(tree.get_level_index(23, 3), 2u);
  std::uint32_t parent = 99;
  EXPECT_FALSE(tree.get_parent(0, parent));
  ASSERT_TRUE(tree.get_parent(4, parent));
  EXPECT_EQ(parent, 0u);
  // The parent's index is 6 / 4 = 1 on level 2, and 5 + 1 gives cell 6.
  ASSERT_TRUE(tree.get_parent(27, parent));  // level 3, index 6: child 2 of level-2 index 1
  EXPECT_EQ(parent, 6u);
  tree.levels = 15;
  EXPECT_EQ(tree.cell_index_limit(), 1431655765u);
  tree.levels = 16;
  // With 16 levels the limit, (4^17 - 1) / 3, no longer fits in 32 bits, so 0 is returned.
  EXPECT_EQ(tree.cell_index_limit(), 0u);
}

TEST(LASindex, QueriesSelectTheCellsTheAreaCanTouch) {
  LASindex index = read_ok(small_index());
  using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  struct Case {
    const char* what;
    std::function<bool(LASindex&)> query;
    bool selects;
    Runs runs;
  };
  const Case cases[] = {
      {"inside cell 5", [](LASindex& i) { return i.query_rectangle(1, 1, 10, 10); }, true, {{0, 3}, {10, 12}}},
      {"inside cell 2", [](LASindex& i) { return i.query_rectangle(60, 10, 70, 20); }, true, {{4, 9}}},
      {"a cell the index lacks", [](LASindex& i) { return i.query_rectangle(60, 60, 70, 70); }, false, {}},
      {"both cells, runs merged", [](LASindex& i) { return i.query_rectangle(1, 1, 99, 40); }, true, {{0, 12}}},
      {"upper x on the root's middle", [](LASindex& i) { return i.query_rectangle(10, 10, 50, 20); }, true,
       {{0, 3}, {10, 12}}},
      {"upper x past the middle", [](LASindex& i) { return i.query_rectangle(10, 10, 50.001, 20); }, true,
       {{0, 12}}},
      {"lower x on the middle", [](LASindex& i) { return i.query_rectangle(50, 10, 60, 20); }, true, {{4, 9}}},
      {"right of the root", [](LASindex& i) { return i.query_rectangle(100.5, 0, 200, 50); }, false, {}},
      {"upper x on the root's lower edge", [](LASindex& i) { return i.query_rectangle(-10, 0, 0, 50); }, false, {}},
      {"tile in cell 2", [](LASindex& i) { return i.query_tile(60, 0, 10); }, true, {{4, 9}}},
      {"tile ending on the middle", [](LASindex& i) { return i.query_tile(20, 0, 30); }, true, {{0, 3}, {10, 12}}},
      {"tile ending on the root's lower edge", [](LASindex& i) { return i.query_tile(-10, -10, 10); }, false, {}},
      // Its box [23, 37]^2 overlaps cell 5, but (25, 25) is 7.07 from the centre.
      {"circle whose rim misses cell 5", [](LASindex& i) { return i.query_circle(30, 30, 7); }, false, {}},
      {"circle reaching cell 5", [](LASindex& i) { return i.query_circle(30, 30, 7.1); }, true, {{0, 3}, {10, 12}}},
      {"circle around the middle", [](LASindex& i) { return i.query_circle(50, 25, 10); }, true, {{4, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.query(index), c.selects);
    FakeReader reader;
    // Starting away from the first run shows that each query seeks to its first run.
    reader.points_done = 7;  // wherever an earlier query left it
    EXPECT_EQ(visited_runs(index, reader), c.runs);
  }
}

TEST(LASindex, RunsOfSeveralCellsMergeAcrossGapsUpTo1000) {
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs5, runs2;
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  };
  // The gap is the next start minus the previous end: 1500 - 999 = 501 merges, 2001 - 999 = 1002
  // does not.
  const Case cases[] = {
      {{{0, 999}}, {{1500, 2999}}, {{0, 2999}}},                  // gap 501
      {{{0, 999}}, {{2001, 2999}}, {{0, 999}, {2001, 2999}}},     // gap 1002
      {{{0, 999}}, {{1999, 2999}}, {{0, 2999}}},                  // gap exactly 1000
      {{{0, 999}}, {{2000, 2999}}, {{0, 999}, {2000, 2999}}},     // 1001
      {{{0, 500}, {5000, 6000}}, {{100, 200}, {5100, 7000}}, {{0, 500}, {5000, 7000}}},  // overlapping runs
  };
  for (const Case& c : cases) {
    LaxIndex lax = small_index();
    lax.cells[0].runs = c.runs5;
    lax.cells[1].runs = c.runs2;
    LASindex index = read_ok(lax);
    ASSERT_TRUE(index.query_rectangle(1, 1, 99, 40));
    // full stays the sum of the cells' stated points, 7 + 6, whatever the runs span.
    EXPECT_EQ(index.full, 13u);
    FakeReader reader;
    EXPECT_EQ(visited_runs(index, reader), c.merged);
    // One seek per merged run, none where the reader already stands.
    EXPECT_EQ(reader.seeks.size(), c.merged.size() - (c.merged.front().first == 0 ? 1 : 0));
  }
  // A single cell's runs are used as they are, small gaps and all.
  LaxIndex lax = small_index();
  lax.cells[0].runs = {{0, 999}, {1500, 2999}};
  LASindex index = read_ok(lax);
  ASSERT_TRUE(index.query_rectangle(1, 1, 10, 10));
  FakeReader reader;
  EXPECT_EQ(visited_runs(index, reader), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 999}, {1500, 2999}}));
  // total counts the points the selected runs span: 1000 + 1500.
  EXPECT_EQ(index.total, 2500u);
}

TEST(LASindex, AQueryThatSelectsNothingDropsTheRunsOfTheOneBefore) {
  LASindex index = read_ok(small_index());
  ASSERT_TRUE(index.query_rectangle(1, 1, 99, 40));
  FakeReader reader;
  ASSERT_TRUE(index.seek_candidate(reader));
  // A query that selects nothing must not leave the earlier runs to be read.
  EXPECT_FALSE(index.query_rectangle(60, 60, 70, 70));
  EXPECT_FALSE(index.seek_candidate(reader));
}

TEST(LASindex, AFailedSeekEndsTheCandidates) {
  // Every seek fails, so the first run, starting at point 4, cannot be reached.
  struct Refusing : FakeReader {
    bool seek(std::int64_t) { return false; }
  };
  LASindex index = read_ok(small_index());
  ASSERT_TRUE(index.query_rectangle(60, 10, 70, 20));
  Refusing reader;
  EXPECT_FALSE(index.seek_candidate(reader));
  EXPECT_TRUE(index.seek_failed());
  // start keeps the point the failed seek aimed at, for the reader's error message.
  EXPECT_EQ(index.start, 4u);
}

TEST(LASindex, RefusesAnIndexThatDoesNotFitItsFile) {
  struct Case {
    const char* what;
    std::function<void(LaxIndex&)> change;
    std::int64_t point_count;
    std::string problem;
  };
  const Case cases[] = {
      {"fits", [](LaxIndex&) {}, 13, ""},
      {"runs past the last point", [](LaxIndex&) {}, 12, "run 1 of cell 5 ends at point 12, past the last point"},
      {"more points than the runs say", [](LaxIndex&) {}, 14, "its cells hold 13 points instead of 14"},
      {"cell beyond the levels", [](LaxIndex& l) { l.cells[1].cell_index = 21; }, 13,
       "cell 21 is out of range for 2 levels"},
      {"negative cell", [](LaxIndex& l) { l.cells[1].cell_index = -3; }, 13, "cell -3 is out of range for 2 levels"},
      {"cell inside another",
       [](LaxIndex& l) {
         // Cell 5 is a child of cell 1, so listing cell 1 as well would index the same area twice.
         l.cells.push_back({1, 0, {}});
       },
       13, "cell 1 contains other cells"},
      {"cell listed twice", [](LaxIndex& l) { l.cells[1].cell_index = 5; }, 13, "cell 5 is listed twice"},
      {"runs not in file order", [](LaxIndex& l) { l.cells[0].runs = {{10, 12}, {0, 3}}; }, 13,
       "run 1 of cell 5 is out of order"},
      {"overlapping runs of one cell", [](LaxIndex& l) { l.cells[0].runs = {{0, 10}, {10, 12}}; }, 13,
       "run 1 of cell 5 is out of order"},
      {"reversed run", [](LaxIndex& l) { l.cells[1].runs = {{9, 4}}; }, 13, "run 0 of cell 2 is out of order"},
      {"more points than the runs span", [](LaxIndex& l) { l.cells[1].points = 7, l.cells[0].points = 6; }, 13,
       "cell 2 has 7 points in runs of 6"},
      {"points in no run",
       [](LaxIndex& l) {
         // 6 + 7 points still make 13, but points 9 and 10 lie in no run while 11 and 12 lie in
         // two; the first uncovered point is reported.
         l.cells[0].runs = {{0, 3}, {11, 12}};
         l.cells[0].points = 6;
         l.cells[1].runs = {{4, 8}, {11, 12}};
         l.cells[1].points = 7;
       },
       13, "point 9 lies in no run"},
      // Few runs over many points are checked another way than a bitmap.
      {"many points in few runs",
       [](LaxIndex& l) {
         // Cell 3 lists 0 points over [0, 10]; a run may cover points another cell already holds.
         l.cells = {{5, 60000, {{0, 59999}}}, {2, 40000, {{60000, 99999}}}, {3, 0, {{0, 10}}}};
       },
       100000, ""},
      {"a gap among many points",
       [](LaxIndex& l) {
         // 50000 + 49999 + 1 makes 100000, so only the coverage check can find point 50000
         // missing.
         l.cells = {{5, 50000, {{0, 49999}}}, {2, 49999, {{50001, 99999}}}, {3, 1, {{0, 10}}}};
       },
       100000, "point 50000 lies in no run"},
      {"a gap at a word's first bit",
       [](LaxIndex& l) {
         // Points 0 to 63 fill exactly 64 bits, so the missing point 64 is the first bit of the
         // next 64-bit word.
         l.cells = {{5, 64, {{0, 63}}}, {2, 35, {{65, 99}}}, {3, 1, {{0, 10}}}};
       },
       100, "point 64 lies in no run"},
      {"16 levels", [](LaxIndex& l) { l.levels = 16; }, 13, "16 levels are more than 15"},
      {"no cells for a file with points", [](LaxIndex& l) { l.cells.clear(); }, 13,
       "its cells hold 0 points instead of 13"},
      {"no cells for an empty file", [](LaxIndex& l) { l.cells.clear(); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaxIndex lax = small_index();
    c.change(lax);
    LASindex index = read_ok(lax);
    std::string problem;
    EXPECT_EQ(index.fits(c.point_count, problem), c.problem.empty());
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(LASindex, AnIndexWithoutCellsSelectsNothing) {
  LaxIndex lax = small_index();
  lax.cells.clear();
  // Without cells the query must stop before descending, which at 15 levels would take far too
  // long.
  lax.levels = 15;  // a descent to the deepest level would visit 4^15 cells
  LASindex index = read_ok(lax);
  EXPECT_FALSE(index.query_rectangle(0, 0, 100, 100));
  EXPECT_FALSE(index.query_circle(50, 50, 100));
  FakeReader reader;
  EXPECT_FALSE(index.seek_candidate(reader));
}

}  // namespace
}  // namespace tinrise

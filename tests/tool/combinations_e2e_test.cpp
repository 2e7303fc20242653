// Options a user combines: kept input (standard input, -stored) of every point
// type and beside on-the-fly buffering gives what reading the file gives, and
// combinations that cannot work are refused with one error line before
// anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::read_file_bytes;
using test::run_binary;

std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// Two halves of a real survey side by side, as tiles.
struct Tiles {
  Tiles() {
    const auto west = run_binary({"-i", real("simple.las"), "-keep_x", "635000", "637300",
                                  "-do_not_store_in_user_data", "-o", dir.file("west.las"), "-quiet"});
    const auto east = run_binary({"-i", real("simple.las"), "-keep_x", "637300", "640000",
                                  "-do_not_store_in_user_data", "-o", dir.file("east.las"), "-quiet"});
    EXPECT_EQ(west.status + east.status, 0);
  }
  test::TempDir dir;
};

// The same output from the file and from its kept copy: standard input and
// -stored, for LAS 1.2 records and for the point types of LAS 1.4 (which
// only the layered compressor takes), compressed or not.
TEST(Combinations, KeptInputGivesWhatTheFileGives) {
  for (const char* sample : {"simple.las", "test1_4.las", "1.2-with-color.chunked.kpz"}) {
    SCOPED_TRACE(sample);
    test::TempDir dir;
    const auto plain = run_binary({"-i", real(sample), "-o", dir.file("plain.las"), "-quiet"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto stored = run_binary({"-i", real(sample), "-stored", "-o", dir.file("stored.las"), "-quiet"});
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.err, "");
    EXPECT_EQ(read_file_bytes(dir.file("stored.las")), read_file_bytes(dir.file("plain.las")));
    const auto piped = run_binary({"-stdin", "-o", dir.file("piped.las"), "-quiet"}, "",
                                  test::read_whole_file(real(sample)));
    if (std::string(sample).find("chunked") != std::string::npos) {
      // Chunks of varying size are found through the table at the file's
      // end, which a pipe cannot seek to.
      EXPECT_EQ(piped.status, 1);
      EXPECT_EQ(piped.err,
                "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...\n"
                "ERROR: 'variably chunked points need their chunk table' after 0 of 1065 points\n");
      continue;
    }
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(read_file_bytes(dir.file("piped.las")), read_file_bytes(dir.file("plain.las")));
  }
}

// A buffered tile's output holds the tile's own points, kept in memory or not.
TEST(Combinations, StoredBufferedTilesHoldTheirOwnPoints) {
  Tiles tiles;
  const std::string west = tiles.dir.file("west.las"), east = tiles.dir.file("east.las");
  const auto plain = run_binary({"-i", west, east, "-buffered", "50", "-odir", tiles.dir.dir(), "-odix", "_b", "-quiet"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto stored = run_binary({"-i", west, east, "-buffered", "50", "-stored", "-odir", tiles.dir.dir(), "-odix",
                                  "_s", "-quiet"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  for (const char* tile : {"west", "east"}) {
    const std::string name = tiles.dir.file(std::string(tile) + "_s.las");
    EXPECT_EQ(test::validate_point_file(name), "") << tile;
    EXPECT_EQ(read_file_bytes(name), read_file_bytes(tiles.dir.file(std::string(tile) + "_b.las"))) << tile;
  }
}

TEST(Combinations, ThoseThatCannotWorkAreRefusedBeforeAnythingIsWritten) {
  Tiles tiles;
  const std::string west = tiles.dir.file("west.las"), east = tiles.dir.file("east.las");
  const auto text = run_binary({"-i", west, "-o", tiles.dir.file("west.txt"), "-oparse", "xyzc", "-quiet"});
  ASSERT_EQ(text.status, 0);
  struct Case {
    std::vector<std::string> args;
    bool piped;
    std::string last_line;
  };
  const std::string lay_warning_start = "WARNING: do not expect LAY files to work across different versions\n";
  const Case cases[] = {
      {{"-stdin", "-buffered", "50", "-neighbors", east, "-o", "out.las"}, true,
       "ERROR: cannot use '-buffered' for piped input\n"},
      {{"-stdin", "-classify_above", "2", "9", "-olay"}, true, "ERROR: cannot use '-olay' for piped input\n"},
      {{"-i", "west.txt", "-iparse", "xyzc", "-classify_above", "2", "9", "-olay"}, false,
       "ERROR: cannot use '-olay' for 'west.txt': LAY files record changes of LAS and .kpz files only\n"},
      {{"-i", west, east, "-merged", "-ilay", "-o", "out.las"}, false,
       "ERROR: on-the-fly merging and '-ilay' cannot currently be combined.\n"},
      {{"-i", west, east, "-merged", "-classify_above", "2", "9", "-olay"}, false,
       "ERROR: on-the-fly merging and '-olay' cannot currently be combined.\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto before = std::distance(std::filesystem::directory_iterator(tiles.dir.dir()), {});
    const auto r = run_binary(c.args, tiles.dir.dir(), c.piped ? test::read_whole_file(west) : "");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), c.last_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line);
    // The only other lines are the four of the LAY warning.
    if (r.err.size() != c.last_line.size()) {
      EXPECT_EQ(r.err.rfind(lay_warning_start, 0), 0u) << r.err;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tiles.dir.dir()), {}), before);
  }
}

}  // namespace
}  // namespace tinrise

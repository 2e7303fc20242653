// Inputs that fuzzing found to break the tool (tests/fuzz/README.md lists
// them), run on the built binary: each now ends with its message and status,
// and a refused input leaves no output behind. The same files are in the
// fuzz corpora, whose replay also checks memory use.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

const std::string damaged = std::string(TINRISE_TEST_DATA) + "/damaged/";

struct FindingCase {
  const char* file;  // in tests/data/damaged, copied into a fresh directory
  const char* output;
  std::vector<std::string> options;
  int status;
  std::string err;  // standard error, exactly
  bool output_written;
};

TEST(FuzzFindings, EachEndsWithItsMessageAndStatus) {
  const FindingCase cases[] = {
      // A 2 KB file whose header announces 939524196 points: the ground pass
      // reserved room for all of them (11 GB) before reading the 60 that are there.
      {"huge-point-count.las",
       "out.las",
       {},
       0,
       "WARNING: end-of-file after 60 of 939524196 points\n"
       "only 1 points match classification_mask 4. copying 'huge-point-count.las' ...\n"
       "WARNING: end-of-file after 60 of 939524196 points\n",
       true},
      // A LAS 1.4 chunk whose layer of returns and x and y has 0 bytes: the
      // decoder read on without a stream (null pointer).
      {"empty-xy-layer.kpz", "out.las", {}, 1, "ERROR: 'chunk with index 1 of 2 is corrupt' after 16 of 40 points\n", false},
      {"empty-xy-layer.kpz",
       "out.kpz",
       {"-classify_between", "0.5", "2", "3"},
       1,
       "ERROR: 'chunk with index 1 of 2 is corrupt' after 16 of 40 points\n",
       false},
      // A compressor record that lists the extra-bytes item twice: the second
      // freed the first one's bytes, which the decoder then wrote (use after free).
      {"duplicate-extra-bytes-item.kpz",
       "out.las",
       {},
       1,
       "ERROR: unknown point type 7 with point size 39\n"
       "ERROR: cannot open lasreaderlas with file name 'duplicate-extra-bytes-item.kpz'\n"
       "ERROR: could not open lasreader\n",
       false},
      // GPS times that are not numbers, written to Terrasolid BIN: the time's
      // conversion to 32-bit ticks was undefined; such a time is written as 0.
      {"nan-gps-time.las",
       "out.bin",
       {"-keep_class", "1", "2", "-stored"},
       0,
       "WARNING: end-of-file after 80 of 100 points\n"
       "only 3 points match classification_mask 4. copying 'nan-gps-time.las' ...\n",
       true},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    std::filesystem::copy_file(damaged + c.file, dir.file(c.file));
    std::vector<std::string> args{"-i", c.file, "-o", c.output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::RunResult r = test::run_binary(args, dir.file(""));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(dir.file(c.output)), c.output_written);
    const std::string extension = std::filesystem::path(c.output).extension().string();
    if (c.output_written && (extension == ".las" || extension == ".kpz")) {
      EXPECT_EQ(test::validate_point_file(dir.file(c.output)), "");
    }
  }
}

}  // namespace
}  // namespace tinrise

// Inputs that fuzzing found to break the tool (tests/fuzz/README.md lists
// them), run on the built binary: each now ends with its message and status,
// and a refused input leaves no output behind. The same files are in the
// fuzz corpora, whose replay also checks memory use.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

const std::string damaged = std::string(TINRISE_TEST_DATA) + "/damaged/";

struct FindingCase {
  const char* file;  // in tests/data/damaged, copied into a fresh directory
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
       {},
       0,
       "WARNING: end-of-file after 60 of 939524196 points\n"
       "only 1 points match classification_mask 4. copying 'huge-point-count.las' ...\n"
       "WARNING: end-of-file after 60 of 939524196 points\n"
       "WARNING: written 60 points but expected 939524196 points\n",
       true},
      // A LAS 1.4 chunk whose layer of returns and x and y has 0 bytes: the
      // decoder read on without a stream (null pointer).
      {"empty-xy-layer.kpz", {}, 1, "ERROR: 'chunk with index 1 of 2 is corrupt' after 16 of 40 points\n", false},
      {"empty-xy-layer.kpz",
       {"-classify_between", "0.5", "2", "3"},
       1,
       "ERROR: 'chunk with index 1 of 2 is corrupt' after 16 of 40 points\n",
       false},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    std::filesystem::copy_file(damaged + c.file, dir.file(c.file));
    std::vector<std::string> args{"-i", c.file, "-o", "out.las"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::RunResult r = test::run_binary(args, dir.file(""));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(dir.file("out.las")), c.output_written);
  }
}

}  // namespace
}  // namespace tinrise

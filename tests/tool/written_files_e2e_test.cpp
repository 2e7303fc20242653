// Files the tool writes always describe their own bytes: headers of damaged or
// unusual inputs, z replaced on the copy path. Inputs are
// built byte by byte from a real survey; outputs are read back byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::put;
using test::read_file_bytes;
using test::run_binary;

const std::string real = std::string(TINRISE_TEST_DATA) + "/real/";

struct Layout {
  std::uint16_t header_size;
  std::uint32_t offset;
  std::uint16_t record_length;
  std::uint64_t count;
};

Layout layout_of(const Bytes& b) {
  const bool extended = b[25] >= 4;
  return {get<std::uint16_t>(b, 94), get<std::uint32_t>(b, 96), get<std::uint16_t>(b, 105),
          extended && get<std::uint32_t>(b, 107) == 0 ? get<std::uint64_t>(b, 247) : get<std::uint32_t>(b, 107)};
}

Bytes records_of(const Bytes& b) {
  const Layout l = layout_of(b);
  return Bytes(b.begin() + l.offset, b.begin() + l.offset + static_cast<std::size_t>(l.count) * l.record_length);
}

// Runs the tool on `input` (bytes) and returns the output's bytes.
struct ToolRun {
  ToolRun(const Bytes& input, std::vector<std::string> options) {
    test::write_file_bytes(dir.file("in.las"), input);
    std::vector<std::string> args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
    args.insert(args.end(), options.begin(), options.end());
    result = run_binary(args);
    output = read_file_bytes(dir.file("out.las"));
    if (result.status == 0) {
      std::string joined;
      for (const std::string& option : options) joined += " " + option;
      EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "") << "options:" << joined;
    }
  }
  test::TempDir dir;
  test::RunResult result;
  Bytes output;
};

TEST(WrittenFiles, HeaderMatchesTheRecordsWritten) {
  const Bytes simple = read_file_bytes(real + "simple.las");
  ASSERT_EQ(layout_of(simple).header_size, 227);
  ASSERT_EQ(layout_of(simple).record_length, 34);

  // A LAS 1.3 header that claims 227 bytes: the output has the 8-byte
  // waveform field and says so, and its records start where it says.
  Bytes short_header = simple;
  short_header[25] = 3;
  const ToolRun v13(short_header, {"-do_not_store_in_user_data", "-quiet"});
  EXPECT_EQ(v13.result.status, 0) << v13.result.err;
  // (each of the passes opens the input and warns)
  EXPECT_EQ(v13.result.err.rfind("WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n", 0), 0u);
  EXPECT_EQ(v13.result.err.find("ERROR"), std::string::npos);
  ASSERT_GT(v13.output.size(), 235u);
  EXPECT_EQ(layout_of(v13.output).header_size, 235);
  EXPECT_EQ(layout_of(v13.output).offset, layout_of(simple).offset + 8);
  EXPECT_EQ(records_of(v13.output), records_of(simple));
  EXPECT_EQ(v13.output.size(), layout_of(v13.output).offset + records_of(simple).size());

  // A record length shorter than point type 3 needs is read as 34 bytes:
  // the output says 34.
  Bytes short_records = simple;
  put<std::uint16_t>(short_records, 105, 30);
  const ToolRun short_run(short_records, {"-do_not_store_in_user_data", "-quiet"});
  EXPECT_EQ(short_run.result.status, 0) << short_run.result.err;
  EXPECT_EQ(short_run.result.err.rfind("WARNING: point size 30 too small by 4 bytes for point type 3.", 0), 0u);
  EXPECT_EQ(layout_of(short_run.output).record_length, 34);
  EXPECT_EQ(records_of(short_run.output), records_of(simple));
  EXPECT_EQ(short_run.output.size(), layout_of(short_run.output).offset + records_of(simple).size());
}

TEST(WrittenFiles, ReplacedZIsZeroWhateverTheOffset) {
  // Every point of this LAS 1.4 survey is ground, so it takes the copy path;
  // its z offset over its z scale lies far outside 32 bits.
  const Bytes survey = read_file_bytes(real + "test1_4.las");
  ASSERT_GT(get<double>(survey, 171) / get<double>(survey, 147), 2147483647.0);
  const ToolRun run(survey, {"-replace_z", "-quiet"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const test::ReadBack back = test::read_las(run.dir.file("out.las"));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.z.size(), 1000u);
  for (double z : back.z) ASSERT_EQ(z, 0.0);
  EXPECT_EQ(get<double>(run.output, 171), 0.0);  // z offset
  EXPECT_EQ(get<double>(run.output, 211), 0.0);  // max z
  EXPECT_EQ(get<double>(run.output, 219), 0.0);  // min z
}

TEST(WrittenFiles, PointCountBeyondTheSignedRangeIsDamage) {
  Bytes survey = read_file_bytes(real + "test1_4.las");
  put<std::uint32_t>(survey, 107, 0);
  put<std::uint64_t>(survey, 247, (std::uint64_t{1} << 63) + 5);
  const ToolRun run(survey, {"-quiet"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err.rfind("WARNING: header.extended_number_of_point_records is 9223372036854775813, beyond any "
                                 "file.\n"
                                 "         reading the 1000 points that are there\n",
                                 0),
            0u);
  EXPECT_EQ(run.result.err.find("ERROR"), std::string::npos);
  EXPECT_EQ(layout_of(run.output).count, 1000u);
  EXPECT_EQ(test::read_las(run.dir.file("out.las")).z.size(), 1000u);
}

// Output to standard output cannot be patched where it is written: a run
// whose counts or box are known only at the end completes it first.
TEST(WrittenFiles, PipedOutputAgreesWithItsRecords) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* standard_input;
  };
  const std::string simple = real + "simple.las";
  const std::vector<std::string> area = {"-inside", "637200", "849000", "638000", "849500"};
  std::vector<Case> cases = {
      {"area query, LAS", {"-i", simple, "-stdout"}, nullptr},
      {"area query, .kpz", {"-i", simple, "-stdout", "-okpz"}, nullptr},
      {"text input", {"-i", real + "test.pts", "-ipts", "-stdout"}, nullptr},
      {"standard input, dropped points", {"-stdin", "-stdout", "-drop_below", "1"}, "simple.las"},
      {"standard input, area query", {"-stdin", "-stdout", "-okpz"}, "simple.kpz"},
  };
  cases[4].args.insert(cases[4].args.end(), area.begin(), area.end());
  cases[0].args.insert(cases[0].args.end(), area.begin(), area.end());
  cases[1].args.insert(cases[1].args.end(), area.begin(), area.end());
  test::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    const std::string input = c.standard_input ? test::read_whole_file(real + c.standard_input) : "";
    const auto run = run_binary(args, "", input);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << c.what << ": " << run.err;
    test::write_file_bytes(dir.file("piped"), Bytes(run.out.begin(), run.out.end()));
    EXPECT_EQ(test::validate_point_file(dir.file("piped")), "") << c.what;
  }
}

// The validator every end-to-end test runs on its outputs finds each kind of
// disagreement between a header and its records (a real survey, changed byte
// by byte).
TEST(WrittenFiles, ValidatorFindsEachDisagreement) {
  const Bytes simple = read_file_bytes(real + "simple.las");
  struct Case {
    const char* what;
    void (*change)(Bytes&);
    const char* complaint;  // the beginning of the validator's answer
  };
  const Case cases[] = {
      {"untouched", [](Bytes&) {}, ""},
      {"count", [](Bytes& b) { put<std::uint32_t>(b, 107, 1064); }, "header says 1064 points, records hold 1065"},
      {"by return", [](Bytes& b) { put<std::uint32_t>(b, 111, get<std::uint32_t>(b, 111) - 1); },
       "header says 924 points of return 1, records hold 925"},
      {"box", [](Bytes& b) { put<double>(b, 211, get<double>(b, 211) - 0.5); }, "header's z range"},
      {"size", [](Bytes& b) { b.push_back(0); }, "36211 bytes of records are not whole records of 34 bytes"},
      {"records", [](Bytes& b) { b.resize(b.size() - 34); }, "header says 1065 points, records hold 1064"},
      {"chain", [](Bytes& b) { put<std::uint32_t>(b, 100, get<std::uint32_t>(b, 100) + 1); }, "VLR 0 of 1 starts"},
      {"record length", [](Bytes& b) { put<std::uint16_t>(b, 105, 30); }, "point type 3 with record length 30"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Bytes b = simple;
    c.change(b);
    test::write_file_bytes(dir.file("f.las"), b);
    const std::string complaint = test::validate_point_file(dir.file("f.las"));
    EXPECT_EQ(complaint.substr(0, std::strlen(c.complaint)), c.complaint) << c.what << ": " << complaint;
    if (*c.complaint == 0) {
      EXPECT_EQ(complaint, "") << c.what;
    }
  }
  // Compressed: the decoded records are counted.
  EXPECT_EQ(test::validate_point_file(real + "simple.kpz"), "");
  Bytes compressed = read_file_bytes(real + "simple.kpz");
  put<std::uint32_t>(compressed, 115, get<std::uint32_t>(compressed, 115) + 1);
  test::write_file_bytes(dir.file("f.kpz"), compressed);
  EXPECT_EQ(test::validate_point_file(dir.file("f.kpz")), "header says 115 points of return 2, records hold 114");
}

}  // namespace
}  // namespace tinrise

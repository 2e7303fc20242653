// Layers end to end on the built tool: a run with -olay, then the input read
// through its LAY file, gives record for record what the same run writes as
// a new file; a second -olay run appends; refusals, and LAY files that are
// missing, damaged, truncated or belong to another file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "las/io/las_reader_las.h"
#include "las/io/las_writer_las.h"
#include "support/las_bytes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::run_binary;
namespace fs = std::filesystem;

const std::string lay_warning =
    "WARNING: do not expect LAY files to work across different versions\n"
    "         of Pelotrax. the layer feature of Pelotrax is still in development and\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

// The point records of a LAS file the tool wrote, read at the header's own
// offsets once the file is found to agree with its header.
std::vector<Bytes> records_of(const std::string& path) {
  EXPECT_EQ(test::validate_point_file(path), "") << path;
  const Bytes bytes = test::read_file_bytes(path);
  std::vector<Bytes> records;
  if (bytes.size() < 227) return records;
  const std::uint32_t offset = get<std::uint32_t>(bytes, 96);
  const std::uint16_t length = get<std::uint16_t>(bytes, 105);
  std::uint64_t count = get<std::uint32_t>(bytes, 107);
  if (count == 0 && bytes[25] >= 4) count = get<std::uint64_t>(bytes, 247);
  for (std::uint64_t i = 0; i < count && offset + (i + 1) * length <= bytes.size(); i++) {
    records.emplace_back(bytes.begin() + offset + i * length, bytes.begin() + offset + (i + 1) * length);
  }
  return records;
}

// The real sample (a survey with ground, buildings and vegetation) rewritten
// as point type 1, 3 or 6, uncompressed or compressed; each point keeps its
// fields (LAS 1.4 fields come from the legacy ones).
void write_sample_as(const std::string& path, int type, bool compressed) {
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open((std::string(TINRISE_TEST_DATA) + "/real/simple.las").c_str()));
  LASheader header;
  header.point_data_format = static_cast<std::uint8_t>(type);
  header.point_data_record_length = static_cast<std::uint16_t>(type == 1 ? 28 : type == 3 ? 34 : 30);
  if (type >= 6) {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
  }
  header.file_source_ID = 7;
  header.x_scale_factor = reader.header.x_scale_factor;
  header.y_scale_factor = reader.header.y_scale_factor;
  header.z_scale_factor = reader.header.z_scale_factor;
  header.x_offset = reader.header.x_offset;
  header.y_offset = reader.header.y_offset;
  header.z_offset = reader.header.z_offset;
  LASwriterLAS writer;
  const std::uint16_t compressor = compressed ? (type >= 6 ? 3 : 2) : 0;
  ASSERT_TRUE(writer.open(path.c_str(), &header, compressor));
  LASpoint point;
  ASSERT_TRUE(point.init(&header, type, header.point_data_record_length, &header));
  while (reader.next_point()) {
    point = reader.point;
    writer.put_point(point);
    writer.tally_point(point);
  }
  writer.patch_header(&header, true);
  writer.close();
}

struct Input {
  const char* name;
  int type;
  bool compressed;
};

const Input inputs[] = {
    {"type1.las", 1, false}, {"type1.kpz", 1, true}, {"type3.las", 3, false},
    {"type3.kpz", 3, true},  {"type6.las", 6, false}, {"type6.kpz", 6, true},
};

// The inputs, written once for all tests.
class LayerInputs : public ::testing::Environment {
 public:
  static inline std::string directory;
  void SetUp() override {
    dir = std::make_unique<test::TempDir>();
    directory = dir->dir();
    for (const Input& input : inputs) write_sample_as(dir->file(input.name), input.type, input.compressed);
  }
  void TearDown() override { dir.reset(); }

 private:
  std::unique_ptr<test::TempDir> dir;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LayerInputs);

// A working copy of an input, with a second copy under another name as the
// ground file of the reading run.
struct Workspace {
  test::TempDir dir;
  std::string input, ground, extension;
  explicit Workspace(const Input& source) {
    const std::string name = source.name;
    extension = name.substr(name.rfind('.'));
    input = dir.file("in" + extension);
    ground = dir.file("ground" + extension);
    fs::copy_file(LayerInputs::directory + "/" + name, input);
    fs::copy_file(input, ground);
  }
  std::string lay() const { return dir.file("in.lay"); }
  // The input read through its LAY file by a run that changes nothing: in
  // ground-file mode every point goes through the height pass and, with no
  // storage, is written as read.
  test::RunResult read_through_layers(const std::string& output) const {
    return run_binary({"-i", input, "-ilay", "-ground_points", ground, "-do_not_store_in_user_data", "-o", output,
                       "-quiet"});
  }
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

test::RunResult run_tool(const std::string& input, const std::string& options, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-i", input};
  for (const std::string& word : split(options)) args.push_back(word);
  args.insert(args.end(), more.begin(), more.end());
  return run_binary(args);
}

// One run of the tool, by its options.
const char* const runs[] = {
    "",  // heights into user data
    "-scale_u 4",
    "-replace_z",
    "-classify_below 0.5 7 -classify_between 0.5 2 3 -classify_between 2 5 4 -classify_above 5 5",
    "-classify_between 1 3 4 -ignore_class 2 6 -scale_u 20",
    "-drop_below 0.3 -do_not_store_in_user_data",
    "-drop_above 6 -replace_z",
    "-drop_between 1 3 -classify_above 5 9",
    "-drop_below 2 -ignore_class 1",
    "-keep_class 1 2 -classify_above 2 8",
    "-translate_z 1.5 -drop_class 6 -replace_z",
    "-keep_first -set_point_source 9 -drop_above 9",
};

class LayerEquivalence : public ::testing::TestWithParam<std::tuple<Input, const char*>> {};

TEST_P(LayerEquivalence, ReadingThroughTheLayFileGivesTheRewrittenPoints) {
  const auto& [source, options] = GetParam();
  Workspace w(source);
  const std::string rewritten = w.dir.file("rewritten.las");
  const test::RunResult full = run_tool(w.input, options, {"-o", rewritten, "-quiet"});
  ASSERT_EQ(full.status, 0) << full.err;

  const test::RunResult layered = run_tool(w.input, options, {"-olay", "-quiet"});
  ASSERT_EQ(layered.status, 0) << layered.err;
  EXPECT_EQ(layered.err, lay_warning);
  ASSERT_TRUE(fs::exists(w.lay()));
  // Only the LAY file is written: the input stays as it was.
  EXPECT_EQ(test::read_file_bytes(w.input), test::read_file_bytes(w.ground));
  EXPECT_FALSE(fs::exists(w.dir.file("in_1.las")));

  const std::string applied = w.dir.file("applied.las");
  const test::RunResult read = w.read_through_layers(applied);
  ASSERT_EQ(read.status, 0) << read.err;
  const std::vector<Bytes> expected = records_of(rewritten);
  const std::vector<Bytes> actual = records_of(applied);
  ASSERT_GT(expected.size(), 100u);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); i++) ASSERT_EQ(actual[i], expected[i]) << "record " << i;
}

// Named by input and run: type3_kpz_run4 is the fifth run on type3.kpz.
std::string case_name(const ::testing::TestParamInfo<LayerEquivalence::ParamType>& info) {
  std::string name = std::get<0>(info.param).name;
  name[name.find('.')] = '_';
  return name + "_run" + std::to_string(info.index % std::size(runs));
}

INSTANTIATE_TEST_SUITE_P(RunsAndInputs, LayerEquivalence,
                         ::testing::Combine(::testing::ValuesIn(inputs), ::testing::ValuesIn(runs)), case_name);

// A run that finds the LAY file of an earlier one (-ilay with -olay) adds its
// layers behind those; reading the input through all of them gives what the
// two runs give one after the other on rewritten files.
TEST(LayerAppending, ASecondRunAppendsAndReadsAsTheTwoRunsChained) {
  for (const Input& source : {inputs[2], inputs[5]}) {
    SCOPED_TRACE(source.name);
    Workspace w(source);
    const std::string first = "-classify_between 2 5 4 -scale_u 5";
    const std::string second = "-drop_above 15 -replace_z -classify_above 8 9";
    const std::string once = w.dir.file("once.las"), twice = w.dir.file("twice.las");
    ASSERT_EQ(run_tool(w.input, first, {"-o", once, "-quiet"}).status, 0);
    ASSERT_EQ(run_tool(once, second, {"-o", twice, "-quiet"}).status, 0);

    ASSERT_EQ(run_tool(w.input, first, {"-olay", "-quiet"}).status, 0);
    const std::uint32_t layers_first = get<std::uint32_t>(test::read_file_bytes(w.lay()), 16);
    EXPECT_EQ(layers_first, 2u);  // user data, classification
    const test::RunResult appended = run_tool(w.input, second, {"-ilay", "-olay", "-quiet"});
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(get<std::uint32_t>(test::read_file_bytes(w.lay()), 16), 2u + 3u);  // delete, Z, classification

    const std::string applied = w.dir.file("applied.las");
    ASSERT_EQ(w.read_through_layers(applied).status, 0);
    const std::vector<Bytes> expected = records_of(twice);
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(records_of(applied), expected);
  }
}

TEST(LayerRefusals, CombinationsTheLayersCannotRecordStopTheRun) {
  Workspace w(inputs[2]);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-i", "IN", "GROUND", "-buffered", "10", "-ilay"},
       "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n"},
      {{"-olay", "-store_as_extra_bytes"},
       "ERROR: '-store_as_extra_bytes' and '-olay' cannot be combined: LAY files cannot add extra-bytes attributes\n"},
      {{"-olay", "-store_precise_as_extra_bytes"},
       "ERROR: '-store_precise_as_extra_bytes' and '-olay' cannot be combined: LAY files cannot add extra-bytes "
       "attributes\n"},
      {{"-olay", "-inside", "0", "0", "1e9", "1e9"}, "ERROR: inside queries and '-olay' cannot currently be combined.\n"},
      {{"-ilay", "-stdin"}, "ERROR: cannot use '-ilay' for piped input\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] == "-i") {
      args[1] = w.input;
      args[2] = w.ground;
    } else if (args[1] != "-stdin") {
      args.insert(args.begin(), {"-i", w.input});
    }
    const test::RunResult result = run_binary(args);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.err, lay_warning + c.error);
    EXPECT_FALSE(fs::exists(w.lay()));
  }
}

// What a reader of the input without layers gives, for comparison.
std::vector<Bytes> plain_records(const Workspace& w) {
  const std::string plain = w.dir.file("plain.las");
  run_binary({"-i", w.input, "-ground_points", w.ground, "-do_not_store_in_user_data", "-o", plain, "-quiet"});
  return records_of(plain);
}

// The byte offset of every layer record of a LAY file (LAS 1.2 copy: 276).
std::vector<std::size_t> layer_starts(const Bytes& lay) {
  std::vector<std::size_t> starts;
  std::size_t at = 276;
  for (std::uint32_t i = 0; i < get<std::uint32_t>(lay, 16) && at + 8 <= lay.size(); i++) {
    starts.push_back(at);
    at += static_cast<std::size_t>(get<std::int64_t>(lay, at));
  }
  return starts;
}

// A LAY file that cannot be used is never applied: the reading run names the
// fault and goes on with the plain input (the LAY file is not opened, or its
// layers are not loaded), or, when layer data ends in the middle of the
// points, stops with an error.
TEST(DamagedLayFiles, AreNeverAppliedSilently) {
  struct Case {
    const char* what;
    void (*damage)(Bytes& lay);
    std::string messages;  // after the layer warning
    int status;
  } cases[] = {
      {"missing", nullptr, "", 0},  // the message names the temporary directory: checked below
      {"another point file", [](Bytes& lay) { test::put<std::uint16_t>(lay, 56, 8); },
       "ERROR: mismatch in header file_source_ID (LAY 8 LAS 7)\n"
       "ERROR: reading and checking LAY header\n"
       "WARNING: could not open LAY file ... skipping\n",
       0},
      {"as many points as another file", [](Bytes& lay) { test::put<std::uint32_t>(lay, 156, 1000); },
       "ERROR: mismatch in header number_of_point_records (LAY 1000 LAS 1065)\n"
       "ERROR: reading and checking LAY header\n"
       "WARNING: could not open LAY file ... skipping\n",
       0},
      {"wrong signature", [](Bytes& lay) { lay[0] = 'X'; },
       "ERROR: wrong file signature 'XAYF'\n"
       "ERROR: reading and checking LAY header\n"
       "WARNING: could not open LAY file ... skipping\n",
       0},
      {"header cut short", [](Bytes& lay) { lay.resize(100); },
       "ERROR: reading header_system_identifier\n"
       "ERROR: reading and checking LAY header\n"
       "WARNING: could not open LAY file ... skipping\n",
       0},
      {"a billion layers", [](Bytes& lay) { test::put<std::uint32_t>(lay, 16, 1000000000u); },
       "ERROR: reading layer size\n"
       "ERROR: loading LASlayer 3 of 1000000000\n"
       "WARNING: could not load layers ... skipping\n",
       0},
      {"cut inside the last layer",
       [](Bytes& lay) { lay.resize(lay.size() - 20); },
       "", 0},  // messages checked below: they name the sizes
      {"last layer's size claims the whole disk",
       [](Bytes& lay) { test::put<std::int64_t>(lay, layer_starts(lay).back(), std::int64_t{1} << 50); },
       "", 0},
      {"description of four gigabytes",
       [](Bytes& lay) { test::put<std::uint32_t>(lay, layer_starts(lay).back() + 28, 0xFFFFFFF0u); },
       "ERROR: reading description of size 4294967280\n"
       "ERROR: reading layer description\n"
       "ERROR: loading LASlayer 2 of 2\n"
       "WARNING: could not load layers ... skipping\n",
       0},
      {"unknown layer kind",
       [](Bytes& lay) { test::put<std::uint32_t>(lay, layer_starts(lay).back() + 8, 3u); },
       "ERROR: unknown layer of type 3 fields 256 compression 2\n"
       "ERROR: loading LASlayer 2 of 2\n"
       "WARNING: could not load layers ... skipping\n",
       0},
      {"data ends before the last point",
       [](Bytes& lay) {
         // The classification layer keeps a consistent size but loses its
         // data: decoding runs into the end of the file.
         const std::size_t last = layer_starts(lay).back();
         const std::size_t data = last + 44 + get<std::uint32_t>(lay, last + 28) + 2 + 1 + 1 + 1;
         lay.resize(data + 6);
         test::put<std::int64_t>(lay, last, static_cast<std::int64_t>(lay.size() - last));
       },
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w(inputs[2]);
    ASSERT_EQ(run_tool(w.input, "-classify_between 1 4 5", {"-olay", "-quiet"}).status, 0);
    if (c.damage == nullptr) {
      fs::remove(w.lay());
    } else {
      Bytes lay = test::read_file_bytes(w.lay());
      c.damage(lay);
      test::write_file_bytes(w.lay(), lay);
    }
    const std::string applied = w.dir.file("applied.las");
    const test::RunResult read = w.read_through_layers(applied);
    EXPECT_EQ(read.status, c.status) << read.err;
    if (!c.messages.empty()) {
      EXPECT_EQ(read.err, lay_warning + c.messages);
    }
    if (c.damage == nullptr) {
      EXPECT_EQ(read.err, lay_warning + "ERROR: cannot open file '" + w.lay() + "'\n" +
                              "WARNING: could not open LAY file ... skipping\n");
    }
    if (c.status == 0) {
      EXPECT_NE(read.err, lay_warning) << "the damage went unnoticed";
      EXPECT_EQ(records_of(applied), plain_records(w));
    } else {
      EXPECT_NE(read.err.find("ERROR: the layer data of '" + w.lay() + "' ends early or is damaged"),
                std::string::npos)
          << read.err;
      EXPECT_FALSE(fs::exists(applied));
    }
  }
}

// -olaydir writes the LAY file into a directory; -ilaydir reads it there.
TEST(LayerDirectories, LayFilesGoToAndComeFromTheNamedDirectory) {
  Workspace w(inputs[3]);
  const std::string layers = w.dir.file("layers");
  fs::create_directory(layers);
  const std::string options = "-classify_between 0.5 3 4";
  ASSERT_EQ(run_tool(w.input, options, {"-olaydir", layers, "-quiet"}).status, 0);
  EXPECT_TRUE(fs::exists(layers + "/in.lay"));
  EXPECT_FALSE(fs::exists(w.lay()));
  const std::string rewritten = w.dir.file("rewritten.las"), applied = w.dir.file("applied.las");
  ASSERT_EQ(run_tool(w.input, options, {"-o", rewritten, "-quiet"}).status, 0);
  const test::RunResult read = run_binary({"-i", w.input, "-ilaydir", layers, "-ground_points", w.ground,
                                           "-do_not_store_in_user_data", "-o", applied, "-quiet"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(records_of(applied), records_of(rewritten));
}

}  // namespace
}  // namespace tinrise

// The fan-out to child processes, run on the built binary: children give the
// outputs one process gives, names reach them as they are, and every failure
// of a child reaches the parent's status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::read_file_bytes;
using test::run_binary;

const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.las";

// Copies of the sample under the given names in a fresh directory.
struct Tiles {
  explicit Tiles(const std::vector<std::string>& names) : names(names) {
    for (const std::string& name : names) std::filesystem::copy_file(sample, dir.file(name));
  }
  std::vector<std::string> args(std::vector<std::string> options) const {
    std::vector<std::string> all = {"-i"};
    all.insert(all.end(), names.begin(), names.end());
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }
  test::TempDir dir;
  std::vector<std::string> names;
};

std::string derived(const std::string& name, const std::string& appendix = "_1") {
  return name.substr(0, name.size() - 4) + appendix + ".las";
}

TEST(Cores, ChildrenWriteWhatOneProcessWrites) {
  struct Case {
    int files;
    std::string cores;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {3, "8", {}},
      {5, "2", {}},
      {4, "2", {"-keep_z", "0", "9999", "-drop_above", "20"}},
      {3, "3", {"-translate_z", "1.5", "-scale_intensity", "2", "-store_precise_as_extra_bytes"}},
      {4, "2", {"-faf", "-classify_between", "0.5", "2", "3"}},
      {3, "2", {"-inside", "0", "0", "1e9", "1e9", "-okpz"}},
      // Projections: the datum decides the UTM code, and parameters in
      // survey feet must reach the children to the last bit.
      {2, "2", {"-nad83_csrs", "-utm", "17N", "-elevation_feet", "-vertical_navd88"}},
      {2, "2", {"-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (int k = 0; k < c.files; k++) names.push_back("tile" + std::to_string(k) + ".las");
    const Tiles single(names), fanned(names);
    std::string joined;
    for (const std::string& option : c.options) joined += option + " ";
    const auto one = run_binary(single.args(c.options), single.dir.dir());
    ASSERT_EQ(one.status, 0) << joined << one.err;
    std::vector<std::string> with_cores = c.options;
    with_cores.push_back("-cores");
    with_cores.push_back(c.cores);
    const auto many = run_binary(fanned.args(with_cores), fanned.dir.dir());
    EXPECT_EQ(many.status, 0) << joined << many.err;
    EXPECT_EQ(many.err.find("ERROR"), std::string::npos) << many.err;
    const std::string extension = c.options.size() > 0 && c.options.back() == "-okpz" ? ".kpz" : ".las";
    for (const std::string& name : names) {
      const std::string output = name.substr(0, name.size() - 4) + "_1" + extension;
      const test::Bytes expected = read_file_bytes(single.dir.file(output));
      ASSERT_FALSE(expected.empty()) << joined << output;
      EXPECT_EQ(test::validate_point_file(single.dir.file(output)), "") << joined << output;
      EXPECT_EQ(read_file_bytes(fanned.dir.file(output)), expected) << joined << output;
    }
  }
}

TEST(Cores, AFileGivesTheSameResultWhereverItStandsInTheRun) {
  // Cocircular ground: every cell's diagonal is decided by the random swaps
  // of the insertion ring, so a file's heights depend on where the random
  // sequence stands when its TIN is built.
  const int n = 120;
  std::vector<test::TestPoint> points;
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) points.push_back({300000.0 + i, 5000000.0 + j, 10.0 + 0.5 * ((i + j) % 2), 2});
  }
  for (int j = 0; j + 1 < n; j++) {
    for (int i = 0; i + 1 < n; i++) points.push_back({300000.5 + i, 5000000.5 + j, 20.0, 1});
  }
  test::TempDir one, many;
  for (const test::TempDir* dir : {&one, &many}) {
    for (const char* name : {"a.las", "b.las", "c.las"}) ASSERT_TRUE(test::write_las(dir->file(name), points));
  }
  const std::vector<std::string> args = {"-i", "a.las", "b.las", "c.las", "-store_precise_as_extra_bytes", "-quiet"};
  ASSERT_EQ(run_binary(args, one.dir()).status, 0);
  std::vector<std::string> with_cores = args;
  with_cores.insert(with_cores.end(), {"-cores", "3"});
  ASSERT_EQ(run_binary(with_cores, many.dir()).status, 0);
  const test::Bytes first = read_file_bytes(one.file("a_1.las"));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(test::validate_point_file(one.file("a_1.las")), "");
  for (const char* name : {"a_1.las", "b_1.las", "c_1.las"}) {
    EXPECT_EQ(read_file_bytes(one.file(name)), first) << name;
    EXPECT_EQ(read_file_bytes(many.file(name)), first) << name;
  }
}

TEST(Cores, NamesWithBlanksAndQuotesReachTheChildren) {
  const Tiles tiles({"my tile.las", "it's \"q\".las"});
  const auto r = run_binary(tiles.args({"-odix", "_h x", "-cores", "2", "-v"}), tiles.dir.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  // Each child computes on one thread: the children share the cores.
  EXPECT_NE(r.err.find("tinrise -i \"my tile.las\" -odix \"_h x\" -native -v -threads 1 \n"), std::string::npos) << r.err;
  for (const std::string& name : tiles.names) {
    EXPECT_EQ(test::validate_point_file(tiles.dir.file(derived(name, "_h x"))), "") << name;
  }
  // A remaining argument with a blank: the ground file's name.
  const Tiles ground({"a.las", "b.las", "ground file.las"});
  const auto g = run_binary({"-i", "a.las", "b.las", "-ground_points", "ground file.las", "-cores", "2", "-quiet"},
                            ground.dir.dir());
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(test::validate_point_file(ground.dir.file("a_1.las")), "");
  EXPECT_EQ(test::validate_point_file(ground.dir.file("b_1.las")), "");
}

TEST(Cores, FailuresOfTheRunAndOfItsChildren) {
  {
    const Tiles tiles({"a.las", "b.las"});
    const auto r = run_binary(tiles.args({"-cores", "200"}), tiles.dir.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file_bytes(tiles.dir.file("a_1.las")).empty());
  }
  {
    // One damaged input among five: its error, the four other outputs, status 1.
    const Tiles tiles({"a.las", "b.las", "c.las", "d.las"});
    tiles.dir.touch("bad.las", "LASF but nothing a header needs");
    const auto r = run_binary(
        {"-i", "a.las", "b.las", "bad.las", "c.las", "d.las", "-cores", "2", "-quiet"}, tiles.dir.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: could not open lasreader\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ERROR: processing 'bad.las' failed with status 1\n"), std::string::npos) << r.err;
    for (const std::string& name : tiles.names) {
      EXPECT_EQ(test::validate_point_file(tiles.dir.file(derived(name))), "") << name;
    }
  }
  {
    // The run's compressor is the children's: the older one cannot write
    // point type 6, in one process or in children, and nothing is written.
    test::TempDir dir;
    for (const char* name : {"a.las", "b.las"}) {
      std::filesystem::copy_file(std::string(TINRISE_TEST_DATA) + "/real/test1_4.las", dir.file(name));
    }
    const auto r = run_binary({"-i", "a.las", "b.las", "-okpz", "-no_native", "-cores", "2", "-quiet"}, dir.dir());
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"a", "b"}) {
      EXPECT_NE(r.err.find(std::string("ERROR: processing '") + name + ".las' failed with status 1\n"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(name) + "_1.kpz"))) << name;
    }
    EXPECT_NE(r.err.find("ERROR: point type 6 requires using \"native LAS 1.4 extension\" of Pakmor\n"),
              std::string::npos)
        << r.err;
  }
  {
    // Outputs that would land on another child's input are refused up front.
    const Tiles tiles({"a.las", "a_1.las"});
    const auto r = run_binary(tiles.args({"-cores", "2"}), tiles.dir.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: the output of 'a.las' would be 'a_1.las', an input of this run\n"
              "       choose another '-odir' or '-odix'\n");
    EXPECT_EQ(read_file_bytes(tiles.dir.file("a_1.las")), read_file_bytes(sample));
  }
}

// Two neighbouring tiles cut from the real sample, as a user splits a
// survey: different points in each, so that a child given the wrong input
// or the wrong settings shows in the bytes.
class HalfTiles {
 public:
  HalfTiles() {
    const std::pair<const char*, std::vector<std::string>> halves[] = {{"west.las", {"635000", "637300"}},
                                                                       {"east.las", {"637300", "640000"}}};
    for (const auto& [name, range] : halves) {
      const auto r = run_binary({"-i", sample, "-keep_x", range[0], range[1], "-do_not_store_in_user_data", "-o",
                                 source.file(name), "-quiet"});
      if (r.status != 0) ADD_FAILURE() << r.err;
    }
  }
  // A fresh directory holding both tiles.
  std::unique_ptr<test::TempDir> copy() const {
    auto dir = std::make_unique<test::TempDir>();
    for (const char* name : {"west.las", "east.las"}) std::filesystem::copy_file(source.file(name), dir->file(name));
    return dir;
  }

 private:
  test::TempDir source;
};

bool is_point_file(const std::string& name) {
  return name.ends_with(".las") || name.ends_with(".kpz");
}

// Every file under a directory by its relative name, with its bytes.
std::map<std::string, test::Bytes> files_under(const std::string& dir) {
  std::map<std::string, test::Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), dir).string()] = read_file_bytes(entry.path().string());
  }
  return files;
}

// The same files with the same bytes in both directories, the point files
// among them valid; `what` names the case in failures.
void expect_same_files(const std::string& expected_dir, const std::string& actual_dir, const std::string& what) {
  const auto expected = files_under(expected_dir);
  const auto actual = files_under(actual_dir);
  std::vector<std::string> expected_names, actual_names;
  for (const auto& [name, bytes] : expected) expected_names.push_back(name);
  for (const auto& [name, bytes] : actual) actual_names.push_back(name);
  EXPECT_EQ(actual_names, expected_names) << what;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) continue;
    EXPECT_TRUE(found->second == bytes) << what << ": " << name << " differs";
    if (is_point_file(name)) {
      EXPECT_EQ(test::validate_point_file(expected_dir + "/" + name), "") << what << ": " << name;
      EXPECT_EQ(test::validate_point_file(actual_dir + "/" + name), "") << what << ": " << name;
    }
  }
}

TEST(Cores, EveryOutputSettingReachesTheChildren) {
  struct Case {
    std::vector<std::string> options;
    std::string shown;  // in the children's command line
  };
  const Case cases[] = {
      {{"-okpz", "-chunk_size", "100"}, "-chunk_size 100 "},
      {{"-okpz", "-no_native"}, "-no_native "},
      {{"-okpz", "-no_native", "-chunk_size", "64", "-io_obuffer", "1000"},
       "-no_native -chunk_size 64 -io_obuffer 1000 "},
      // Changes no byte, only how the bytes are written.
      {{"-io_obuffer", "1000"}, "-io_obuffer 1000 "},
      {{"-oforce"}, "-oforce "},
      {{"-ocut", "2", "-odix", "_h"}, "-odix \"_h\" -ocut 2 "},
      {{"-otxt", "-oparse", "xyzuc", "-osep", "comma"}, "-otxt -oparse \"xyzuc\" -osep \"comma\" "},
      {{"-otxt", "-opts", "-oparse", "xyzi"}, "-opts "},
      {{"-otxt", "-oparse", "xyzRGB", "-oscale_rgb", "0.5"}, "-oscale_rgb 0.5 "},
      {{"-owrl", "-oparse", "xyz"}, "-owrl -oparse \"xyz\" "},
      {{"-obin"}, "-obin "},
  };
  const HalfTiles tiles;
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& option : c.options) joined += option + " ";
    const auto single = tiles.copy();
    const auto fanned = tiles.copy();
    std::vector<std::string> args = {"-i", "west.las", "east.las", "-odir", "out", "-quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::filesystem::create_directory(single->file("out"));
    std::filesystem::create_directory(fanned->file("out"));
    const auto one = run_binary(args, single->dir());
    ASSERT_EQ(one.status, 0) << joined << one.err;
    args.insert(args.end(), {"-cores", "2", "-v"});
    const auto many = run_binary(args, fanned->dir());
    EXPECT_EQ(many.status, 0) << joined << many.err;
    EXPECT_EQ(many.err.find("ERROR"), std::string::npos) << joined << many.err;
    for (const char* input : {"west.las", "east.las"}) {
      const std::string child = std::string("tinrise -i \"") + input + "\" -odir \"out\" ";
      const std::size_t line = many.err.find(child);
      ASSERT_NE(line, std::string::npos) << joined << many.err;
      const std::string text = many.err.substr(line, many.err.find('\n', line) - line + 1);
      EXPECT_NE(text.find(c.shown), std::string::npos) << joined << text;
    }
    EXPECT_EQ(files_under(single->file("out")).size(), 2u) << joined;
    expect_same_files(single->dir(), fanned->dir(), joined);
  }
}

// Children name their outputs after their inputs: a run that names its output
// is done in one process, as it would be without -cores, and says so.
TEST(Cores, ANamedOutputKeepsTheRunInOneProcess) {
  struct Case {
    std::vector<std::string> options;
    std::string warning;
  };
  const Case cases[] = {
      // The first input is written to the name, the next one to a derived name.
      {{"-o", "one.las"}, "WARNING: output file named with '-o'. ignoring '-cores 2' ...\n"},
      {{"-o", "one.kpz", "-chunk_size", "100"}, "WARNING: output file named with '-o'. ignoring '-cores 2' ...\n"},
      {{"-stdout"}, "WARNING: output piped to stdout. ignoring '-cores 2' ...\n"},
      {{"-nil"}, "WARNING: output piped to NULL. ignoring '-cores 2' ...\n"},
      // Nothing is written when both are given: the warning says so.
      {{"-o", "one.las", "-nil"}, "WARNING: output piped to NULL. ignoring '-cores 2' ...\n"},
  };
  const HalfTiles tiles;
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& option : c.options) joined += option + " ";
    const auto single = tiles.copy();
    const auto fanned = tiles.copy();
    std::vector<std::string> args = {"-i", "west.las", "east.las", "-quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto one = run_binary(args, single->dir());
    ASSERT_EQ(one.status, 0) << joined << one.err;
    EXPECT_EQ(one.err, "") << joined;
    args.insert(args.end(), {"-cores", "2"});
    const auto many = run_binary(args, fanned->dir());
    EXPECT_EQ(many.status, 0) << joined;
    EXPECT_EQ(many.err, c.warning) << joined;
    EXPECT_TRUE(many.out == one.out) << joined;
    expect_same_files(single->dir(), fanned->dir(), joined);
  }
  // The piped stream is the two outputs of a run into files, one after the other.
  const auto piped = tiles.copy();
  const auto r = run_binary({"-i", "west.las", "east.las", "-stdout", "-quiet", "-cores", "2"}, piped->dir());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run_binary({"-i", "west.las", "east.las", "-quiet"}, piped->dir()).status, 0);
  test::Bytes both = read_file_bytes(piped->file("west_1.las"));
  const test::Bytes east = read_file_bytes(piped->file("east_1.las"));
  both.insert(both.end(), east.begin(), east.end());
  ASSERT_FALSE(east.empty());
  EXPECT_EQ(test::validate_point_file(piped->file("west_1.las")), "");
  EXPECT_EQ(test::validate_point_file(piped->file("east_1.las")), "");
  EXPECT_TRUE(test::Bytes(r.out.begin(), r.out.end()) == both);
}

// The children of a process, found by their parent id.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return children;
}

TEST(Cores, AChildKilledBySignalIsReported) {
  // A fifo as input blocks its child until the test kills it.
  const Tiles tiles({"a.las"});
  ASSERT_EQ(mkfifo(tiles.dir.file("stuck.las").c_str(), 0644), 0);
  const std::string err_path = tiles.dir.file("err.txt");
  const pid_t parent = fork();
  if (parent == 0) {
    if (chdir(tiles.dir.dir().c_str()) != 0) _exit(127);
    if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(127);
    execl(TINRISE_BINARY, TINRISE_BINARY, "-i", "a.las", "stuck.las", "-cores", "2", "-quiet", nullptr);
    _exit(127);
  }
  bool killed = false;
  for (int tries = 0; tries < 500 && !killed; tries++) {
    for (pid_t child : children_of(parent)) {
      std::ifstream command(std::filesystem::path("/proc") / std::to_string(child) / "cmdline");
      const std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
      // The parsers blank the first character of what they consume, and a
      // child not yet started still shows its parent's arguments: only the
      // started child of the fifo holds both "tuck.las" and "native".
      if (text.find("tuck.las") != std::string::npos && text.find("native") != std::string::npos) {
        killed = kill(child, SIGKILL) == 0;
      }
    }
    if (!killed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Never hang the suite: a run that has not ended after some seconds is
  // ended here, and the test fails.
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 3000 && !ended; tries++) {
    ended = waitpid(parent, &status, WNOHANG) == parent;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    for (pid_t child : children_of(parent)) kill(child, SIGKILL);
    kill(parent, SIGKILL);
    waitpid(parent, &status, 0);
  }
  ASSERT_TRUE(ended);
  ASSERT_TRUE(killed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test::read_whole_file(err_path), "ERROR: processing 'stuck.las' was killed by signal 9\n");
  EXPECT_EQ(test::validate_point_file(tiles.dir.file("a_1.las")), "");
}

}  // namespace
}  // namespace tinrise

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

// Starting the window's command as its own process: how it ended, where it
// ran, and the one-line reasons when it cannot start. Also the header summary
// and the point sample the window shows of a file.
#include "gui/command_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "gui/point_sample.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// The exit status poll reports and the one-line message the window shows for it.
struct EndCase {
  const char* command;
  int status;
  const char* message;
};

// A command killed by signal 9 reports status 128 + 9 = 137, with its own message naming the
// signal.
TEST(CommandRunner, ReportsHowTheCommandEnded) {
  const EndCase cases[] = {
      {"sh -c \"exit 0\"", 0, "command ended with status 0"},
      {"sh -c \"exit 3\"", 3, "command ended with status 3"},
      {"sh -c \"kill -9 $$\"", 137, "command was stopped by signal 9"},
  };
  for (const EndCase& c : cases) {
    CommandRunner runner;
    std::string message;
    ASSERT_TRUE(runner.start(c.command, "", message)) << message;
    EXPECT_TRUE(runner.running());
    int status = -1;
    // The window polls from its event loop; so does this test.
    while (!runner.poll(status, message)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(message, c.message) << c.command;
  }
}

// The second argument of start is the working directory. The single-quoted name with a space
// reaches the shell as one argument.
TEST(CommandRunner, RunsInTheGivenDirectoryWithQuotedArguments) {
  test::TempDir dir;
  CommandRunner runner;
  std::string message;
  ASSERT_TRUE(runner.start("sh -c \"pwd > 'where I ran.txt'\"", dir.dir(), message)) << message;
  int status = -1;
  // wait blocks until the command ends, unlike poll.
  ASSERT_TRUE(runner.wait(status, message));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_whole_file(dir.file("where I ran.txt")), dir.dir() + "\n");
}

// start returns false with a one-line reason and leaves the runner not running. The program
// checked is the command's first word, with or without a path.
TEST(CommandRunner, SaysWhyACommandCannotStart) {
  const std::pair<const char*, const char*> cases[] = {
      {"glimra-not-installed -i \"a.las\"", "'glimra-not-installed' is not installed"},
      {"  ", "the command is empty"},
      {"/nonexistent/tinrise -i a.las", "'/nonexistent/tinrise' is not installed"},
  };
  for (const auto& [command, reason] : cases) {
    CommandRunner runner;
    std::string message;
    EXPECT_FALSE(runner.start(command, "", message)) << command;
    EXPECT_EQ(message, reason);
    EXPECT_FALSE(runner.running());
  }
}

// A program in the given directory wins over one found on PATH. A file that exists but is not
// executable counts as no program, giving "".
TEST(FindProgram, PrefersTheOneBesideTheExecutable) {
  test::TempDir dir;
  const std::string beside = dir.touch("sh", "#!/bin/sh\n");
  chmod(beside.c_str(), 0755);
  EXPECT_EQ(find_program("sh", dir.dir()), beside);
  const std::string on_path = find_program("sh", "/nonexistent");
  EXPECT_FALSE(on_path.empty());
  EXPECT_NE(on_path, beside);
  // Not executable: not a program.
  dir.touch("data.txt");
  EXPECT_EQ(find_program(dir.file("data.txt"), ""), "");
}

// With a limit of 5000, all 1065 points are kept, each as three xyz values. The summary lines fix
// the header fields and their number formats.
TEST(PointSample, SummarisesTheHeaderAndSamplesEvenly) {
  PointSample sample;
  ASSERT_TRUE(load_point_sample(TINRISE_TEST_DATA "/real/simple.las", 5000, sample));
  EXPECT_EQ(sample.summary,
            "version 1.2, point type 3 (34 bytes)\n"
            "points: 1065\n"
            "x: 635619.850 .. 638982.550\n"
            "y: 848899.700 .. 853535.430\n"
            "z: 406.590 .. 586.380\n"
            "scale: 0.01 0.01 0.01\n"
            "software: TerraScan\n");
  EXPECT_EQ(sample.xyz.size(), 1065u * 3);
  EXPECT_TRUE(sample.bounds.has_bounds);
  EXPECT_DOUBLE_EQ(sample.bounds.max_y, 853535.43);
  EXPECT_GE(sample.min_z, 406.59 - 1e-9);
  EXPECT_LE(sample.max_z, 586.38 + 1e-9);

  // Every 11th point keeps 97 of 1065 below the limit of 100.
  ASSERT_TRUE(load_point_sample(TINRISE_TEST_DATA "/real/simple.las", 100, sample));
  EXPECT_EQ(sample.xyz.size(), 97u * 3);
}

// Standard error is captured only to keep the run quiet; the summary alone carries the failure,
// and bounds and points are left empty.
TEST(PointSample, OfAFileThatCannotBeReadSaysSo) {
  test::TempDir dir;
  const std::string name = dir.touch("broken.las", "LASF but nothing else");
  PointSample sample;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_point_sample(name, 100, sample));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sample.summary, "cannot read '" + name + "'\n");
  EXPECT_FALSE(sample.bounds.has_bounds);
  EXPECT_TRUE(sample.xyz.empty());
}

}  // namespace
}  // namespace tinrise
